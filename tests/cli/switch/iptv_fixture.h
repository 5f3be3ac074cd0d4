// A switch whose IPTV sections a test writes and replays as a restart would.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "config/cfg_script.h"
#include "config/iptv_save.h"
#include "support/cfg_check.h"
#include "support/unit_root.h"
#include "switch/igmp_cfg.h"
#include "switch/iptv.h"

// The VLANs the multicast VLANs need, which the switch sections give.
inline const std::string kIptvVlans = "swmode vlan enable\r\nvlan 100\r\nmember add ge1-ge8 tag\r\nexit\r\n";

class IptvSwitch : public UnitRoot {
protected:
    // A new switch with a new process's IPTV lists.
    static void fresh_switch() {
        cfg_switch_start();
        std::lock_guard g(qelIgmpMutex);
        iptvTableFlush();
        std::memset(gMultiVlan, 0, sizeof gMultiVlan);
    }
    static int replay(const std::string& text) { return cfg_replay(text, kCfgSwitchCommands); }
    // The IPTV sections of the switch file, as the file writer writes them.
    static std::string sections() {
        char* buf = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&buf, &size);
        qelIptvUserCfgSave(f);
        qelMvlanCfgSave(f);
        qelIptvControlCfgSave(f);
        std::fclose(f);
        std::string text(buf, size);
        std::free(buf);
        return text;
    }
};
