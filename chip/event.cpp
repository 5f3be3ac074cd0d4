/*
 * Keeps a table of one handler per chip event id and turns received event messages into handler
 * calls. cs_ess_sdk_event_proc checks the chip's event sequence, copies the record into a zeroed
 * buffer, converts its multi-byte fields to host order by a per-id layout compiled once from
 * kEvtLayouts, and dispatches; cs_sdk_event_local_proc dispatches host-made records without
 * conversion. cs_event_init must clear the table before cs_event_register fills it, since a
 * registration fails on an occupied slot. Most handlers print fixed-offset fields; the link,
 * registration, alarm and test handlers pass records on to chip_receivers hooks, set imageFlag or
 * release the channel lock held by a chip test or image download.
 */
#include "chip/event.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "chip/drop.h"
#include "chip/l2ftp.h"
#include "chip/layout.h"
#include "chip/receivers.h"
#include "chip/sc.h"
#include "osal/cs_time.h"
#include "osal/modlog.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

// Indexed by event id; a slot with a null handler drops that event, and olt_evt_reg refuses to
// overwrite a filled slot.
EventCfg g_event_cfg_list[EVT_MAX];
// Static storage, so each GPIO registration's arg points at its own number for as long as the
// process runs.
std::uint8_t gpio_idx[32];
// One bit per chip, so only chips 0 to 7 can set it.
std::atomic<std::uint8_t> imageFlag{0};

namespace {

// ---- record layouts: the multi-byte fields of each event record ----

constexpr LayoutSubRecord kEvtSubRecords[] = {
    // aging at 8, vid at 12, port_id at 22
    {"ForwardingEntry", 24, -1, {{{256, "u8 x8, u16, u8 x2, u16, u8 x8, u16"}, {-1, nullptr}}}},
};
// Every layout string below is parsed against this scope, which knows the 24-byte ForwardingEntry.
constexpr LayoutScope kEvtScope{kEvtSubRecords};

// first and last are inclusive, so one row covers a range, e.g. EVT_GPIO_0 to EVT_GPIO_31 gives
// all 32 GPIO ids the layout "u32".
struct EvtLayoutRow {
    std::uint32_t first, last;  // event ids
    const char* layout;
};
// g_evt_xlat_table: one layout per event id; ids not listed (and EVT_MAX)
// convert nothing.
constexpr EvtLayoutRow kEvtLayouts[] = {
    {EVT_SC_LINK, EVT_SC_LINK, "u32"},
    {EVT_PORT_LINK, EVT_PORT_LINK, "u16, u8 x2, u32"},
    {EVT_FDB_CHANGE, EVT_FDB_CHANGE, "ForwardingEntry, u32"},
    {EVT_FDB_EXCEED, EVT_FDB_EXCEED, "ForwardingEntry, u32 x2"},
    {EVT_FDB_COLLISION, EVT_FDB_MOVE, "2 x ForwardingEntry"},
    {EVT_ONU_REG, EVT_ONU_REG, "u16, u8 x6, u16 x2, u8 x4, u32 x2"},
    {EVT_OAM_LINK, EVT_OAM_LINK, "u16, u8 x6, u16, u8 x2, u32"},
    {EVT_OAM_ALERT, EVT_OAM_ALERT, "u16, u8 x6, u16 x3, u8 x2, u16"},
    {EVT_OM_OPM_VALUE, EVT_OM_OPM_VALUE, "u16, u8 x2, u16 x2, u32 x5"},
    {EVT_OM_LAO_DETECT, EVT_OM_LOL_DETECT, "u16 x2"},
    {EVT_EBM_ECC_ERR, EVT_EBM_ECC_ERR, "u32 x6"},
    {EVT_FIBTER_CUT, EVT_FIBTER_CUT, "u16"},
    {EVT_MISS_RPT, EVT_MISS_RPT, "u16, u8 x6, u16, u8 x2, u32 x4"},
    {EVT_PSG_ACTIVE, EVT_PSG_ACTIVE, "u16, u8 x2, u32 x4"},
    {EVT_GPIO_0, EVT_GPIO_31, "u32"},
    {EVT_ONU_KEY_ERR, EVT_ONU_KEY_ERR, "u16 x2, u32"},
    {EVT_FRAME_DDR_TEST, EVT_FRAME_DDR_TEST, "u32 x4"},
    {EVT_LOADER_UPGRADE, EVT_LOADER_UPGRADE, "u32"},
    {EVT_FLASH_TEST, EVT_FLASH_TEST, "u32 x4"},
    {EVT_SYS_ALERT, EVT_SYS_ALERT, "u16 x2"},
    {EVT_LOCK_CHANGE, EVT_LOCK_CHANGE, "u32 x2"},
    {EVT_SC_BLOCK_ONU, EVT_SC_BLOCK_ONU, "u16 x2"},
    {EVT_REG_DDR_TEST, EVT_REG_DDR_TEST, "u32, u16, u8 x4, u16"},
};

// Checked at compile time: a bad sub-record, an inverted or out-of-range id range, or an
// unparsable layout stops the build.
constexpr bool evt_layouts_ok() {
    if (kEvtScope.first_bad_sub_record() >= 0) return false;
    for (const auto& r : kEvtLayouts)
        if (r.first > r.last || r.last >= EVT_MAX || kEvtScope.size_of(r.layout) < 0) return false;
    return true;
}
static_assert(evt_layouts_ok(), "an event record layout does not parse");

// by_id has EVT_MAX + 1 entries so that cs_evt_record_xlat can index it with EVT_MAX itself.
struct EvtXlat {
    LayoutSet set{kEvtScope};
    std::array<RecordLayout, EVT_MAX + 1> by_id;
    EvtXlat() {
        for (const auto& r : kEvtLayouts)
            for (std::uint32_t id = r.first; id <= r.last; ++id) by_id[id] = set.compile(r.layout);
    }
};

// Built on first use from any thread by function-local static initialization, and never changed
// afterwards.
const EvtXlat& g_evt_xlat_table() {
    static const EvtXlat t;
    return t;
}

// Length of the record of the event being handled (core thread); local
// events carry records of the host's own making.
thread_local std::uint32_t t_record_len = 0xFFFFFFFFu;

// Reads through memcpy because records sit at arbitrary byte offsets; the value is in host order
// only once the record has been converted.
std::uint16_t rd16(const void* rec, std::size_t off) {
    std::uint16_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(rec) + off, 2);
    return v;
}
std::uint32_t rd32(const void* rec, std::size_t off) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(rec) + off, 4);
    return v;
}

