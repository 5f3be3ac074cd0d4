// The service layer against olt-sim's chip: the lists made and device 0
// added (its defaults written), and the records the chip stores read back in
// wire order.
#pragma once

#include <initializer_list>

#include "chip/api_ids.h"
#include "olt/ess_init.h"
#include "olt_fixture.h"
#include "sim/records.h"

class EssTest : public OltTest {
protected:
    void SetUp() override {
        OltTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ess_vlan_init();
        ess_qos_init();
        ASSERT_EQ(ess_add_device(0), 0);
    }

    // The record the chip returns to a get of `api` with these key words.
    std::vector<std::uint8_t> stored(ChipApiId api, std::initializer_list<std::uint32_t> words) {
        std::vector<std::uint8_t> key(4 * words.size());
        std::size_t i = 0;
        for (std::uint32_t w : words) put_be32(&key[4 * i++], w);
        return sim_.with_chip([&](sim::Chip& c) {
            return c.store().handle(std::uint16_t(api), false, key, {}).record;
        });
    }
    // Puts a record for the gets of `api` with these key words.
    void store(ChipApiId api, std::initializer_list<std::uint32_t> words,
               std::vector<std::uint8_t> rec) {
        std::vector<std::uint8_t> key(4 * words.size());
        std::size_t i = 0;
        for (std::uint32_t w : words) put_be32(&key[4 * i++], w);
        sim_.with_chip([&](sim::Chip& c) {
            c.store().put(std::uint16_t(api), key, rec);
            return 0;
        });
    }
};

// Bytes [at, at + n) of a record.
inline std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& r, std::size_t at,
                                       std::size_t n) {
    return {r.begin() + long(at), r.begin() + long(at + n)};
}
using B = std::vector<std::uint8_t>;
