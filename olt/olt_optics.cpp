// PON optical module identification and measurements.
#include "olt/olt_optics.h"

#include <array>
#include <cmath>
#include <cstring>

#include "chip/olt_ops.h"
#include "chip/rec.h"
#include "olt/olt_db.h"
#include "olt/receivers.h"
#include "system/syslog.h"

namespace {

// The module's I2C address; one call reads kPageLen bytes from offset 0 at this address.
constexpr std::uint8_t kModuleAddr = 0x50;
// One read covers every identification field, since the furthest one ends at byte 91 (date code,
// 84 + 7).
constexpr std::uint32_t kPageLen = 255;

// Identification fields of the page: offset and length.
struct Text {
    std::size_t at, len;
};
// Each length is one less than its output array in OltSfpInfo, so there is room for the
// terminator: vendorName[17] holds 16 bytes, revision[5] holds 4 and dateCode[8] holds 7.
constexpr Text kVendor{20, 16}, kPart{40, 16}, kRevision{56, 4}, kSerial{68, 16}, kDate{84, 7};
// The OUI is copied as 3 raw bytes with no terminator.
constexpr std::size_t kOui = 37;

// Copies up to t.len bytes and stops early at a zero byte, so out must hold t.len + 1 bytes. A
// 16-byte field with no zero byte copies all 16 and puts the terminator at out[16]. Trailing
// spaces are kept.
void copy_text(char* out, const std::uint8_t* page, Text t) {
    std::size_t n = 0;
    while (n < t.len && page[t.at + n] != 0) ++n;
    std::memcpy(out, page + t.at, n);
    out[n] = 0;
}

// The trigger record of a measurement (fixed values but the LLID).
constexpr std::size_t kTriggerLen = 24, kStatusLen = 56;
// Only the LLID at offset 0 changes between calls. The other values sit at fixed offsets 4, 8, 12,
// 16 and 18 in the byte order of rec_put16 and rec_put32.
std::array<std::uint8_t, kTriggerLen> trigger(std::uint16_t llid) {
    std::array<std::uint8_t, kTriggerLen> r{};
    rec_put16(r.data(), 0, llid);
    rec_put16(r.data(), 4, 20);
    r[8] = 3;
    rec_put32(r.data(), 12, 25);
    rec_put16(r.data(), 16, 50);
    rec_put16(r.data(), 18, 25);
    return r;
}

// Converts with 10·log10(v / 10000). For example, v = 10000 gives 0 dBm and v = 1000 gives −10
// dBm. A zero reading returns 0 instead of negative infinity.
float dbm(double v) { return v == 0 ? 0.0f : float(std::log(v / 10000.0) * 10.0 / std::log(10.0)); }

// Accepts only slot 0 with PON 0-3. Anything else is logged under the caller's name and the caller
// returns 1.
bool bad(std::uint8_t slot, std::uint8_t pon, const char* fn) {
    if (slot == 0 && pon <= 3) return false;
    qelSyslog(7, "(%s) Bad parameters.\n", fn);
    return true;
}

}  // namespace

int qelOltSFPInfoGet(std::uint8_t slot, std::uint8_t pon, OltSfpInfo* out) {
    if (!out || bad(slot, pon, "qelOltSFPInfoGet")) return 1;
    // Zeroing first means a failed read, or a page with no module, leaves every field at zero or
    // empty.
    std::memset(out, 0, sizeof *out);
    const std::uint16_t dev = olt_pon_device(slot, pon), port = olt_pon_port(pon);
    std::array<std::uint8_t, kPageLen> page{};
    if (olt_mgmt_i2c_read(dev, port, kModuleAddr, 0, kPageLen, page.data()) != 0) {
        qelSyslog(7, "olt_mgmt_i2c_read dev %d port %d error.", dev, port);
        return 1;
    }
    // A page that reads back as all 0xFF counts as no module. The call then returns 0 with present
    // left at 0.
    for (std::uint8_t b : page)
        if (b != 0xFF) out->present = 1;
    if (!out->present) return 0;
    copy_text(out->vendorName, page.data(), kVendor);
    std::memcpy(out->vendorOui, page.data() + kOui, 3);
    copy_text(out->partNumber, page.data(), kPart);
    copy_text(out->revision, page.data(), kRevision);
    copy_text(out->serialNumber, page.data(), kSerial);
    copy_text(out->dateCode, page.data(), kDate);
    return 0;
}

