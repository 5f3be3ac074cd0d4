// Model fix-ups of registering ONUs over the model table.
#include <gtest/gtest.h>

#include <cstring>

#include "onu/core/admit.h"
#include "onu/core/model.h"

namespace {

// Each case writes a 4-byte id and port counts into OnuCapInfo and checks the id
// qelOnuModelReConfig leaves. A known id, or one inside a range, stays; its reversal is turned
// back. An unknown id is renamed by the GE or FE count rules. With no rule matching, the unknown
// id is reversed in place, so ABCD with 2 of every port becomes DCBA.
TEST(ModelReConfig, KnownReversedAndByPortCounts) {
    struct Case {
        const char* what;
        const char* id;
        std::uint8_t ge, fe, pots, catv;
        const char* want;
    };
    const Case cases[] = {
        {"known id passes", "QEL2", 9, 9, 9, 9, "QEL2"},
        {"reversed known id", "2LEQ", 0, 0, 0, 0, "QEL2"},
        {"id in a range", "Q245", 0, 0, 0, 0, "Q245"},
        {"range id reversed", "542Q", 0, 0, 0, 0, "Q245"},
        {"unknown, 1 GE", "ABCD", 1, 0, 0, 0, "QEL1"},
        {"unknown, 4 GE 2 POTS", "ABCD", 4, 0, 2, 1, "QEL4"},
        // 4 FE and no GE: only the FE rule holds.
        {"unknown, 4 FE", "ABCD", 0, 4, 0, 0, "QFE4"},
        {"unknown, no rule: reversed", "ABCD", 2, 2, 2, 2, "DCBA"},
    };
    for (const Case& c : cases) {
        OnuCapInfo info{};
        std::memcpy(info.modelId, c.id, 4);
        info.geNum = c.ge;
        info.feNum = c.fe;
        info.potsNum = c.pots;
        info.catvNum = c.catv;
        qelOnuModelReConfig(&info);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(info.modelId), 4), c.want) << c.what;
    }
    qelOnuModelReConfig(nullptr);  // ignored
}

// onu_model_find takes the id packed as a 32-bit number and returns null when the table has no
// entry for it.
TEST(ModelTable, UniNumberingComesFromTheModel) {
    EXPECT_EQ(onu_model_find(0x51454C32u)->uni, UniNumbering::Offset);      // QEL2
    EXPECT_EQ(onu_model_find(0x51454C38u)->uni, UniNumbering::HalvesSwapped);  // QEL8
    EXPECT_EQ(onu_model_find(0x41424344u), nullptr);
}

}  // namespace
