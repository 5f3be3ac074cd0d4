// OLT chip debug and raw OAM: the chip records of a PON shown field by
// field, and the raw OAM buffer.
#include "cli/olt/debug.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "chip/olt_ops.h"
#include "cli/engine/cli_print.h"
#include "onu/core/oam_frame.h"
#include "onu/core/tables.h"

// Raw OAM payload staged by qel_dbg_oam_set and read by qel_dbg_oam_show and qel_dbg_oam_send.
// Bytes persist between commands until overwritten.
std::uint8_t qel_oam_debug_data[QEL_OAM_DEBUG_MAX];
// How many staged bytes show and send use. It is changed only by qel_dbg_oam_len_set, never by
// qel_dbg_oam_set.
std::uint32_t qel_oam_debug_data_len;

namespace {

// A field of a chip record as the show prints it: its name (none: bytes
// the show skips), its width in bytes, and a format of its own.
struct DbgField {
    // Null marks padding: its bytes still advance the offset in show() but print no line.
    const char* name;
    std::uint8_t size;
    // Null selects the default " %s = %#llx" hex format in show().
    const char* fmt = nullptr;
};
constexpr DbgField f8(const char* n) { return {n, 1}; }
constexpr DbgField f16(const char* n) { return {n, 2}; }
constexpr DbgField f32(const char* n) { return {n, 4}; }
// The 8-byte counters print in decimal instead of hex.
constexpr DbgField f64(const char* n) { return {n, 8, " %s = %llu"}; }
constexpr DbgField pad(std::uint8_t n) { return {nullptr, n}; }

constexpr DbgField kNniStats[] = {
    f32("rx_good_frames"), f32("rx_crc_err_frames"), f32("rx_align_err_frames"),
    f32("rx_pause_frames"), f32("rx_ucast_frames"), f32("rx_mcast_frames"),
    f32("rx_bcast_frames"), f32("rx_err_frames"), f32("rx_frames"), f32("rx_under_frames"),
    f32("rx_runt_frames"), f32("rx_giant_frames"), f32("rx_jabber_frames"),
    f32("rx_64_frames"), f32("rx_65_127_frames"), f32("rx_128_255_frames"),
    f32("rx_256_511_frames"), f32("rx_512_1023_frames"), f32("rx_1024_1518_frames"),
    f32("rx_1519_max_frames"), f32("tx_good_frames"), f32("tx_pause_frames"),
    f32("tx_ucast_frames"), f32("tx_mcast_frames"), f32("tx_bcast_frames"),
    f32("tx_err_frames"), f32("tx_64_frames"), f32("tx_65_127_frames"),
    f32("tx_128_255_frames"), f32("tx_256_511_frames"), f32("tx_512_1023_frames"),
    f32("tx_1024_1518_frames"), f32("tx_1519_max_frames"), pad(4), f64("rx_good_octets"),
    f64("rx_octets"), f64("tx_good_octets"),
};
// Also 160 bytes; its 8-byte octet counters sit at offsets 24 and 96, the second after the 4-byte
// pad.
constexpr DbgField kPonStats[] = {
    f32("rx_bad_sld"), f32("rx_crc8_err"), f32("rx_bcast_regreq"), f32("rx_bcast_crc32"),
    f32("tx_bcast_reg"), f32("tx_bcast_gate"), f64("rx_good_octets"), f32("rx_ucast_frames"),
    f32("rx_crc_err_frames"), f32("rx_mcast_frames"), f32("rx_bcast_frames"),
    f32("rx_oam_frames"), f32("rx_pause_frames"), f32("rx_ukn_op_frames"),
    f32("rx_runt_frames"), f32("rx_giant_frames"), f32("rx_64_frames"),
    f32("rx_65_127_frames"), f32("rx_128_255_frames"), f32("rx_256_511_frames"),
    f32("rx_512_1023_frames"), f32("rx_1024_max_frames"), pad(4), f64("tx_good_octets"),
    f32("tx_ucast_frames"), f32("tx_err_frames"), f32("tx_mcast_frames"),
    f32("tx_bcast_frames"), f32("tx_oam_frames"), f32("tx_pause_frames"),
    f32("tx_giant_frames"), f32("tx_64_frames"), f32("tx_65_127_frames"),
    f32("tx_128_255_frames"), f32("tx_256_511_frames"), f32("tx_512_1023_frames"),
    f32("tx_1024_1518_frames"), pad(4),
};
// The pon_mac entries use the byte index as their name, so the format prints pon_mac[0] through
// pon_mac[5].
constexpr DbgField kMpcp[] = {
    f8("grant_mode"), pad(1), f16("grant_freq"), f16("grant_size"), f16("gate_size"),
    f16("gate_tmr"), f8("guard_band"), f8("rtt_drift"), f16("max_rtt"), f16("mpcp_timer"),
    f8("llid_hi"), f8("llid_lo"),
    {"0", 1, " pon_mac[%s] = 0x%02llx"}, {"1", 1, " pon_mac[%s] = 0x%02llx"},
    {"2", 1, " pon_mac[%s] = 0x%02llx"}, {"3", 1, " pon_mac[%s] = 0x%02llx"},
    {"4", 1, " pon_mac[%s] = 0x%02llx"}, {"5", 1, " pon_mac[%s] = 0x%02llx"},
    f16("sync_time"), f8("overlap"), pad(3), f16("evt_cntl"),
};
// Only byte 5 of the PON PHY record, the offset kPonPhy also names link_status.
constexpr DbgField kPonLink[] = {pad(5), f8("link_status")};
// 22 bytes in all; pause_hi and pause_lo sit at offsets 14 and 16.
constexpr DbgField kGeMac[] = {
    f16("max_pkt_length"), f8("ipg_length"), f8("crc32_err_permit"), f8("ovr_sz_permit"),
    f8("runt_sz_permit"), f8("frm_err_permit"), f8("fifo_ovr_permit"), f8("clr_fifo_flag"),
    f8("rx_enable"), f8("tx_enable"), f8("ptp_rx_comp"), f8("ptp_tx_comp"), f8("pause_sel"),
    f16("pause_hi"), f16("pause_lo"), f8("pause_rx_enable"), f8("pause_tx_enable"),
    f8("lb_tx2rx"), pad(1),
};
constexpr DbgField kPonMac[] = {
    f16("max_pkt_length"), f16("ovrsz_cntr_length"), f8("ipg_rx_length"), f8("ipg_tx_length"),
    f8("window_err_drop"), f8("sld_err_drop"), f8("crc32_err_permit"), f8("over_sz_permit"),
    f8("runt_sz_permit"), f8("pause_pkt_permit"), f8("mpcp_op_ukn_permit"),
    f8("mpcp_da_ukn_permit"), f8("mpcp_ok_permit"), f8("mpcp_ext_permit"),
    f8("crc8_err_permit"), f8("fifo_ovr_permit"), f8("oam_sec_permit"), f8("cl_fifo_flag"),
    f8("rx_enable"), f8("tx_enable"), f8("pause_sel"), pad(1), f16("pause_hi"),
    f16("pause_lo"), f8("pause_rx_enable"), f8("pause_tx_enable"), f8("small_tx_ignore"),
    f8("small_tx_drop"), f8("loopback"), {"tx_preamble", 1, " %s= %#llx"}, pad(2),
};
constexpr DbgField kLaser[] = {f8("laser_mode_0"), f8("laser_mode_1"), f8("polarity"), pad(1)};
constexpr DbgField kGePhy[] = {
    f8("reset"), f8("lb_tx2rx"), f8("power_down"), f8("isolation"), f8("auto_neg"), pad(3),
    f32("link_timer"), f32("link_status"), f32("rx_8b10b_err"),
};
constexpr DbgField kPonPhy[] = {
    f8("disc_sync_mode"), f8("fec_sync_mode"), f8("bypass"), f8("tbi_alignment"),
    f8("link_intvl"), f8("link_status"), f8("stx_level"), f8("stx_pre_level"),
    f8("stx_post_level"), f8("stx_drv_lower_cm"), pad(2),
};

// Sum of the field widths, constexpr so the static_assert below checks each table at compile time.
// For example, kNniStats holds 33 four-byte counters (132), 4 pad bytes, and 3 eight-byte counters
// (24), giving 160.
constexpr std::size_t size_of(std::span<const DbgField> fields) {
    std::size_t n = 0;
    for (const DbgField& f : fields) n += f.size;
    return n;
}
// Each table spans its chip record.
static_assert(size_of(kNniStats) == 160 && size_of(kPonStats) == 160 && size_of(kMpcp) == 32 &&
              size_of(kGeMac) == 22 && size_of(kPonMac) == 36 && size_of(kLaser) == 4 &&
              size_of(kGePhy) == 20 && size_of(kPonPhy) == 12);

// The largest table size, so any of the records fits one buffer.
constexpr std::size_t kRecordMax = 160;
using Record = std::uint8_t[kRecordMax];

// The record's fields (host order, as the request gives them), one line each.
void show(CliSession* session, std::span<const DbgField> fields, const std::uint8_t* rec) {
    // Offsets come only from the running sum of widths, so a table must list every byte of its
    // record in order, padding included.
    std::size_t at = 0;
    for (const DbgField& f : fields) {
        unsigned long long v = 0;
        switch (f.size) {
        case 1: v = rec[at]; break;
        // memcpy reads a field at any offset (grant_freq sits at byte 2) without alignment or
        // aliasing assumptions, keeping host byte order.
        case 2: { std::uint16_t x; std::memcpy(&x, rec + at, 2); v = x; break; }
        case 4: { std::uint32_t x; std::memcpy(&x, rec + at, 4); v = x; break; }
        case 8: { std::uint64_t x; std::memcpy(&x, rec + at, 8); v = x; break; }
        // Pad widths of 3 or 5 land here; v stays 0, but nothing prints because pads have no name.
        default: break;
        }
        at += f.size;
        if (f.name) qelCliPrintLine(session, f.fmt ? f.fmt : " %s = %#llx", f.name, v);
    }
}

// A failed request's line on the console.
void request_error(const char* fn, int line, std::int32_t rc) {
    // Goes to the process console through stdout, not to the CLI session, tagged with the caller's
    // function and line.
    std::printf("\r[%s:%d] return error, ret: %d\r\n", fn, line, int(rc));
    std::fflush(stdout);
}

// The PON number is 1-based and each chip device serves four PON ports. PON 6 maps to device 1,
// port 1, and its GE port index is the PON port plus 4, here 5.
std::uint16_t pon_port(std::uint8_t pon) { return std::uint16_t((pon - 1) & 3); }
std::uint16_t chip_dev(std::uint8_t pon) { return std::uint16_t((pon - 1) >> 2); }
std::uint16_t ge_port(std::uint8_t pon) { return std::uint16_t(pon_port(pon) + 4); }

const char kLine[] = "-----------------------------------------------------------";

// A record by one request and its lines, or the error line.
template <class Get>
bool record_show(CliSession* session, const char* fn, int line, Get get,
                 std::span<const DbgField> fields) {
    // Zeroed so any bytes a request leaves unfilled read as 0.
    Record rec{};
    // Any nonzero request result is an error. Then nothing of the record is shown, and false lets
    // callers skip their second request.
    if (const std::int32_t rc = get(rec)) {
        request_error(fn, line, rc);
        return false;
    }
    show(session, fields, rec);
    return true;
}

void console(const char* text) {
    std::fputs(text, stdout);
}

}  // namespace

