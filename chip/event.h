// Chip events: the handler table by event id, acknowledgement, record
// conversion and dispatch of event messages, the control message that
// restarts a chip's event sequence, and the handlers of the events.
#pragma once

#include <atomic>
#include <cstdint>

enum ChipEventId : std::uint32_t {
    EVT_SC_LINK = 0,
    EVT_PORT_LINK = 1,
    EVT_FDB_CHANGE = 2,
    EVT_FDB_EXCEED = 3,
    EVT_FDB_COLLISION = 4,
    EVT_FDB_MOVE = 5,
    EVT_ONU_REG = 6,
    EVT_OAM_LINK = 7,
    EVT_OAM_ALERT = 8,
    EVT_OM_OPM_VALUE = 9,
    EVT_OM_LAO_DETECT = 10,
    EVT_OM_LOL_DETECT = 11,
    EVT_EBM_ECC_ERR = 12,
    EVT_FIBTER_CUT = 13,
    EVT_MISS_RPT = 14,
    EVT_PSG_ACTIVE = 15,
    EVT_GPIO_0 = 16,
    EVT_GPIO_31 = 47,
    EVT_ONU_KEY_ERR = 48,
    EVT_FRAME_DDR_TEST = 49,
    EVT_LOADER_UPGRADE = 50,
    EVT_FLASH_TEST = 51,
    EVT_SYS_ALERT = 52,
    EVT_LOCK_CHANGE = 53,
    EVT_SC_BLOCK_ONU = 54,
    EVT_REG_DDR_TEST = 55,
    EVT_MAX = 56,
};

constexpr std::uint32_t EVT_OAM_LINK_RECORD = 48;  // bytes of an EVT_OAM_LINK record

using CsEventHandler = void (*)(std::uint16_t device, std::uint32_t event_id, void* record,
                                void* arg);

struct EventCfg {
    CsEventHandler handler;
    void* arg;
};
extern EventCfg g_event_cfg_list[EVT_MAX];
extern std::uint8_t gpio_idx[32];
extern std::uint32_t hello_evt;  // state of a locally raised EVT_SC_LINK
// Bit n set: chip n's loader asks for its image (EVT_SC_LINK state 2).
extern std::atomic<std::uint8_t> imageFlag;

void cs_event_init();
void cs_event_register();
std::int32_t olt_evt_reg(std::uint32_t event_id, CsEventHandler handler, void* arg);
std::int32_t olt_evt_unreg(std::uint32_t event_id, CsEventHandler handler, void* arg);
std::int32_t olt_evt_nop(std::uint32_t, std::uint32_t, std::uint16_t);

// Converts an event record of `len` bytes in place between wire and host
// order (the same swap both ways); fields beyond `len` are left alone.
void cs_evt_record_xlat(std::uint32_t event_id, std::uint8_t* record, std::uint32_t len);

// An event message (type 0x04000003) of `len` bytes, in the core thread.
void cs_ess_sdk_event_proc(std::uint8_t* msg, std::uint32_t len);
// A control message (type 1) of `len` bytes.
void epon_event_msg_proc_control(const std::uint8_t* msg, std::uint32_t len);
// Raises an event from inside the host: no conversion, no acknowledgement.
void cs_sdk_event_local_proc(std::uint16_t device, std::uint32_t event_id, void* record);

// Handlers.
void qelScLinkEvtHandler(std::uint16_t, std::uint32_t, void*, void*);
void qelPortLinkEvtHandler(std::uint16_t, std::uint32_t, void*, void*);
void fdb_change_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void fdb_exceed_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void fdb_coll_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void fdb_move_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void qelRegEvtHandler(std::uint16_t, std::uint32_t, void*, void*);
void oam_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void om_opm_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void om_lao_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void om_lol_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void ebm_ecc_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void fiber_cut_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void miss_rpt_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void psg_act_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void gpio_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void onu_key_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void frame_ddr_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void loader_upgrade_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void flash_test_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void sys_err_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void sc_block_onu_evt_handler(std::uint16_t, std::uint32_t, void*, void*);
void qelLockChangeEvtHandler(std::uint16_t, std::uint32_t, void*, void*);
void qelRegDdrTestEvtHandler(std::uint16_t, std::uint32_t, void*, void*);
void fdb_entry_dump(const std::uint8_t* entry);
