/*
 * Keeps the unit's information record and board model in memory, loaded at start-up from their
 * files under /mnt, and fills sysCfg with its defaults. Getters read the in-memory copies. The
 * text setters rebuild the record from the file, or from memory when there is no file, write the
 * whole record atomically, and only then replace the in-memory one. qelSysInit must run before the
 * getters, because it sets g_info, g_model and sysCfg. Temperature and the real-time clock go
 * through the board's I2C devices, and the web archive's last ten bytes give its version and build
 * date.
 */
#include "system/sysinfo.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "platform/switchsdk/i2c.h"
#include "osal/parse.h"
#include "system/board.h"
#include "system/receivers.h"
#include "system/syslog.h"

// qelSysInit resets this wholly. syslog.cpp reads consoleLog from it directly.
SysCfg sysCfg;
std::atomic<int> gIsReboot{0};

namespace {

constexpr const char* SYS_INFO_FILE = "/mnt/sysInfo.dat";
constexpr const char* SYS_MODEL_FILE = "/mnt/sysModel.dat";
constexpr const char* WEB_ARCHIVE = "/mnt/web.tar.bz2";
// Used when the model file is shorter than four bytes. It equals the first row's model code.
constexpr std::uint32_t MODEL_DEFAULT = 0x01070501;

// The record every getter reads. Its temperature and dateTime stay empty here and are filled only
// in the copies qelSysInfoGet hands out.
SysInfoRecord g_info;
std::atomic<std::uint32_t> g_model{MODEL_DEFAULT};

struct ModelRow {
    std::uint32_t model, chassis, ponType;
};
// Maps each model code to its chassis and PON type codes. qelSysModelSet writes only these three
// rows' codes.
constexpr ModelRow MODELS[] = {
    {0x01070501, 0x01070401, 0x01070601},
    {0x01070B01, 0x01070A01, 0x01070C01},
    {0x01070E01, 0x01070D01, 0x01070E01},
};
// Returned for a model code that no row holds. Its chassis and PON type codes equal the second
// row's.
constexpr ModelRow MODEL_UNKNOWN = {0, 0x01070A01, 0x01070C01};

const ModelRow& model_row(std::uint32_t code) {
    for (auto& r : MODELS)
        if (r.model == code) return r;
    return MODEL_UNKNOWN;
}

// Lengths outside this set still decode, zero-filled past their end, but they are logged, and at
// start-up they also reset the MAC prefix and the hardware and serial texts.
bool valid_info_length(std::size_t n) { return n == 76 || n == 89 || n == 105 || n == SYS_INFO_SIZE; }

// Reads at most `max` bytes of a unit file; -1 when it cannot be opened.
long read_unit_file(const char* unit_path, std::uint8_t* buf, std::size_t max) {
    int fd = ::open(host_path(unit_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t got = 0;
    // Loops because read may return fewer bytes than asked. It stops at end of file or on an error
    // and returns what it got, so a short file gives a count below max.
    while (got < max) {
        ssize_t n = ::read(fd, buf + got, max - got);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    return long(got);
}

template <std::size_t N>
void set_text(char (&field)[N], const char* text) {
    // Zeroes the whole field first, so no stale bytes follow the text in the file form. Copying
    // N-1 keeps the last byte NUL: a 32-byte field takes at most 31 characters.
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// Copies at most min(length, max) characters of a text that need not be
// NUL-terminated within `length`.
template <std::size_t N>
void set_text_n(char (&field)[N], const char* text, std::size_t length, std::size_t max) {
    // The cut is the smallest of the caller's length, max and N-1, and strnlen stops earlier at an
    // embedded NUL. For example, a 300-character description with max 255 stores 255 characters in
    // its 256-byte field.
    std::size_t n = strnlen(text, std::min({length, max, N - 1}));
    std::memset(field, 0, N);
    std::memcpy(field, text, n);
}

template <std::size_t N>
void get_text(const char (&field)[N], char* buf, std::size_t size) {
    if (!buf || !size) return;
    // Copies at most size-1 characters, so the caller's buffer always ends in NUL. A size of 1
    // yields an empty string.
    std::size_t n = std::min(strnlen(field, N), size - 1);
    std::memcpy(buf, field, n);
    buf[n] = '\0';
}

void local_time_text(char* out, std::size_t size) {
    std::time_t now = host_time();
    std::tm tm{};
    if (!localtime_r(&now, &tm)) {
        std::snprintf(out, size, "Unknown");
        return;
    }
    // tm_year counts from 1900 and tm_mon from 0. The year is padded to four digits and the other
    // parts to two.
    std::snprintf(out, size, "%4d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void console(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Replaces a unit file; on failure says whether it could not be opened
// (its folder cannot take a file) or not written.
bool write_config_file(const char* unit_path, const std::uint8_t* data, std::size_t len) {
    std::string file = host_path(unit_path);
    if (host_write_file_atomic(file, std::string_view(reinterpret_cast<const char*>(data), len), 0644))
        return true;
    // The folder is the path up to its last '/'. Without write access to it, the failure is
    // reported as an open failure; otherwise it is reported as a write failure.
    std::string dir = file.substr(0, file.rfind('/'));
    console(::access(dir.c_str(), W_OK) != 0 ? "Can't Open the Configuration file, error...\r"
                                              : "Write the Configuration file error...\r");
    return false;
}

// The file's record, zero where the file has nothing; false when there is
// no file to read.
bool info_file_read(SysInfoRecord& rec) {
    // Cleared first, so a missing file leaves the caller an all-zero record.
    rec = SysInfoRecord{};
    std::uint8_t buf[SYS_INFO_SIZE];
    long n = read_unit_file(SYS_INFO_FILE, buf, sizeof buf);
    if (n < 0) return false;
    sysInfoDecode(buf, std::size_t(n), rec);
    // A file of unexpected length is still used, only logged at level 2.
    if (!valid_info_length(std::size_t(n)))
        qelSyslog(2, "[%s:%d]wrong sys info %ld-%zu\r\n", "qelSysInfoGetFromFlash", 156, n, SYS_INFO_SIZE);
    return true;
}

// Writes a system information record to the file; true when written.
bool write_info_file(const SysInfoRecord& rec) {
    std::uint8_t bytes[SYS_INFO_SIZE];
    sysInfoEncode(rec, bytes);
    return write_config_file(SYS_INFO_FILE, bytes, sizeof bytes);
}

// The setters of one text field: the file's record gets the new text, then
// the whole record is written and, on success, replaces the in-memory one.
template <std::size_t N>
int set_info_text(char (SysInfoRecord::*field)[N], const char* text, std::size_t length,
                  std::size_t max) {
    // A null text changes nothing and returns 1.
    if (!text) return 1;
    // Without a file the record in memory is the unit's: its MAC and
    // versions go into the new file, not zeros.
    SysInfoRecord copy;
    if (!info_file_read(copy)) copy = g_info;
    // g_info takes the text before the write, so it keeps the new text even when the write fails.
    // On success it becomes the file's copy, including any other field where the file differs from
    // memory.
    set_text_n(g_info.*field, text, length, max);
    set_text_n(copy.*field, text, length, max);
    if (!write_info_file(copy)) return 1;
    g_info = copy;
    console("OK!\r");
    return 0;
}

} // namespace

// Writes the fields in declaration order with no padding, giving the SYS_INFO_SIZE bytes that the
// header's static_assert ties to sizeof.
void sysInfoEncode(const SysInfoRecord& r, std::uint8_t out[SYS_INFO_SIZE]) {
    ByteWriter w(std::span<std::uint8_t>(out, SYS_INFO_SIZE));
    w.bytes(r.mac, sizeof r.mac);
    w.bytes(r.hwVersion, sizeof r.hwVersion);
    w.bytes(r.serial, sizeof r.serial);
    w.bytes(r.temperature, sizeof r.temperature);
    w.bytes(r.dateTime, sizeof r.dateTime);
    w.bytes(r.reserved, sizeof r.reserved);
    w.bytes(r.swVersion, sizeof r.swVersion);
    w.bytes(r.description, sizeof r.description);
    w.bytes(r.location, sizeof r.location);
    w.bytes(r.contact, sizeof r.contact);
}

void sysInfoDecode(const std::uint8_t* in, std::size_t len, SysInfoRecord& r) {
    // A zeroed full-size buffer means a shorter input fills from offset 0 and its missing tail
    // reads as zero. A longer input is cut at SYS_INFO_SIZE.
    std::uint8_t full[SYS_INFO_SIZE] = {};
    std::memcpy(full, in, std::min(len, SYS_INFO_SIZE));
    ByteReader rd(std::span<const std::uint8_t>(full, SYS_INFO_SIZE));
    rd.bytes(r.mac, sizeof r.mac);
    rd.bytes(r.hwVersion, sizeof r.hwVersion);
    rd.bytes(r.serial, sizeof r.serial);
    rd.bytes(r.temperature, sizeof r.temperature);
    rd.bytes(r.dateTime, sizeof r.dateTime);
    rd.bytes(r.reserved, sizeof r.reserved);
    rd.bytes(r.swVersion, sizeof r.swVersion);
    rd.bytes(r.description, sizeof r.description);
    rd.bytes(r.location, sizeof r.location);
    rd.bytes(r.contact, sizeof r.contact);
    // Every text ends within its field.
    r.hwVersion[sizeof r.hwVersion - 1] = r.serial[sizeof r.serial - 1] = '\0';
    r.temperature[sizeof r.temperature - 1] = r.dateTime[sizeof r.dateTime - 1] = '\0';
    r.swVersion[sizeof r.swVersion - 1] = r.description[sizeof r.description - 1] = '\0';
    r.location[sizeof r.location - 1] = r.contact[sizeof r.contact - 1] = '\0';
}

// ---- start-up ----

static void qelSysInfoInit() {
    g_info = SysInfoRecord{};
    std::uint8_t buf[SYS_INFO_SIZE];
    long n = read_unit_file(SYS_INFO_FILE, buf, sizeof buf);
    // Without the file, the MAC gets the prefix followed by zeros, the texts get '-' and the
    // default version. Description, location and contact stay empty, because this return comes
    // before their defaults.
    if (n < 0) {
        std::memcpy(g_info.mac, SYS_MAC_PREFIX, 3);
        set_text(g_info.hwVersion, "-");
        set_text(g_info.serial, "-");
        set_text(g_info.swVersion, SYS_DEFAULT_VERSION);
        return;
    }
    sysInfoDecode(buf, std::size_t(n), g_info);
    // An odd-length file keeps its decoded texts. Only the first three MAC bytes take the prefix;
    // the last three keep the decoded bytes.
    if (!valid_info_length(std::size_t(n))) {
        std::printf("[%s:%d]info %ld-%zu\r\n", "qelSysInfoInit", 49, n, SYS_INFO_SIZE);
        std::fflush(stdout);
        std::memcpy(g_info.mac, SYS_MAC_PREFIX, 3);
        set_text(g_info.hwVersion, "-");
        set_text(g_info.serial, "-");
    }
    // Without a description the texts take their defaults; a location or a
    // contact the file holds stays.
    if (!g_info.description[0]) {
        set_text(g_info.description, " GEPON OLT");
        if (!g_info.location[0]) set_text(g_info.location, " ");
        if (!g_info.contact[0]) set_text(g_info.contact, " ");
    }
    if (!g_info.swVersion[0]) set_text(g_info.swVersion, SYS_DEFAULT_VERSION);
}

// Packs a dotted quad with the most significant byte first, as sysCfg keeps IPv4. A text without
// four parts, or with any part above 255, gives 0.
static std::uint32_t ip_of(const char* text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
        return 0;
    return (a << 24) | (b << 16) | (c << 8) | d;
}

void qelSysInit() {
    qelSysInfoInit();
    qelSysModelInit();

    // sysCfg is zeroed only after the record and model load. Any field not set below stays 0, such
    // as consoleLog and mgmtAclEnable.
    sysCfg = SysCfg{};
    set_text(sysCfg.hostname, "epon");
    // The administrator's name and password come from the factory settings, with built-in
    // fallbacks. Slot 0 gets level 3, administrator.
    std::string user = host_factory_get(FACTORY_ADMIN_USER, "admin");
    std::string password = host_factory_get(FACTORY_ADMIN_PASSWORD, "vetch");
    set_text(sysCfg.users[0].name, user.c_str());
    set_text(sysCfg.users[0].password, password.c_str());
    sysCfg.users[0].level = 3;

    // The user-lock receiver runs after slot 0 is filled, and only when it is set.
    if (system_receivers.user_lock_init) system_receivers.user_lock_init();

    sysCfg.ntpEnable = 0;
    // High nibble 1 means east and low nibble 8 means 8 hours, following the field's layout.
    sysCfg.timeZone = 0x18;
    sysCfg.timeZoneMin = 0;
    sysCfg.mtu = 1500;
    sysCfg.ntpServer = ip_of("162.159.200.1");
    sysCfg.autoBackupType = 3;
    sysCfg.ntpInterval = 600;
    sysCfg.autoBackupServer = ip_of("192.168.1.100");
    sysCfg.cliTimeout = 10;
    sysCfg.auxEnable = 1;
    sysCfg.autoBackupEnable = 0;
    sysCfg.autoBackupInterval = 1;
}

// Returns -1 and keeps the current model when the file cannot be opened. A file under four bytes
// gives MODEL_DEFAULT; otherwise the first four bytes are read big-endian.
int qelSysModelInit() {
    std::uint8_t b[4];
    long n = read_unit_file(SYS_MODEL_FILE, b, sizeof b);
    if (n < 0) return -1;
    g_model = n < 4 ? MODEL_DEFAULT : get_be32(b);
    return 0;
}

// ---- system information record ----

void qelSysInfoGetFromFlash(SysInfoRecord* rec) {
    // Reads the file, not memory. Without a file the caller gets an all-zero record.
    if (rec) info_file_read(*rec);
}

// Writes the caller's record as it is. Memory changes only after the write succeeds, and passing
// g_info itself skips the self-copy.
void qelSysInfoSet(SysInfoRecord* rec) {
    if (!rec) return;
    if (!write_info_file(*rec)) return;
    if (rec != &g_info) g_info = *rec;
    console("OK!\r");
}

void qelSysInfoGet(SysInfoRecord* rec) {
    if (!rec) return;
    *rec = g_info;
    // The copy gets live values: the board temperature to one decimal with a 'C' suffix, and the
    // current local time.
    float t = 0;
    // "Unsupported" does not fit the 10-byte field: it is cut to 9 characters.
    if (qelSysTempGet(&t) == 0)
        std::snprintf(rec->temperature, sizeof rec->temperature, "%3.1fC", double(t));
    else
        std::snprintf(rec->temperature, sizeof rec->temperature, "%.9s", "Unsupported");
    local_time_text(rec->dateTime, sizeof rec->dateTime);
}

void qelSysMacGet(std::uint8_t* mac) {
    if (mac) std::memcpy(mac, g_info.mac, sizeof g_info.mac);
}

void qelSysDescGet(char* buf, std::size_t size) { get_text(g_info.description, buf, size); }
void qelSysLocationGet(char* buf, std::size_t size) { get_text(g_info.location, buf, size); }
void qelSysContactGet(char* buf, std::size_t size) { get_text(g_info.contact, buf, size); }

int qelSysDescSet(const char* text, std::size_t length) {
    return set_info_text(&SysInfoRecord::description, text, length, 255);
}
int qelSysLocationSet(const char* text, std::size_t length) {
    // Each max is one less than its field's size: location's 512-byte field takes 511 characters.
    return set_info_text(&SysInfoRecord::location, text, length, 511);
}
int qelSysContactSet(const char* text, std::size_t length) {
    return set_info_text(&SysInfoRecord::contact, text, length, 255);
}
int qelSysVersionSet(const char* text, std::size_t length) {
    return set_info_text(&SysInfoRecord::swVersion, text, length, 255);
}

const char* qelSysVersionGet() {
    // An empty version is refilled with the default and logged at level 6. Every call then logs at
    // level 7 with the description's first byte in hex.
    if (!g_info.swVersion[0]) {
        qelSyslog(6, "[%s:%d]version %#x %s\r\n", "qelSysVersionGet", 257,
                  unsigned(std::uint8_t(g_info.description[0])), g_info.description);
        set_text(g_info.swVersion, SYS_DEFAULT_VERSION);
    }
    qelSyslog(7, "[%s:%d]version %#x %s\r\n", "qelSysVersionGet", 261,
              unsigned(std::uint8_t(g_info.description[0])), g_info.description);
    return g_info.swVersion;
}

// ---- system configuration ----

void qelSysHostnameGet(char* buf, std::size_t size) { get_text(sysCfg.hostname, buf, size); }

bool qelSysHostnameValid(const char* text, std::size_t length) {
    if (!text) return false;
    // Only the first 31 characters are checked, the same cut qelSysHostnameSet makes. A length of
    // zero fails.
    const std::size_t n = std::min<std::size_t>(length, 31);
    if (n == 0) return false;
    return std::all_of(text, text + n, [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '_' || c == '.';
    });
}

void qelSysHostnameSet(const char* text, std::size_t length) {
    if (!text) return;
    // Stores without checking the characters; qelSysTextSet runs the check first. The hostname
    // receiver is told afterwards, when one is set.
    set_text_n(sysCfg.hostname, text, length, 31);
    if (system_receivers.hostname_changed) system_receivers.hostname_changed();
}

// ---- the identity's rules ----

RuleResult qelSysTextCheck(const SettingRule& rule, std::string_view text) {
    // Rules are told apart by address, so only the header's constants match. A copied SettingRule
    // falls through to the general text check.
    if (&rule == &kSysHostnameRule)
        return rule.takes(long(text.size())) && qelSysHostnameValid(text.data(), text.size())
                   ? kRuleTaken
                   : rule_range("Error: Bad hostname.");
    return rule.takes(long(text.size())) && qelCfgTextValid(text) ? kRuleTaken
                                                                  : rule_range("Bad value...");
}

RuleResult qelSysTextSet(const SettingRule& rule, std::string_view text) {
    if (RuleResult r = qelSysTextCheck(rule, text); !r.taken()) return r;
    if (&rule == &kSysHostnameRule) {
        qelSysHostnameSet(text.data(), text.size());
        return kRuleTaken;
    }
    int (*set)(const char*, std::size_t) = &rule == &kSysDescRule       ? qelSysDescSet
                                           : &rule == &kSysLocationRule ? qelSysLocationSet
                                           : &rule == &kSysContactRule  ? qelSysContactSet
                                                                        : nullptr;
    // Any rule other than the four text rules gets a range answer with no message.
    if (!set) return rule_range(nullptr);
    // The file's failure is on the console already; the text stays in memory.
    return set(text.data(), text.size()) ? rule_failed(nullptr) : kRuleTaken;
}

// ---- model ----

void qelSysModelSet(int model) {
    // 0 and 1 pick the first two rows. Every other value picks the third.
    std::uint32_t code = model == 0 ? MODELS[0].model : model == 1 ? MODELS[1].model : MODELS[2].model;
    std::uint8_t b[4];
    // Stored big-endian so qelSysModelInit reads it back with get_be32. Memory changes only after
    // the file is written.
    put_be32(b, code);
    if (!write_config_file(SYS_MODEL_FILE, b, sizeof b)) return;
    g_model = code;
    console("OK!\r");
}

std::uint32_t qelSysModelGet() { return g_model; }
// Chassis and PON type follow the model through model_row. An unlisted model gives MODEL_UNKNOWN's
// codes.
std::uint32_t qelSysChassicGet() { return model_row(g_model).chassis; }
std::uint32_t qelSysPonTypeGet() { return model_row(g_model).ponType; }

// ---- alarms ----

int qelSysMajAlarmGet() { return 0; }
int qelSysCriAlarmGet() { return 0; }
void qelSysAlarmDescGet(char* buf, std::size_t size) {
    if (buf && size) std::snprintf(buf, size, "%s", "no alarm now!");
}

// ---- temperature, clock, web content ----

int qelSysTempGet(float* result) {
    if (!result) {
        qelSyslog(6, "[%d:%d]\tInvalid parameter!\n", 0, __LINE__);
        return 1;
    }
    int dev = board_i2c_open("temp2");
    if (dev < 0) {
        qelSyslog(6, "Open %s failed!\n", "temp2");
        return 1;
    }
    // The read fills five 32-bit words, and the third one, divided by 10, is the result: 456 gives
    // 45.6.
    std::int32_t rec[5] = {};
    if (bcm_esw_i2c_ioctl(0, dev, 1, rec, sizeof rec) < 0) {
        qelSyslog(6, "Read %s temperature failed!\n", "temp2");
        return 1;
    }
    *result = float(rec[2]) / 10.0f;
    return 0;
}

// Always returns 0, even when nothing is written.
int qelSysLocalTimeStrGet(char* buf, std::size_t size) {
    if (buf && size) local_time_text(buf, size);
    return 0;
}

int qelSysRtcCfg(int year, int month, int day, int hour, int minute, int second) {
    int dev = board_i2c_open("DS1339");
    if (dev < 0) {
        qelSyslog(6, "Open %s failed!\n", "DS1339");
        return 1;
    }
    // The values go to the device as given. Range checks happen in qelSysDateCfg before it calls
    // here.
    RtcTime rtc{year, month, day, hour, minute, second};
    if (bcm_esw_i2c_ioctl(0, dev, DS1339_OP_SET, &rtc, sizeof rtc) < 0) {
        qelSyslog(6, "Modify RTC failed!\n");
        return 1;
    }
    qelSyslog(7, "Modify RTC successful!\n");
    return 0;
}

bool qelSysDateValid(int year, int month, int day, int hour, int minute, int second) {
    // February is taken as 29 days, then capped at 28 in a non-leap year. year % 4 alone is enough
    // here because 2000, the only century year in range, is a leap year.
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
    bool leap = year % 4 == 0;
    if (day > days[month - 1] || (month == 2 && !leap && day > 28)) return false;
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

int qelSysClockSet(int year, int month, int day, int hour, int minute, int second) {
    // The RTC result does not change the return value. mktime reads the fields as local time, with
    // tm_isdst -1 leaving daylight time to the library, and a -1 from it returns before the system
    // clock is set.
    qelSysRtcCfg(year, month, day, hour, minute, second);
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1)) return -1;
    return host_clock_set(t);
}

// Parses exactly "%u.%u.%u-%u:%u:%u" with plain decimal digits.
static bool parse_date_text(const char* text, int v[6]) {
    static constexpr char seps[] = {'.', '.', '-', ':', ':', '\0'};
    const char* p = text;
    const char* end = text + std::strlen(text);
    for (int i = 0; i < 6; ++i) {
        // Each field must start with a digit, so signs and spaces fail. from_chars fails on values
        // that overflow int, the separators must follow in order, and nothing may trail the
        // seconds. One-digit fields pass.
        if (p == end || *p < '0' || *p > '9') return false;
        auto r = std::from_chars(p, end, v[i]);
        if (r.ec != std::errc{}) return false;
        p = r.ptr;
        if (i < 5 ? (p == end || *p != seps[i]) : p != end) return false;
        if (i < 5) ++p;
    }
    return true;
}

int qelSysDateCfg(const char* text) {
    if (!text) {
        qelSyslog(6, "[%s:%d]\tInvalid parameter!\n", "qelSysDateCfg", 350);
        return -1;
    }
    int v[6];
    if (!parse_date_text(text, v) || !qelSysDateValid(v[0], v[1], v[2], v[3], v[4], v[5])) {
        qelSyslog(6, "Recognized TIME formats:\r\n");
        qelSyslog(6, "\tYYYY.MM.DD-hh:mm:ss\r\n");
        return -1;
    }
    return qelSysClockSet(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// The archive's last ten bytes are four version bytes followed by six build-date bytes. A missing
// archive returns 1 without a log; a file under ten bytes or a short read logs and returns 1.
// Either output pointer may be null.
int qelWebServerInfoGet(std::uint8_t version[4], std::uint8_t buildDate[6]) {
    std::string path = host_path(WEB_ARCHIVE);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qelSyslog(7, "(%s)Open WebServer file fail.\r\n", "qelWebServerInfoGet");
        return 1;
    }
    std::uint8_t tail[10];
    bool ok = st.st_size >= 10 && ::pread(fd, tail, sizeof tail, st.st_size - 10) == 10;
    ::close(fd);
    if (!ok) {
        qelSyslog(7, "(%s)Read WebServer file fail.\r\n.", "qelWebServerInfoGet");
        return 1;
    }
    if (version) std::memcpy(version, tail, 4);
    if (buildDate) std::memcpy(buildDate, tail + 4, 6);
    return 0;
}