void debug_port_stats_show(CliSession* session, std::uint8_t pon) {
    Record ponRec{}, nniRec{};
    // Both records are fetched before anything prints, so a failure of either leaves only the
    // console error line. The GE statistics are requested only after the PON statistics succeed.
    std::int32_t rc = olt_port_pon_stats_get(chip_dev(pon), pon_port(pon), ponRec);
    if (rc == 0) rc = olt_port_ge_stats_get(chip_dev(pon), pon_port(pon), nniRec);
    if (rc != 0) return request_error(__func__, __LINE__, rc);
    // The NNI section prints before the PON section, the reverse of the fetch order.
    qelCliPrintLine(session, "---------------------------NNI-----------------------------");
    show(session, kNniStats, nniRec);
    qelCliPrintLine(session, "%s", kLine);
    qelCliPrintLine(session, "---------------------------PON-----------------------------");
    show(session, kPonStats, ponRec);
    qelCliPrintLine(session, "%s", kLine);
}

void debug_pon_mpcp_show(CliSession* session, std::uint8_t pon) {
    const std::uint16_t dev = chip_dev(pon), port = pon_port(pon);
    // The link status is fetched and shown only when the MPCP record was shown.
    if (!record_show(session, __func__, __LINE__,
                     [&](std::uint8_t* r) { return olt_mpcp_cfg_get(dev, port, r); }, kMpcp))
        return;
    record_show(session, __func__, __LINE__,
                [&](std::uint8_t* r) { return olt_port_pon_phy_get(dev, port, r); }, kPonLink);
}