int qelOltOpticalPowerGet(std::uint8_t slot, std::uint8_t pon, const std::uint16_t* llid,
                          float* temperature, float* voltage, float* bias, float* txPower,
                          float* rxPower) {
    static constexpr char fn[] = "qelOltOpticalPowerGet";
    if (bad(slot, pon, fn)) return 1;
    const std::uint16_t dev = olt_pon_device(slot, pon), port = olt_pon_port(pon);
    auto failed = [&](int line, int rc) {
        qelSyslog(7, "%s %d  return :%d\r\n", fn, line, rc);
        return 1;
    };
    qelSyslog(7, "[%s:%d] olt_om_opm_cancel_set\r\n", fn, __LINE__);
    // Cancelling first clears any measurement still running on the port, so the new trigger starts
    // from an idle monitor.
    if (int rc = olt_om_opm_cancel_set(dev, port)) return failed(__LINE__, rc);
    std::uint16_t id = 0;
    // An explicit LLID is used first. Otherwise the first online LLID is taken. If there is no
    // receiver, or it answers 0xFFFF, LLID 0 is measured.
    if (llid) {
        id = *llid;
    } else if (auto f = olt_receivers.first_online_llid) {
        const std::uint16_t first = f(slot, pon);
        if (first != 0xFFFF) id = first;
    }
    qelSyslog(7, "[%s:%d] llid %d\r\n", fn, __LINE__, id);
    const auto trig = trigger(id);
    if (int rc = olt_om_opm_trigger_set(dev, port, trig.data())) return failed(__LINE__, rc);
    qelSyslog(7, "[%s:%d] olt_om_opm_status_get\r\n", fn, __LINE__);
    std::array<std::uint8_t, kStatusLen> st{};
    if (int rc = olt_om_opm_status_get(dev, port, st.data())) return failed(__LINE__, rc);

    const std::uint16_t rawT = rec_get16(st.data(), 0), rawV = rec_get16(st.data(), 8),
                        rawB = rec_get16(st.data(), 16), rawTx = rec_get16(st.data(), 24),
                        rawRx = rec_get16(st.data(), 34);
    float t = 0, v = 0, b = 0, tx = 0, rx = 0;
    // When all five raw readings are 0xFFFF the measurement is treated as absent, and every output
    // stays 0.
    if (!(rawT == 0xFFFF && rawV == 0xFFFF && rawB == 0xFFFF && rawTx == 0xFFFF &&
          rawRx == 0xFFFF)) {
        // Scales: temperature in 1/256 °C (6400 gives 25.0), voltage in 0.1 mV (33000 gives 3.3
        // V), bias in 2 µA (5000 gives 10 mA).
        t = float(rawT) / 256.0f;
        v = float(rawV) / 10000.0f;
        b = float(rawB) / 500.0f;
        tx = dbm(rawTx);
        // Five 32-bit words at offsets 36-52 are reinterpreted bit for bit as floats. They are the
        // coefficients of a fourth-degree polynomial in the raw Rx value, with c[0] for x⁴ down to
        // the constant c[4]. The result goes through the same dBm conversion as Tx.
        float c[5];
        for (int i = 0; i < 5; ++i) {
            const std::uint32_t w = rec_get32(st.data(), 36 + 4 * std::size_t(i));
            std::memcpy(&c[i], &w, 4);
        }
        const double x = rawRx;
        const float p = float(c[0] * std::pow(x, 4) + c[1] * std::pow(x, 3) + c[2] * std::pow(x, 2) +
                              c[3] * x + c[4]);
        rx = dbm(p);
    }
    // This closing cancel must succeed before anything is written, so a failure here discards the
    // whole measurement.
    if (int rc = olt_om_opm_cancel_set(dev, port)) return failed(__LINE__, rc);
    if (temperature) *temperature = t;
    if (voltage) *voltage = v;
    if (bias) *bias = b;
    if (txPower) *txPower = tx;
    if (rxPower) *rxPower = rx;
    qelSyslog(7, "[%s:%d] olt_om_opm_status_get end\r\n", fn, __LINE__);
    return 0;
}