// Shared null-record message of the later handlers.
void printf_null(const char* name) { cs_printf("\r\n %s recv msg NULL.\n", name); }

// Events 49-51 end a test or upgrade that held the chip's channel.
bool release_channel(std::uint16_t device) {
    // Returns false, after a message, when the device has no record in use, so the callers skip
    // their report; otherwise clears inusing if set.
    OltRecord* r = epon_olt_record_find_by_device_id(device);
    if (!r || !r->in_use) {
        cs_printf("Get EVT from not-exist OLT!\n");
        return false;
    }
    if (r->inusing) {
        r->inusing = 0;
        cs_log_msg(6, CS_MOD_SC, "unlock channel olt %p olt->inusing %d", static_cast<void*>(r),
                   r->inusing);
    }
    return true;
}

// The registrations of cs_event_register, in their order, with the message
// of a failure.
struct EvtRegRow {
    // Event id the handler is stored under.
    std::uint32_t id;
    CsEventHandler handler;
    const char* fail;  // printf format; "%d" gets the id
};
// Registered first, in this order; a failure stops all later registrations, GPIO and tail rows
// included.
constexpr EvtRegRow kRegRows[] = {
    {EVT_SC_LINK, qelScLinkEvtHandler, "\r\n cs_event_register EVT_SC_LINK %d failed."},
    {EVT_PORT_LINK, qelPortLinkEvtHandler, "\r\n cs_event_register EVT_PORT_LINK %d failed."},
    {EVT_FDB_CHANGE, fdb_change_evt_handler, "\r\n cs_event_register EVT_FDB_CHANGE %d failed."},
    {EVT_FDB_EXCEED, fdb_exceed_evt_handler, "\r\n cs_event_register EVT_FDB_EXCEED %d failed."},
    {EVT_FDB_COLLISION, fdb_coll_evt_handler,
     "\r\n cs_event_register EVT_FDB_COLLISION %d failed."},
    {EVT_FDB_MOVE, fdb_move_evt_handler, "\r\n cs_event_register EVT_FDB_MOVE %d failed."},
    {EVT_ONU_REG, qelRegEvtHandler, "\r\n cs_event_register EVT_ONU_REG %d failed."},
    {EVT_OM_OPM_VALUE, om_opm_evt_handler, "\r\n cs_event_register EVT_OM_OPM_VALUE %d failed."},
    {EVT_OM_LAO_DETECT, om_lao_evt_handler,
     "\r\n cs_event_register EVT_OM_LAO_DETECT %d failed."},
    {EVT_OM_LOL_DETECT, om_lol_evt_handler,
     "\r\n cs_event_register EVT_OM_LOL_DETECT %d failed."},
    {EVT_EBM_ECC_ERR, ebm_ecc_evt_handler, "\r\n cs_event_register EVT_EBM_ECC_ERR %d failed."},
    {EVT_FIBTER_CUT, fiber_cut_evt_handler, "\r\n cs_event_register EVT_FIBTER_CUT %d failed."},
    {EVT_MISS_RPT, miss_rpt_evt_handler, "\r\n cs_event_register EVT_MISS_RPT %d failed."},
    {EVT_PSG_ACTIVE, psg_act_evt_handler, "\r\n cs_event_register EVT_PSG_ACTIVE %d failed."},
};
// Registered after the 32 GPIO events.
constexpr EvtRegRow kRegTailRows[] = {
    {EVT_ONU_KEY_ERR, onu_key_evt_handler, "\r\n cs_event_register EVT_ONU_KEY_ERR %d failed."},
    {EVT_FRAME_DDR_TEST, frame_ddr_evt_handler,
     "\r\n cs_event_register olt_evt_reg EVT_FRAME_DDR_TEST Failed."},
    {EVT_LOADER_UPGRADE, loader_upgrade_evt_handler,
     "\r\n cs_event_register olt_evt_reg EVT_LOADER_UPGRADE failed."},
    {EVT_FLASH_TEST, flash_test_evt_handler,
     "\r\n cs_event_register olt_evt_reg EVT_FLASH_TEST Failed."},
    {EVT_SYS_ALERT, sys_err_evt_handler, "\r\n cs_event_register olt_evt_reg EVT_SYS_ALERT Failed."},
    {EVT_SC_BLOCK_ONU, sc_block_onu_evt_handler, "\r\n cs_event_register olt_evt_reg %d failed."},
};