void debug_gmac_cfg_show(CliSession* session, std::uint8_t pon) {
    record_show(session, __func__, __LINE__,
                [&](std::uint8_t* r) { return olt_port_ge_mac_get(chip_dev(pon), ge_port(pon), r); },
                kGeMac);
}

void debug_pmac_cfg_show(CliSession* session, std::uint8_t pon) {
    const std::uint16_t dev = chip_dev(pon), port = pon_port(pon);
    // The laser record follows only when the PON MAC record was shown.
    if (!record_show(session, __func__, __LINE__,
                     [&](std::uint8_t* r) { return olt_port_pon_mac_get(dev, port, r); }, kPonMac))
        return;
    record_show(session, __func__, __LINE__,
                [&](std::uint8_t* r) { return olt_port_pon_laser_get(dev, port, r); }, kLaser);
}

void debug_gphy_cfg_show(CliSession* session, std::uint8_t pon) {
    record_show(session, __func__, __LINE__,
                [&](std::uint8_t* r) { return olt_port_ge_phy_get(chip_dev(pon), ge_port(pon), r); },
                kGePhy);
}

void debug_pphy_cfg_show(CliSession* session, std::uint8_t pon) {
    record_show(session, __func__, __LINE__,
                [&](std::uint8_t* r) { return olt_port_pon_phy_get(chip_dev(pon), pon_port(pon), r); },
                kPonPhy);
}

