// A fresh unit root with /broadcom and the system log, and container builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chip/mif.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"
#include "support/unit_root.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

// A container of `body` bytes of body (a counting pattern).
inline std::string mif_bytes(std::uint32_t body, std::uint32_t magic = MIF_MAGIC) {
    std::string c(MIF_HDR_LEN + body, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(c.data());
    put_be32(p, magic);
    put_be32(p + 16, body);  // firmware length, as the simulated chip reads it
    put_be32(p + MIF_BODY_LEN_OFF, body);
    put_be32(p + MIF_CHECK_OFF, ~body);
    for (std::uint32_t i = 0; i < body; ++i) p[MIF_HDR_LEN + i] = std::uint8_t(i * 7);
    return c;
}

// A start-up configuration file of `size` bytes (at least 16) with its magic.
inline std::string startup_cfg_bytes(std::uint32_t size, std::uint32_t magic = STARTUP_CFG_MAGIC) {
    std::string c(size, '\x5A');
    auto* p = reinterpret_cast<std::uint8_t*>(c.data());
    put_be32(p + 4, magic);
    put_be32(p + 8, size - 16);
    put_be32(p + 12, STARTUP_CFG_VERSION);
    put_be32(p, cs_crc32(p + 4, size - 4));
    return c;
}

struct FwRoot : UnitRoot {
    void SetUp() override {
        UnitRoot::SetUp();
        sysCfg = SysCfg{};
        qelSysLogInit();
        sysLogL[SYSLOG_FILE] = 7;  // every line of the firmware load lands in the file
    }
    std::string log() { return read("/mnt/log.txt"); }
};
