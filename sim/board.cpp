/*
 * Builds the records the simulated chip answers from when the host asks about its board.
 * ChipBoard::seed writes the persistent management record, with the firmware word at byte 12, and
 * then, for each PON port, that port's module page and monitor status record into a RecordStore.
 * optics_page and optics_status turn texts and physical measurements into those byte layouts, and
 * each returns none when a value does not fit. parse_version turns dotted text into the firmware
 * word.
 */
#include "sim/board.h"

#include <cmath>
#include <cstring>
#include <string>

#include "chip/api_ids.h"
#include "platform/host/bytes.h"

namespace sim {

namespace {

constexpr std::uint32_t kModuleAddr = 0x50;
constexpr std::size_t kPersLen = 32, kPersFirmware = 12;
// Identification fields of the page: offset and width.
struct Field {
    std::size_t at, len;
};
constexpr Field kVendor{20, 16}, kPart{40, 16}, kRevision{56, 4}, kSerial{68, 16};
constexpr std::uint8_t kSfpId = 0x03;
// The status record: raw temperature (1/256 C), voltage (100 uV), bias
// (2 uA), transmit power (0.1 uW); the receive reading and the five
// calibration coefficients (single precision) of its power polynomial.
constexpr std::size_t kTemp = 0, kVolt = 8, kBias = 16, kTx = 24, kRx = 34, kCoeff = 36;

// Packs each word big-endian, four bytes apiece and in order, so {2, 0x50} gives the 8 bytes 00 00
// 00 02 00 00 00 50.
Bytes key_words(std::initializer_list<std::uint32_t> words) {
    Bytes k(4 * words.size());
    std::size_t at = 0;
    for (std::uint32_t w : words) {
        put_be32(&k[at], w);
        at += 4;
    }
    return k;
}

// Rounds v x scale and accepts only 0..0xFFFE; for example 40 C x 256 gives 10240. A NaN fails
// both comparisons, so it is refused as well.
bool raw16(double v, double scale, std::uint16_t& out) {
    const double r = std::round(v * scale);
    if (!(r >= 0 && r <= 0xFFFE)) return false;  // 0xFFFF everywhere means no module
    out = std::uint16_t(r);
    return true;
}

// Converts dBm to tenths of a microwatt: 0 dBm is 1 mW, which gives 10000, and -10 dBm gives 1000.
double tenth_microwatts(double dbm) { return std::pow(10.0, dbm / 10.0) * 10000.0; }

}  // namespace

ChipBoard::ChipBoard() {
    // Every default value is within range (10240, 33000, 5000, 10000 and a finite -10 dBm), so the
    // optional always holds a record. No port gets a page here, so each cage starts empty.
    for (PonOptics& p : pon) p.status = *optics_status(40.0, 3.3, 10.0, 0.0, -10.0);
}

void ChipBoard::seed(RecordStore& store) const {
    Bytes pers(kPersLen, 0);
    put_be32(&pers[kPersFirmware], firmware);
    store.put(API_olt_mgmt_pers_get, {}, pers);
    for (std::uint32_t port = 0; port < pon.size(); ++port) {
        const PonOptics& p = pon[port];
        // The fourth key word is the page length, which is the count word of this id's row in the
        // API table. An empty cage answers all 255 bytes as 0xFF.
        store.put(API_olt_mgmt_i2c_read, key_words({port, kModuleAddr, 0, kOpticsPageLen}),
                  p.page ? *p.page : Bytes(kOpticsPageLen, 0xFF));
        store.put(API_olt_om_opm_status_get, key_words({port}), p.status);
    }
}

std::optional<Bytes> optics_page(std::string_view vendor, std::string_view part,
                                 std::string_view revision, std::string_view serial) {
    Bytes page(kOpticsPageLen, 0);
    page[0] = kSfpId;
    for (auto [f, text] : {std::pair{kVendor, vendor}, {kPart, part}, {kRevision, revision},
                           {kSerial, serial}}) {
        // One over-long text refuses the whole page. Shorter texts are padded with spaces to their
        // field width.
        if (text.size() > f.len) return std::nullopt;
        std::memset(&page[f.at], ' ', f.len);
        std::memcpy(&page[f.at], text.data(), text.size());
    }
    return page;
}

std::optional<Bytes> optics_status(double temperature, double voltage, double bias,
                                   double tx_dbm, double rx_dbm) {
    Bytes s(kOpmStatusLen, 0);
    std::uint16_t t, v, b, tx;
    // Receive power is not packed into 16 bits but goes into a float coefficient, so it only needs
    // to be finite and at most 30 dBm.
    if (!raw16(temperature, 256.0, t) || !raw16(voltage, 10000.0, v) || !raw16(bias, 500.0, b) ||
        !raw16(tenth_microwatts(tx_dbm), 1.0, tx) || !std::isfinite(rx_dbm) || rx_dbm > 30)
        return std::nullopt;
    put_be16(&s[kTemp], t);
    put_be16(&s[kVolt], v);
    put_be16(&s[kBias], b);
    put_be16(&s[kTx], tx);
    // A reading of 1 and the power as the linear coefficient.
    put_be16(&s[kRx], 1);
    const float power = float(tenth_microwatts(rx_dbm));
    std::uint32_t w;
    // The float's bits are stored big-endian in the fourth coefficient (offset 36 + 12 = 48), so
    // that the reading of 1 times this coefficient yields the power.
    std::memcpy(&w, &power, 4);
    put_be32(&s[kCoeff + 3 * 4], w);
    return s;
}

bool parse_version(std::string_view text, std::uint32_t& out) {
    std::uint32_t v = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        if ((dot == std::string_view::npos) != (part == 3)) return false;
        std::uint32_t n;
        if (!parse_number(text.substr(0, dot), n) || n > 255) return false;
        v = v << 8 | n;
        text.remove_prefix(part == 3 ? text.size() : dot + 1);
    }
    out = v;
    return true;
}

}  // namespace sim