// ---------------------------------------------------------------- raw OAM

namespace {

// The pair as the number "0x" and its leading hex digits (0 when none).
std::uint8_t hex_pair(const char* p) {
    // Copying two characters into a terminated buffer keeps strtoul from reading past the pair.
    const char pair[3] = {p[0], p[1], 0};
    return std::uint8_t(std::strtoul(pair, nullptr, 16) & 0xFF);
}

// Cast to unsigned char because isxdigit is undefined for negative char values other than EOF.
bool hex_lead(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void qel_dbg_oam_set(CliSession*, std::uint16_t offset, const char* text) {
    // A null text counts as length 1 so the odd-length test rejects it; an empty text passes and
    // stores nothing.
    const std::size_t n = text ? std::strlen(text) : 1;
    // Odd, or reaching past the buffer: nothing is stored.
    if (n % 2 != 0 || offset + n / 2 > QEL_OAM_DEBUG_MAX) {
        // The error goes to the console only; the staged bytes and length stay as they were.
        std::printf("\r[%s:%d] return error: wrong data length\r\n", __func__, __LINE__);
        std::fflush(stdout);
        return;
    }
    // Each pair fills one byte. Offset 10 with "0A1b2C" stores 0x0A, 0x1B, 0x2C at 10-12 and needs
    // 13 <= QEL_OAM_DEBUG_MAX. A pair starting with a non-hex character stores 0, while "4g"
    // stores 4 since strtoul stops at g.
    for (std::size_t i = 0; i < n / 2; ++i) {
        const char* p = text + 2 * i;
        // strtoul would take a sign or blanks; only hex digits count.
        qel_oam_debug_data[offset + i] = hex_lead(p[0]) ? hex_pair(p) : 0;
    }
}

void qel_dbg_oam_len_set(CliSession*, std::uint32_t length) {
    // A length above the buffer is ignored without a message, and the previous length is kept.
    if (length <= QEL_OAM_DEBUG_MAX) qel_oam_debug_data_len = length;
}

void qel_dbg_oam_show() {
    constexpr std::uint32_t kShownMax = 1024;
    // Lengths up to 1024 are dumped, zero included (header and rule only); a longer length prints
    // the message instead.
    if (qel_oam_debug_data_len <= kShownMax) {
        qel_dbg_oam_dump(qel_oam_debug_data, qel_oam_debug_data_len);
        return;
    }
    std::printf("\r[%s:%d] qel_oam_debug_data_len is not set, return\r\n", __func__, __LINE__);
    std::fflush(stdout);
}

void qel_dbg_oam_dump(const std::uint8_t* data, std::uint32_t length) {
    constexpr std::uint32_t kPerLine = 16, kGap = 8;
    // The length header and a 78-character rule of '=' come before the rows.
    std::printf("\n\n:pkt len = %d\r\n", int(length));
    for (int i = 0; i < 78; ++i) std::putchar('=');
    // Printable characters of the current row, cleared at each row start.
    char text[kPerLine + 1] = {};
    auto finish = [&](std::uint32_t in_line) {
        // A row shorter than 8 bytes never reached the extra blank after byte 8, so it is added
        // here to keep the text column aligned.
        if (in_line < kGap) std::putchar(' ');
        // Three blanks stand in for each missing "xx " byte. For example, a 4-byte last row pads
        // 12 bytes (36 blanks), and its text column shows 4 characters then 12 dots.
        for (std::uint32_t k = in_line; k < kPerLine; ++k) console("   ");
        console("; ");
        for (std::uint32_t k = 0; k < kPerLine; ++k) std::putchar(k < in_line ? text[k] : '.');
    };
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t col = i % kPerLine;
        if (col == 0) {
            // Each row starts with the address of its first byte, printed as at least 8 hex
            // digits.
            std::printf("\r\n%08lx: ", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(data + i)));
            std::memset(text, 0, sizeof text);
        }
        std::printf("%02x ", data[i]);
        text[col] = data[i] >= 0x20 && data[i] <= 0x7E ? char(data[i]) : '.';
        // An extra blank after the eighth byte splits each row into two groups of 8.
        if (col == kGap - 1) std::putchar(' ');
        // A row is finished when it is full or the data ends; with 20 bytes that happens after
        // bytes 16 and 20.
        if (col == kPerLine - 1 || i + 1 == length) finish(col + 1);
    }
    console("\r\n\n");
    std::fflush(stdout);
}

