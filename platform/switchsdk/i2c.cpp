/*
 * Models the switch SDK's I2C layer over an in-process bus. A fixed device table gives each row an
 * address and a driver. soc_i2c_probe, which soc_i2c_attach runs once, marks the rows whose
 * address answers or that are optical module pages, runs their init hook and records the result in
 * a single UnitState. Transfers look up the I2cSlave registered at an address under the bus lock
 * and turn each byte into one slave read or write. The bcm_esw_i2c calls attach on demand and
 * dispatch to the row driver's hooks, and drivers must be registered before attach because probe
 * skips rows without one.
 */
#include "platform/switchsdk/i2c.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/board/models.h"
#include "platform/switchsdk/sdk.h"

namespace {

// The LM75 temperature sensor driver of the platform: operation 1 fills five
// ints, the third in tenths of a degree Celsius.
int lm75_ioctl(int unit, int devno, int opcode, void* data, int len) {
    // The caller's buffer must hold all five ints and only opcode 1 is served. A row that is not
    // attached has address 0 and so reports SOC_E_UNAVAIL.
    if (!data || len < int(5 * sizeof(int))) return SOC_E_PARAM;
    if (opcode != 1) return SOC_E_BADID;
    i2c_saddr_t saddr = soc_i2c_addr(unit, devno);
    if (!saddr) return SOC_E_UNAVAIL;
    std::uint8_t b[2];
    std::uint32_t n = 2;
    // Reads two bytes from register 0, most significant first, which is the byte order the decode
    // below expects.
    int rv = soc_i2c_block_read_with_len(unit, saddr, 0, &n, b);
    if (rv < 0) return rv;
    // Temperature register: signed 9 bits, 0.5 degree steps, left aligned.
    int half = std::int16_t(std::uint16_t(b[0] << 8 | b[1])) >> 7;
    int* out = static_cast<int*>(data);
    out[0] = 0;
    out[1] = 0;
    // Halves times five gives tenths. Bytes 0x19 0x80 make 0x1980, which shifts right by seven to
    // 51 halves, so out[2] is 255 (25.5 C). Bytes 0xE7 0x00 give -50 halves and -250, since the
    // int16 cast keeps the sign.
    out[2] = half * 5;
    out[3] = 0;
    out[4] = 0;
    return SOC_E_NONE;
}

// Runs from the probe once the row is found; the description it sets is what the probe's found
// line prints.
int lm75_init(int unit, int devno, void*, int) {
    return soc_i2c_devdesc_set(unit, devno, "LM75 temperature sensor");
}

// There is no read or write hook, so bcm_esw_i2c_read and bcm_esw_i2c_write on this row return
// SOC_E_PARAM; only ioctl reaches it.
i2c_driver_t _soc_i2c_lm75_driver = {0, 0, I2C_LM75_ID, nullptr, nullptr, lm75_ioctl, lm75_init};

// present and desc are indexed by table row, and one UnitState serves every valid unit number.
struct UnitState {
    bool attached = false;
    std::array<bool, I2C_DEVICE_COUNT> present{};
    std::array<const char*, I2C_DEVICE_COUNT> desc{};
};

struct Bus {
    std::mutex lock;                              // held for one transfer
    // Indexed by the 7-bit address and filled by soc_i2c_bus_slave_set; a failing flag silences an
    // address even when a slave is registered there.
    std::array<const I2cSlave*, 128> slaves{};
    std::array<bool, 128> failing{};
    UnitState unit;
    // Serialises attach and detach. It is always taken before lock and never after it, because the
    // presence checks inside the probe take lock.
    std::mutex attach_lock;
};

Bus& bus() {
    static Bus b;
    return b;
}

bool unit_ok(int unit) { return unit >= 0 && unit < SOC_MAX_NUM_DEVICES; }

// Looks up the slave for a transfer; nullptr when nothing acknowledges.
const I2cSlave* slave_for(i2c_saddr_t saddr) {
    Bus& b = bus();
    if (saddr >= 128 || b.failing[saddr]) return nullptr;
    const I2cSlave* s = b.slaves[saddr];
    if (!s || (s->present && !s->present())) return nullptr;
    return s;
}

}  // namespace

i2c_device_t i2c_devices[I2C_DEVICE_COUNT] = {
    {"temp2", 0x4A, &_soc_i2c_lm75_driver, nullptr, 0, 0, 0, nullptr},
    {"EPM570", 0x53, nullptr, nullptr, 0, 0, 0, nullptr},
    {"SFF8472SID", 0x50, nullptr, nullptr, 0, 0, 0, nullptr},
    {"SFF8472DD", 0x51, nullptr, nullptr, 0, 0, 0, nullptr},
    {"DS1339", 0x68, nullptr, nullptr, 0, 0, 0, nullptr},
};

// The first row with the same name wins, and a null name on either side never matches. A row that
// had no driver at probe time stays absent until the next probe.
int soc_i2c_driver_register(const char* devname, i2c_driver_t* driver) {
    for (i2c_device_t& d : i2c_devices)
        if (d.devname && devname && !std::strcmp(d.devname, devname)) {
            d.driver = driver;
            return SOC_E_NONE;
        }
    return SOC_E_NOT_FOUND;
}

