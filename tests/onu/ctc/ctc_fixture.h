// ONU operations against olt-sim's ONUs in this process: ONU 1-1-1 (slot 0,
// PON 0, ONU id 0) online on LLID 1 with a CTC version of the test's choice,
// the bytes it received, its variables and the log lines.
#pragma once

#include <string>
#include <vector>

#include "onu/core/oam_fixture.h"
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"

using Bytes = std::vector<std::uint8_t>;

class CtcTest : public OamTest {
protected:
    static constexpr std::uint8_t kLlid = 1;

    void put_online(std::uint8_t ctc) { online(0, 0, kLlid, ctc); }
    sim::Onu& sim_onu() {
        return *sim_.with_chip([](sim::Chip& c) { return c.onus().find(0, kLlid); });
    }
    // Requests the ONU got, and the last frame as the host sent it (the
    // length the host gave, without the chip's padding).
    std::uint64_t requests() {
        return sim_.with_chip([](sim::Chip& c) { return c.onus().find(0, kLlid)->requests; });
    }
    Bytes last_frame() {
        return sim_.with_chip([](sim::Chip& c) {
            const auto& r = c.onus().find(0, kLlid)->received;
            return r.empty() ? Bytes{} : r.back();
        });
    }
    // The value the ONU holds for a CTC variable of OAM port `inst`.
    std::string onu_var(int branch, int leaf, int inst) {
        return cmd("onu get 0 1 " + std::to_string(branch) + " " + std::to_string(leaf) + " " +
                   std::to_string(inst));
    }
    std::string fault(const std::string& what) { return cmd("onu fault 0 1 " + what); }
    OnuUniCache& uni_cache(int uni) { return onuCfg[0][0].cache->uni[uni]; }
};

// The head of every request to ONU 1-1-1: slow-protocol multicast, PON 1's
// MAC, 88 09 03 00 50 FE, OUI 11 11 11 and the opcode.
inline Bytes request_head(std::uint8_t opcode) {
    return {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x5E, 0x10, 0xFF,
            0xFF, 0x88, 0x09, 0x03, 0x00, 0x50, 0xFE, 0x11, 0x11, 0x11, opcode};
}
