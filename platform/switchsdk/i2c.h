// The switch SDK's I2C layer: device table, probe and attach, driver
// dispatch and the byte, word and block transfers of the bus.
#pragma once

#include <cstdint>

using i2c_saddr_t = std::uint8_t;

// Driver record of a device table row.
struct i2c_driver_t {
    std::uint8_t flags;        // 0x01 attached, 0x10 probed
    int devno;                 // row index, written by the probe
    int id;                    // driver id
    int (*read)(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t* len);
    int (*write)(int unit, int devno, std::uint16_t addr, std::uint8_t* data, std::uint32_t len);
    int (*ioctl)(int unit, int devno, int opcode, void* data, int len);
    int (*init)(int unit, int devno, void* data, int len);
};

// A row of the device table.
struct i2c_device_t {
    const char* devname;
    i2c_saddr_t saddr;
    i2c_driver_t* driver;
    void* testdata;
    int testlen;
    std::uint32_t tbyte;       // bytes moved
    std::uint32_t rbyte;
    const char* desc;
};

constexpr int I2C_DEVICE_COUNT = 48;
constexpr std::uint8_t DEVFLAG_RSVD = 0x01;
constexpr std::uint8_t DEVFLAG_PROBED = 0x10;
constexpr int I2C_LM75_ID = 3;

extern i2c_device_t i2c_devices[I2C_DEVICE_COUNT];

// Enters the driver of the device table's row `devname` (the board's clock,
// CPLD and module pages are the board's own drivers). 0, or SOC_E_NOT_FOUND.
int soc_i2c_driver_register(const char* devname, i2c_driver_t* driver);

int soc_i2c_attach(int unit, std::uint32_t flags, int speed);
int soc_i2c_is_attached(int unit);
int soc_i2c_probe(int unit);
int soc_i2c_detach(int unit);
int soc_i2c_device_count();
int soc_i2c_devtype(int unit, int devno);
const char* soc_i2c_devname(int unit, int devno);
i2c_saddr_t soc_i2c_addr(int unit, int devno);
int soc_i2c_devdesc_set(int unit, int devno, const char* desc);
const char* soc_i2c_devdesc_get(int unit, int devno);

// 0 when a start condition to the address is acknowledged, negative otherwise.
int soc_i2c_device_present(int unit, i2c_saddr_t saddr);
int soc_i2c_read_byte_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint8_t* val);
int soc_i2c_write_byte_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint8_t val);
// Sends the word's less significant byte first.
int soc_i2c_write_word_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint16_t val);
int soc_i2c_read_word_data(int unit, i2c_saddr_t saddr, std::uint8_t reg, std::uint16_t* val);
// Block read from `reg`; on a failed byte `len` holds the bytes read.
int soc_i2c_block_read_with_len(int unit, i2c_saddr_t saddr, std::uint8_t reg,
                                std::uint32_t* len, std::uint8_t* data);
int soc_i2c_block_write_with_len(int unit, i2c_saddr_t saddr, std::uint8_t reg,
                                 std::uint32_t len, const std::uint8_t* data);

// Device access by name: the device number, or a negative code (-7 when no
// attached device has the name).
int bcm_esw_i2c_open(int unit, const char* devname, std::uint32_t flags, int speed);
int bcm_esw_i2c_ioctl(int unit, int devno, int opcode, void* data, int len);
int bcm_esw_i2c_read(int unit, int devno, std::uint32_t addr, std::uint8_t* data, std::uint32_t* len);
int bcm_esw_i2c_write(int unit, int devno, std::uint32_t addr, std::uint8_t* data, std::uint32_t len);

// The bus below the layer: a slave model answers at its address.
struct I2cSlave {
    bool (*present)();
    int (*read)(std::uint8_t reg, std::uint8_t* val);
    int (*write)(std::uint8_t reg, std::uint8_t val);
};
void soc_i2c_bus_slave_set(i2c_saddr_t saddr, const I2cSlave* slave);
// Makes every transfer to an address fail (nothing acknowledged).
void soc_i2c_bus_fail_set(i2c_saddr_t saddr, bool fail);