// A null slave unregisters the address, and addresses of 128 and above are ignored. Only the
// pointer is stored, so the slave must outlive its registration.
void soc_i2c_bus_slave_set(i2c_saddr_t saddr, const I2cSlave* slave) {
    if (saddr >= 128) return;
    std::lock_guard g(bus().lock);
    bus().slaves[saddr] = slave;
}

void soc_i2c_bus_fail_set(i2c_saddr_t saddr, bool fail) {
    if (saddr >= 128) return;
    std::lock_guard g(bus().lock);
    bus().failing[saddr] = fail;
}

int soc_i2c_device_count() { return I2C_DEVICE_COUNT; }

int soc_i2c_is_attached(int unit) { return unit_ok(unit) && bus().unit.attached; }

// Recomputes every row's presence. Rows without a name or driver are absent, rows at 0x50 and 0x51
// are present without a test, and the others need an acknowledge. Only the tested rows get init
// and a printed line. With only the LM75 driver and a slave answering at 0x4A, it returns 1.
int soc_i2c_probe(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    UnitState& u = bus().unit;
    int found = 0;
    for (int i = 0; i < I2C_DEVICE_COUNT; ++i) {
        i2c_device_t& d = i2c_devices[i];
        u.present[i] = false;
        if (!d.devname || !d.driver) continue;
        // The optical module pages are attached whether or not a module answers.
        bool sff = d.saddr == 0x50 || d.saddr == 0x51;
        if (!sff && soc_i2c_device_present(unit, d.saddr) < 0) continue;
        u.present[i] = true;
        d.driver->flags |= DEVFLAG_RSVD | DEVFLAG_PROBED;
        // Records the row index, the number later passed back to the driver's hooks.
        d.driver->devno = i;
        ++found;
        if (sff) continue;
        if (d.driver->init) d.driver->init(unit, i, d.testdata, d.testlen);
        soc_cm_print("unit %d i2c 0x%x: found %s: %s\n", unit, d.saddr, d.devname,
                     u.desc[i] ? u.desc[i] : "");
    }
    return found;
}

// Idempotent: once attached, a further attach returns success without probing again.
// board_models_init runs before each probe that attach performs.
int soc_i2c_attach(int unit, std::uint32_t, int) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    std::lock_guard g(bus().attach_lock);
    if (bus().unit.attached) return SOC_E_NONE;
    board_models_init();
    int n = soc_i2c_probe(unit);
    if (n < 0) return n;
    bus().unit.attached = true;
    return SOC_E_NONE;
}

int soc_i2c_detach(int unit) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    std::lock_guard g(bus().attach_lock);
    // Clears presence, descriptions and the attached flag, so the next attach probes again; driver
    // flags and devno keep their values.
    bus().unit = UnitState{};
    return SOC_E_NONE;
}

// A row is usable only after a probe found it; this check gates the address, type and driver
// lookups.
static bool attached_row(int unit, int devno) {
    return unit_ok(unit) && devno >= 0 && devno < I2C_DEVICE_COUNT && bus().unit.present[devno];
}

int soc_i2c_devtype(int unit, int devno) {
    if (!attached_row(unit, devno)) return 0;
    return i2c_devices[devno].driver->id;
}

// Names are served for any row, attached or not, and an unnamed row gives an empty string.
const char* soc_i2c_devname(int unit, int devno) {
    if (!unit_ok(unit) || devno < 0 || devno >= I2C_DEVICE_COUNT || !i2c_devices[devno].devname)
        return "";
    return i2c_devices[devno].devname;
}

// Zero doubles as "not attached", which lm75_ioctl turns into SOC_E_UNAVAIL.
i2c_saddr_t soc_i2c_addr(int unit, int devno) {
    if (!attached_row(unit, devno)) return 0;
    return i2c_devices[devno].saddr;
}

// Stores the pointer only, so the string must stay alive while the row is described.
int soc_i2c_devdesc_set(int unit, int devno, const char* desc) {
    if (!unit_ok(unit) || devno < 0 || devno >= I2C_DEVICE_COUNT) return SOC_E_PARAM;
    bus().unit.desc[devno] = desc;
    return SOC_E_NONE;
}

const char* soc_i2c_devdesc_get(int unit, int devno) {
    if (!unit_ok(unit) || devno < 0 || devno >= I2C_DEVICE_COUNT) return nullptr;
    return bus().unit.desc[devno];
}

int soc_i2c_device_present(int unit, i2c_saddr_t saddr) {
    if (!unit_ok(unit)) return SOC_E_UNIT;
    std::lock_guard g(bus().lock);
    return slave_for(saddr) ? SOC_E_NONE : SOC_E_TIMEOUT;
}

int soc_i2c_read_byte_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint8_t* val) {
    if (!unit_ok(unit) || !val) return SOC_E_PARAM;
    std::lock_guard g(bus().lock);
    const I2cSlave* s = slave_for(saddr);
    if (!s) return SOC_E_TIMEOUT;
    return s->read(reg, val);
}