// Stops at the first registration that fails, prints that row's message and returns false.
bool register_rows(std::span<const EvtRegRow> rows) {
    for (const auto& r : rows) {
        if (olt_evt_reg(r.id, r.handler, nullptr) != 0) {
            cs_printf(r.fail, int(r.id));
            return false;
        }
    }
    return true;
}

// Ids at or beyond EVT_MAX and empty slots are ignored; the entry is copied so handler and arg
// come from one read.
void dispatch(std::uint16_t device, std::uint32_t id, void* record) {
    if (id >= EVT_MAX) return;
    EventCfg cfg = g_event_cfg_list[id];
    if (cfg.handler) cfg.handler(device, id, record, cfg.arg);
}

}  // namespace

// ---- table ----

void cs_event_init() {
    // Must precede cs_event_register, since olt_evt_reg treats any non-null handler as taken.
    for (auto& e : g_event_cfg_list) e = EventCfg{nullptr, nullptr};
    imageFlag = 0;  // no loader has asked yet
}

// Each registration step runs only if all earlier ones succeeded.
void cs_event_register() {
    if (!register_rows(kRegRows)) return;
    for (std::uint32_t n = 0; n < 32; ++n) {
        // Each GPIO handler gets a pointer to its own index as arg, e.g. id 18 gets &gpio_idx[2].
        gpio_idx[n] = std::uint8_t(n);
        if (olt_evt_reg(EVT_GPIO_0 + n, gpio_evt_handler, &gpio_idx[n]) != 0) {
            // The second number printed is EVT_GPIO_0 (16), not the failing id.
            cs_printf("\r\n cs_event_register EVT_GPIO_%d %d failed.", int(n), int(EVT_GPIO_0));
            return;
        }
    }
    register_rows(kRegTailRows);
}

// Returns 1 for an id beyond the table or a slot already taken, 0 after storing handler and arg.
std::int32_t olt_evt_reg(std::uint32_t id, CsEventHandler handler, void* arg) {
    if (id >= EVT_MAX || g_event_cfg_list[id].handler) return 1;
    g_event_cfg_list[id] = EventCfg{handler, arg};
    return 0;
}