void qel_dbg_oam_send(CliSession*, std::uint8_t pon, std::uint8_t onu) {
    // Here pon and onu are 0-based. PON must be 0-3 and ONU below ONU_PER_PON; a bad ONU, or an
    // ONU with no first link, returns silently.
    if (pon >= 4) {
        console("illegal device or port\r\n");
        std::fflush(stdout);
        return;
    }
    if (onu >= ONU_PER_PON) return;
    const OnuLinkRecord* link = onuCfg[pon][onu].firstLink;
    if (!link) return;
    // The device is fixed at 0 and the port is the PON number itself.
    const std::uint16_t dev = 0, port = pon & 3;
    std::uint8_t frame[OAM_FRAME_BUF];
    epon_build_ctc_oam_header(dev, port, OAM_OP_SET_REQ, frame);
    // The data from the opcode's place on, then the closing zero.
    constexpr std::size_t kDataAt = CTC_OAM_HEAD_LEN - 1;
    const std::uint32_t len = qel_oam_debug_data_len;
    std::memcpy(frame + kDataAt, qel_oam_debug_data, len);
    frame[kDataAt + len] = 0;
    const std::int32_t rc =
        olt_app_oam_send(dev, port, link->llid, frame, std::uint16_t(CTC_OAM_HEAD_LEN + len));
    if (rc != 0) {
        // Slot and OLT id are derived from dev and port. With dev 0 the slot is 1 and the id is
        // port + 1, so PON 2 reports oltId-3.
        std::printf("(%s) slot-%d oltId-%d llid-%d Send oam error-%d...\r\n", "qel_dbg_oam_send",
                    dev / 2 + 1, (dev & 1) * 4 + port + 1, link->llid, int(rc));
        std::fflush(stdout);
    }
}