int soc_i2c_write_byte_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint8_t val) {
    if (!unit_ok(unit)) return SOC_E_PARAM;
    std::lock_guard g(bus().lock);
    const I2cSlave* s = slave_for(saddr);
    if (!s) return SOC_E_TIMEOUT;
    return s->write(reg, val);
}

// Does two single-byte writes: the low byte at reg and the high byte at reg + 1, which wraps to
// 0x00 when reg is 0xFF. A failure on the first write skips the second.
int soc_i2c_write_word_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint16_t val) {
    if (!unit_ok(unit)) return SOC_E_PARAM;
    std::lock_guard g(bus().lock);
    const I2cSlave* s = slave_for(saddr);
    if (!s) return SOC_E_TIMEOUT;
    int rv = s->write(reg, std::uint8_t(val & 0xFF));
    if (rv < 0) return rv;
    return s->write(std::uint8_t(reg + 1), std::uint8_t(val >> 8));
}

// Reads the low byte then the high byte in the same way, and leaves *val untouched when either
// read fails.
int soc_i2c_read_word_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint16_t* val) {
    if (!unit_ok(unit) || !val) return SOC_E_PARAM;
    std::lock_guard g(bus().lock);
    const I2cSlave* s = slave_for(saddr);
    if (!s) return SOC_E_TIMEOUT;
    std::uint8_t lo = 0, hi = 0;
    int rv = s->read(reg, &lo);
    if (rv >= 0) rv = s->read(std::uint8_t(reg + 1), &hi);
    if (rv < 0) return rv;
    *val = std::uint16_t(hi << 8 | lo);
    return SOC_E_NONE;
}

// Byte i comes from register reg + i modulo 256. With *len 4 and the third read failing, *len
// becomes 2 and the slave's code is returned; with nothing at the address it becomes 0.
int soc_i2c_block_read_with_len(int unit, i2c_saddr_t saddr, std::uint8_t reg,
                                std::uint32_t* len, std::uint8_t* data) {
    if (!unit_ok(unit) || !len || (!data && *len)) return SOC_E_PARAM;
    std::lock_guard g(bus().lock);
    const I2cSlave* s = slave_for(saddr);
    if (!s) {
        *len = 0;
        return SOC_E_TIMEOUT;
    }
    for (std::uint32_t i = 0; i < *len; ++i) {
        int rv = s->read(std::uint8_t(reg + i), &data[i]);
        if (rv < 0) {
            *len = i;
            return rv;
        }
    }
    return SOC_E_NONE;
}

// Stops at the first failed byte. Earlier bytes stay written, and the count written is not
// reported back.
int soc_i2c_block_write_with_len(int unit, i2c_saddr_t saddr, std::uint8_t reg,
                                 std::uint32_t len, const std::uint8_t* data) {
    if (!unit_ok(unit) || (!data && len)) return SOC_E_PARAM;
    std::lock_guard g(bus().lock);
    const I2cSlave* s = slave_for(saddr);
    if (!s) return SOC_E_TIMEOUT;
    for (std::uint32_t i = 0; i < len; ++i) {
        int rv = s->write(std::uint8_t(reg + i), data[i]);
        if (rv < 0) return rv;
    }
    return SOC_E_NONE;
}

// Attaches on first use. flags are ignored, and speed goes to attach, which ignores it as well.
// The result is the table row, usable as devno.
int bcm_esw_i2c_open(int unit, const char* devname, std::uint32_t, int speed) {
    if (!unit_ok(unit) || !devname) return SOC_E_PARAM;
    if (!soc_i2c_is_attached(unit)) {
        int rv = soc_i2c_attach(unit, 0, speed);
        if (rv < 0) return rv;
    }
    // Attached rows always have a name, because the probe skips unnamed rows, so strcmp never sees
    // null here.
    for (int i = 0; i < I2C_DEVICE_COUNT; ++i)
        if (attached_row(unit, i) && !std::strcmp(i2c_devices[i].devname, devname)) return i;
    return SOC_E_NOT_FOUND;
}

static i2c_driver_t* driver_of(int unit, int devno) {
    if (!attached_row(unit, devno)) return nullptr;
    return i2c_devices[devno].driver;
}

// SOC_E_PARAM covers both a row that is not attached and a driver without the hook.
int bcm_esw_i2c_ioctl(int unit, int devno, int opcode, void* data, int len) {
    i2c_driver_t* d = driver_of(unit, devno);
    if (!d || !d->ioctl) return SOC_E_PARAM;
    return d->ioctl(unit, devno, opcode, data, len);
}

int bcm_esw_i2c_read(int unit, int devno, std::uint32_t addr, std::uint8_t* data, std::uint32_t* len) {
    i2c_driver_t* d = driver_of(unit, devno);
    if (!d || !d->read) return SOC_E_PARAM;
    return d->read(unit, devno, std::uint16_t(addr), data, len);
}

int bcm_esw_i2c_write(int unit, int devno, std::uint32_t addr, std::uint8_t* data, std::uint32_t len) {
    i2c_driver_t* d = driver_of(unit, devno);
    if (!d || !d->write) return SOC_E_PARAM;
    return d->write(unit, devno, std::uint16_t(addr), data, len);
}