// Clears the slot only when both handler and arg match; returns 0 whether or not anything was
// removed.
std::int32_t olt_evt_unreg(std::uint32_t id, CsEventHandler handler, void* arg) {
    if (id < EVT_MAX && g_event_cfg_list[id].handler == handler && g_event_cfg_list[id].arg == arg)
        g_event_cfg_list[id] = EventCfg{nullptr, nullptr};
    return 0;
}

std::int32_t olt_evt_nop(std::uint32_t, std::uint32_t, std::uint16_t) { return 0; }

void cs_evt_record_xlat(std::uint32_t id, std::uint8_t* rec, std::uint32_t len) {
    // id may equal EVT_MAX, which indexes the table's extra entry.
    if (!rec || id > EVT_MAX) return;
    // Wire to host and back are the same swap.
    g_evt_xlat_table().by_id[id].to_host(rec, len);
}

// ---- messages ----

void cs_ess_sdk_event_proc(std::uint8_t* msg, std::uint32_t len) {
    // Header: type, sequence bit, device (low 16 bits kept), event id and record length, 20 bytes
    // in all; the record follows at byte 20.
    if (!msg) return;
    ByteReader r({msg, len});
    r.skip(4);  // type
    const std::uint32_t bit = r.u32();
    const std::uint16_t device = std::uint16_t(r.u32());
    const std::uint32_t id = r.u32();
    std::uint32_t rec_len = r.u32();
    if (r.underflow) return chip_drop(ChipDrop::EventShort, len);
    // The stated length is cut to what arrived, e.g. 100 stated with 40 bytes left gives 40.
    rec_len = std::min<std::uint32_t>(rec_len, std::uint32_t(r.left()));
    // The chip counts as alive before its sequence is checked, so even a rejected event restarts
    // its hello timer.
    sc_hello_restart(device);
    if (!epon_olt_seq_num_check(device, bit)) return chip_drop(ChipDrop::EventUnknownChip, device);
    if (id >= EVT_MAX || !g_event_cfg_list[id].handler)
        return chip_drop(ChipDrop::EventUnhandled, id);
    // Handlers read their fields at fixed offsets: a short record reads zeros.
    std::array<std::uint8_t, 1552> rec{};
    std::memcpy(rec.data(), msg + 20, rec_len);
    // Conversion covers only the received bytes; the zeros after them stay zero.
    cs_evt_record_xlat(id, rec.data(), rec_len);
    // sys_err_evt_handler bounds its text by this length; the sentinel is restored after dispatch
    // so local events never see a stale length.
    t_record_len = rec_len;
    dispatch(device, id, rec.data());
    t_record_len = 0xFFFFFFFFu;
}

// Reads type, sequence bit and the chip's 6-byte MAC, 14 bytes in all, and finds the chip by MAC
// instead of device id.
void epon_event_msg_proc_control(const std::uint8_t* msg, std::uint32_t len) {
    if (!msg) return;
    ByteReader in({msg, len});
    in.skip(4);  // type
    const std::uint32_t bit = in.u32();
    std::uint8_t mac[6];
    in.bytes(mac, 6);
    if (in.underflow) return chip_drop(ChipDrop::ControlShort, len);
    OltRecord* r = epon_olt_record_find_by_macaddr(mac);
    if (!r) return chip_drop(ChipDrop::ControlUnknownChip);
    // The check's result is ignored; afterwards the expected bit is set to 0 and sequence checking
    // is switched on.
    epon_olt_seq_num_check(r->device_id, bit);
    r->evt_expected_bit = 0;
    r->evt_seq_on = 1;
}

// No sequence check or conversion, and t_record_len stays at its sentinel, so handlers get the
// host's record as it is.
void cs_sdk_event_local_proc(std::uint16_t device, std::uint32_t id, void* record) {
    dispatch(device, id, record);
}

// ---- handlers ----

