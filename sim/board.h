// What the chip reads of its board and its own firmware: the optical module
// of each PON port (its identification page at I2C address 0x50, or an
// empty cage that reads 0xFF) with the optical power monitor's measurement,
// and the firmware's version word in the persistent management record. Kept
// across chip reboots and put back into the record store after each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/records.h"

namespace sim {

constexpr std::size_t kOpticsPageLen = 255;
constexpr std::size_t kOpmStatusLen = 56;

struct PonOptics {
    std::optional<Bytes> page;  // none: no module fitted
    Bytes status;               // the monitor's status record
};

struct ChipBoard {
    std::uint32_t firmware = 0x0402073A;  // 4.2.7.58
    std::array<PonOptics, 4> pon;

    ChipBoard();
    // Stores the records the chip answers from.
    void seed(RecordStore& store) const;
};

// A module's page with the identification texts, space-padded in their
// fields (16, 16, 4 and 16 characters); none when one does not fit.
std::optional<Bytes> optics_page(std::string_view vendor, std::string_view part,
                                 std::string_view revision, std::string_view serial);
// The monitor's status record of a measurement: degrees C, V, mA, dBm, dBm;
// none when a value is out of the record's reach.
std::optional<Bytes> optics_status(double temperature, double voltage, double bias,
                                   double tx_dbm, double rx_dbm);
// "A.B.C.D" as a version word, A in its most significant byte.
bool parse_version(std::string_view text, std::uint32_t& out);

}  // namespace sim
