// The chip bridge of the PON's device: MAC move, learning and aging, the
// flush of its forwarding database, and the OLT file's bridge section.
#include <cstdio>

#include "cli/engine/cli_engine.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/common.h"
#include "olt/olt_apply.h"
#include "olt/olt_db.h"
#include "onu/core/oam_record.h"

namespace {

constexpr std::uint32_t kAgingDefault = 300;  // s

enum class Field { Move, Learning, Aging };

int bridge_set(CliSession* session, Field field, std::uint32_t value, int given) {
    const CliPos pos = qelCliPosGet(session);
    if (!qelCliPonPosValid(pos.slot, pos.pon)) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    const auto slot = std::uint8_t(pos.slot - 1), pon = std::uint8_t(pos.pon - 1);
    OltBridgeCfg cfg{};
    qelOltDBBridgeGet(slot, pon, &cfg);
    if (!given) {
        switch (field) {
        case Field::Move:
            return qelCliMsgPrint(session, " MAC move     : %s.\r\n", qelCliAdminText(cfg.macMove == 1));
        case Field::Learning:
            return qelCliMsgPrint(session, " MAC learning : %s.\r\n",
                                  qelCliAdminText(cfg.macLearning == 1));
        case Field::Aging:
            return qelCliMsgPrint(session, " Aging time   : %u(s) \r\n", cfg.agingTime);
        }
    }
    switch (field) {
    case Field::Move: cfg.macMove = std::uint8_t(value); break;
    case Field::Learning: cfg.macLearning = std::uint8_t(value); break;
    case Field::Aging: cfg.agingTime = value; break;
    }
    const int rc = qelOltBridgeApply(slot, pon, &cfg);
    return qelCliMsgPrint(session, "Set slot %d olt %d bridge cfg %s! \r\n", pos.slot, pos.pon,
                          qelCliOutcome(rc));
}

}  // namespace

int qelCliOltBridgeMacMoveSet(CliSession* session, int value, int given) {
    return bridge_set(session, Field::Move, std::uint32_t(value), given);
}

int qelCliOltBridgeMacLearningSet(CliSession* session, int value, int given) {
    return bridge_set(session, Field::Learning, std::uint32_t(value), given);
}

int qelCliOltBridgeAgingTimeSet(CliSession* session, std::uint32_t seconds, int given) {
    return bridge_set(session, Field::Aging, seconds, given);
}

int qelCliOltBridgeFdbFlush(CliSession* session) {
    const CliPos pos = qelCliPosGet(session);
    if (!qelCliPonPosValid(pos.slot, pos.pon)) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    const int rc = qelOltMacTableFlush(std::uint8_t(pos.slot - 1), std::uint8_t(pos.pon - 1));
    return qelCliMsgPrint(session, "Flush slot %d olt %d mac address table %s!\r\n", pos.slot,
                          pos.pon, qelCliOutcome(rc));
}

int qelCliOltBridgeCfgGet(CliSession* session, int slot, int pon) {
    if (!qelCliPonPosValid(slot, pon)) {
        CLI_EXT_WriteStrLine(session, ONU_RSP_STRING[ONU_RSP_BAD_VALUE]);
        return CLI_ERR_SILENT;
    }
    OltBridgeCfg cfg{};
    qelOltDBBridgeGet(std::uint8_t(slot - 1), std::uint8_t(pon - 1), &cfg);
    return qelCliMsgPrint(session,
                          "================= SLOT %d OLT %d BRIDGE CFG ================== \r\n"
                          " MAC move     : %s \r\n MAC learning : %s \r\n Aging time   : %u(s) \r\n",
                          slot, pon, qelCliAdminText(cfg.macMove == 1),
                          qelCliAdminText(cfg.macLearning == 1), cfg.agingTime);
}

int qelCliOltBridgeSave(std::FILE* file, int slot, int pon) {
    if (!file) return 1;
    if (!qelCliPonPosValid(slot, pon)) return 0;
    OltBridgeCfg cfg{};
    if (qelOltDBBridgeGet(std::uint8_t(slot - 1), std::uint8_t(pon - 1), &cfg) != 0) return 0;
    if (cfg.agingTime != kAgingDefault)
        std::fprintf(file, "mac-address-table aging-time %u \r\n", cfg.agingTime);
    if (cfg.macLearning != 1) std::fprintf(file, "mac-address-table learning %s \r\n", "disable");
    if (cfg.macMove != 1) std::fprintf(file, "mac-address-table move %s \r\n", "disable");
    return 0;
}