void qelScLinkEvtHandler(std::uint16_t dev, std::uint32_t id, void* rec, void* arg) {
    if (!rec) {
        qelSyslog(3, "(%s) recv msg NULL.\r\n", "qelScLinkEvtHandler");
        return;
    }
    // State 2 from chips 0 to 7 marks that chip's loader as asking for its image; the record is
    // forwarded in every case.
    if (rd32(rec, 0) == 2 && dev < 8) {
        imageFlag.fetch_or(std::uint8_t(1u << dev));
        cs_chip_wait_wake();  // the start-up's wait downloads at once
    }
    if (auto h = chip_receivers.ess_olt_reg_evt_handler) h(dev, id, rec, arg);
}

void qelPortLinkEvtHandler(std::uint16_t dev, std::uint32_t id, void* rec, void* arg) {
    if (!rec) {
        qelSyslog(3, "(%s) recv msg NULL.\r\n", "qelPortLinkEvtHandler");
        return;
    }
    // Forwarded only when the u32 at offset 4, after the u16 and two bytes of the layout, is zero.
    if (rd32(rec, 4) == 0)
        if (auto h = chip_receivers.ess_port_evt_handler) h(dev, id, rec, arg);
}

// Prints one 24-byte entry at the ForwardingEntry offsets: flags 0 to 7, aging at 8, priority at
// 10, vid at 12, MAC 14 to 19, zone at 21, port_id at 22; byte 20 is not printed.
void fdb_entry_dump(const std::uint8_t* e) {
    cs_printf("======== FDB entry ========\n");
    cs_printf("valid:\t\t\t   %.3d\n", e[0]);
    cs_printf("learn_flag:\t\t  %.3d\n", e[1]);
    cs_printf("vid_flag:\t\t\t%.3d\n", e[2]);
    cs_printf("permit_sa:\t\t   %.3d\n", e[3]);
    cs_printf("permit_da:\t\t   %.3d\n", e[4]);
    cs_printf("mc_flag:\t\t\t %.3d\n", e[5]);
    cs_printf("static_flag:\t\t %.3d\n", e[6]);
    cs_printf("port_flag:\t\t   %.3d\n", e[7]);
    cs_printf("aging:\t\t\t   %.3d\n", rd16(e, 8));
    cs_printf("ieee8021p:\t\t   %.3d\n", e[10]);
    cs_printf("vid:\t\t\t\t %.3d\n", rd16(e, 12));
    cs_printf("mac:\t\t%02x%02x%02x%02x%02x%02x\n", e[14], e[15], e[16], e[17], e[18], e[19]);
    cs_printf("zone:\t\t\t\t%.3d\n", e[21]);
    cs_printf("port_id:\t\t   0x%03x\n", rd16(e, 22));
    cs_printf("===========================\n");
}

void fdb_change_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n fdb_change_evt_handler recv msg NULL.\n");
    auto* r = static_cast<const std::uint8_t*>(rec);
    // The status word follows the 24-byte entry, at offset 24.
    cs_printf("\r\n EVT_FDB_CHANGE: dev 0x%x status %d\n", dev, int(rd32(r, 24)));
    fdb_entry_dump(r);
}

void fdb_exceed_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n fdb_exceed_evt_handler recv msg NULL.\n");
    auto* r = static_cast<const std::uint8_t*>(rec);
    // The two words after the entry sit at 24 and 28.
    cs_printf("\r\n EVT_FDB_EXCEED: dev 0x%x id 0x%x  reason %d\n", dev, rd32(r, 24),
              int(rd32(r, 28)));
    fdb_entry_dump(r);
}

void fdb_coll_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n fdb_coll_evt_handler recv msg NULL.\n");
    auto* r = static_cast<const std::uint8_t*>(rec);
    cs_printf("\r\n EVT_FDB_COLLISION: dev 0x%x fdb\n", dev);
    fdb_entry_dump(r);
    cs_printf("\r\n EVT_FDB_COLLISION: old\n");
    // Collision and move records hold two entries, the second at byte 24.
    fdb_entry_dump(r + 24);
}

void fdb_move_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n fdb_move_evt_handler recv msg NULL.\n");
    auto* r = static_cast<const std::uint8_t*>(rec);
    cs_printf("\r\n EVT_FDB_MOVE: dev 0x%x fdb\n", dev);
    fdb_entry_dump(r);
    cs_printf("\r\n EVT_FDB_MOVE: old\n");
    fdb_entry_dump(r + 24);
}

void qelRegEvtHandler(std::uint16_t dev, std::uint32_t id, void* rec, void* arg) {
    if (!rec) return;
    if (auto h = chip_receivers.ess_onu_reg_evt_handler) h(dev, id, rec, arg);
}

// Appends the device id, host order, to the 48-byte record, giving the 50-byte buffer the
// link-update hook receives.
void oam_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) {
        std::fputs("oam_evt_handler recv msg NULL.", stdout);
        return;
    }
    std::uint8_t buf[EVT_OAM_LINK_RECORD + 2];
    std::memcpy(buf, rec, EVT_OAM_LINK_RECORD);
    std::memcpy(buf + EVT_OAM_LINK_RECORD, &dev, 2);
    if (auto h = chip_receivers.epon_drv_llid_link_update) h(buf);
}

void om_opm_evt_handler(std::uint16_t, std::uint32_t, void*, void*) {}

void om_lao_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n om_lao_evt_handler recv msg NULL.\n");
    // The record is two u16 values, at offsets 0 and 2.
    if (auto h = chip_receivers.epon_drv_llid_lao_alarm) h(dev, rd16(rec, 0), rd16(rec, 2));
}

void om_lol_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n om_lol_evt_handler recv msg NULL.\n");
    if (auto h = chip_receivers.epon_drv_llid_lol_alarm) h(dev, rd16(rec, 0), rd16(rec, 2));
}

void ebm_ecc_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n ebm_ecc_evt_handler recv msg NULL.\n");
    cs_printf("\r\n EVT_EBM_ECC_ERR: dev\t\t%d", dev);
    cs_printf("\r\n EVT_EBM_ECC_ERR: addr\t   0x%x", rd32(rec, 0));
    cs_printf("\r\n EVT_EBM_ECC_ERR: id\t\t 0x%x", rd32(rec, 4));
    cs_printf("\r\n EVT_EBM_ECC_ERR: dbl_err\t0x%x", rd32(rec, 8));
    cs_printf("\r\n EVT_EBM_ECC_ERR: sgl_err\t0x%x", rd32(rec, 12));
    cs_printf("\r\n EVT_EBM_ECC_ERR: data1\t  0x%x", rd32(rec, 16));
    cs_printf("\r\n EVT_EBM_ECC_ERR: data0\t  0x%x\n", rd32(rec, 20));
}

void fiber_cut_evt_handler(std::uint16_t, std::uint32_t, void* rec, void*) {
    // Only a null record is reported; otherwise nothing is done.
    if (!rec) cs_printf("\r\n fiber_cut_evt_handler recv msg NULL.\n");
}

void miss_rpt_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n miss_rpt_evt_handler recv msg NULL.\n");
    // Offsets follow the layout: port at 0, six bytes, a u16 at 8, two bytes, then four bitmap
    // words at 12, 16, 20 and 24.
    cs_printf("\r\n EVT_MISS_RPT: dev 0x%x port_id %d, llid bitmap %08x %08x %08x %08x\n", dev,
              rd16(rec, 0), rd32(rec, 12), rd32(rec, 16), rd32(rec, 20), rd32(rec, 24));
}

void psg_act_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return (void)cs_printf("\r\n psg_act_evt_handler recv msg NULL.\n");
    // Port at 0; after two pad bytes the four bitmap words start at 4.
    std::uint16_t port = rd16(rec, 0);
    if (auto h = chip_receivers.psg_demo_active) h(dev, port);
    cs_printf("\r\n EVT_PSG_ACTIVE: dev 0x%x port_id %d", dev, port);
    cs_printf("\r\n EVT_PSG_ACTIVE: llid_bmp %x-%x-%x-%x\n", rd32(rec, 4), rd32(rec, 8),
              rd32(rec, 12), rd32(rec, 16));
}

void gpio_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void* arg) {
    if (!rec) return (void)cs_printf("\r\n gpio_evt_handler recv msg NULL.\n");
    // arg points into gpio_idx; a null arg prints GPIO 0.
    int n = arg ? *static_cast<const std::uint8_t*>(arg) : 0;
    cs_printf("\r\n EVT_GPIO_%d: dev 0x%x int_status %d\n", n, dev, int(rd32(rec, 0)));
}

void onu_key_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return printf_null("onu_key_evt_handler");
    // Port and llid are u16 at 0 and 2, status the u32 at 4.
    cs_printf("\r\n EVT_ONU_KEY_ERR: dev 0x%x ,port %d, llid %d, status %d\n", dev, rd16(rec, 0),
              rd16(rec, 2), int(rd32(rec, 4)));
}

// The end of a DDR or flash test: the channel is released, the result printed.
static void test_evt_report(const char* handler, const char* evt, std::uint16_t dev, void* rec) {
    // The channel is released before the print; an unknown chip prints only release_channel's
    // message.
    if (!rec) return printf_null(handler);
    if (!release_channel(dev)) return;
    cs_printf("%s: dev 0x%x ,status 0x%08x, addr 0x%08x, exp_v 0x%08x, real_v 0x%08x\r\n", evt,
              dev, rd32(rec, 0), rd32(rec, 4), rd32(rec, 8), rd32(rec, 12));
}

void frame_ddr_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    test_evt_report("frame_ddr_evt_handler", "EVT_FRAME_DDR_TEST", dev, rec);
}

void loader_upgrade_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return printf_null("loader_upgrade_evt_handler");
    // The downloaded image state is cleared first, then the channel, so the upgrade holds neither
    // once its end event arrives.
    OltRecord* r = epon_olt_record_find_by_device_id(dev);
    if (r && r->in_use) epon_l2ftp_image_clear(&r->l2ftp);
    if (!release_channel(dev)) return;
    cs_printf("EVT_LOADER_UPGRADE: dev 0x%x , status %d\r\n", dev, int(rd32(rec, 0)));
}

void flash_test_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    test_evt_report("flash_test_evt_handler", "EVT_FLASH_TEST", dev, rec);
}

void sys_err_evt_handler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) return printf_null("sys_err_evt_handler");
    std::uint16_t type = rd16(rec, 0);
    std::uint16_t status = rd16(rec, 2);
    // Type 1 alerts are ignored without output.
    if (type == 1) return;
    const char* type_text = type == 0 ? "MEMORY_USAGE_OVERFLOW" : "unknown";
    const char* status_text = status == 0 ? "CLEAR" : status == 1 ? "RAISED" : "unknown";
    // The chip's text is printed no further than its record reaches.
    const char* info = static_cast<const char*>(rec) + 4;
    // Room is the record length less the 4 type and status bytes, e.g. 20 gives 16 and 4 or less
    // gives 0; a local event, whose length is unknown, allows 1024.
    std::size_t room = t_record_len == 0xFFFFFFFFu ? 1024 : (t_record_len > 4 ? t_record_len - 4 : 0);
    int n = int(strnlen(info, room));
    cs_printf("\r\n EVT_SYS_ALERT:dev 0x%x  type [%s] status [%s] info [%.*s]\n", dev, type_text,
              status_text, n, info);
}

void sc_block_onu_evt_handler(std::uint16_t, std::uint32_t, void* rec, void*) {
    if (!rec) cs_printf("\r\n sc_block_onu_evt_handler recv msg NULL.\n");
}

// Lock status and change mask are the u32 values at 0 and 4.
void qelLockChangeEvtHandler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    if (!rec) {
        qelSyslog(5, "(%s) recv msg NULL.\n", "qelLockChangeEvtHandler");
        return;
    }
    qelSyslog(5, "(%s) device %d lock status: 0x%x, lock change: 0x%x\n",
              "qelLockChangeEvtHandler", dev, rd32(rec, 0), rd32(rec, 4));
}

// Layout "u32, u16, u8 x4, u16": status at 0, frequency at 4, left, right and center at 6 to 8,
// window at 10; byte 9 is not printed.
void qelRegDdrTestEvtHandler(std::uint16_t dev, std::uint32_t, void* rec, void*) {
    const char* name = "qelRegDdrTestEvtHandler";
    if (!rec) {
        qelSyslog(5, "(%s) recv msg NULL.\n", name);
        return;
    }
    std::uint32_t status = rd32(rec, 0);
    auto* r = static_cast<const std::uint8_t*>(rec);
    if (status != 0)
        qelSyslog(5, "(%s) device %d Frame DDR loopback testing Failed!!! status:%d \r\n", name,
                  dev, int(status));
    else
        qelSyslog(5,
                  "(%s) device %d Frame DDR testing PASS, freq=%d, left=%d, right=%d, "
                  "center=%d, window=%d \r\n",
                  name, dev, rd16(rec, 4), r[6], r[7], r[8], rd16(rec, 10));
}
