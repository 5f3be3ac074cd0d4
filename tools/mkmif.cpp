// Writes a firmware container for the simulated OLT chip and a start-up
// configuration file, for scripts/run and the tests.
//
//   mkmif [--size N] [--mif FILE] [--cfg FILE] [--bad-magic]
//
// --size is the firmware body in bytes (default 65536). --mif FILE writes the
// container; --cfg FILE writes a start-up configuration of a few records.
// --bad-magic writes a container with a wrong magic number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chip/fwload.h"
#include "chip/mif.h"
#include "platform/host/bytes.h"
#include "platform/host/host.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: mkmif [--size N] [--mif FILE] [--cfg FILE] [--bad-magic]\n");
    return 2;
}

std::string make_container(std::uint32_t body_len, bool bad_magic) {
    std::string c(MIF_HDR_LEN + body_len, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(c.data());
    put_be32(p, bad_magic ? 0x12345678u : MIF_MAGIC);
    // The simulated chip's loader reads a name and the firmware length here.
    std::memcpy(p + 4, "oltsim-4.2.7", 12);
    put_be32(p + 16, body_len);
    put_be32(p + MIF_BODY_LEN_OFF, body_len);
    put_be32(p + MIF_CHECK_OFF, ~body_len);
    // A body the chip's loader can tell from zeros or a shifted copy.
    std::uint32_t x = 0x2545F491;
    for (std::uint32_t i = 0; i < body_len; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        p[MIF_HDR_LEN + i] = std::uint8_t(x);
    }
    return c;
}

std::string make_startup_cfg() {
    StartupCfgStore* s = cs_startup_cfg_new();
    if (!s) return {};
    cs_startup_cfg_set_u32(s, 1, 0, 0x04020705);       // configuration version
    cs_startup_cfg_set_u8(s, 2, 0, 1);                 // uplinks: GE
    cs_startup_cfg_set_u16(s, 3, 0, 4);                // PON ports
    static const std::uint8_t mac[6] = {0x00, 0x13, 0x25, 0x00, 0x00, 0x10};
    cs_startup_cfg_set_bytes(s, 4, 0, sizeof mac, mac);  // chip MAC
    std::string out(cs_startup_cfg_length(s), '\0');
    cs_startup_cfg_store(s, reinterpret_cast<std::uint8_t*>(out.data()));
    cs_startup_cfg_free(s);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long size = 65536;
    std::string mif, cfg;
    bool bad_magic = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--size") {
            if (!value(v)) return usage();
            char* end = nullptr;
            size = std::strtoul(v.c_str(), &end, 0);
            if (v.empty() || *end || size + MIF_HDR_LEN > OLT_IMAGE_FILE_MAX) {
                std::fprintf(stderr, "mkmif: bad size %s\n", v.c_str());
                return 2;
            }
        } else if (a == "--mif") {
            if (!value(mif)) return usage();
        } else if (a == "--cfg") {
            if (!value(cfg)) return usage();
        } else if (a == "--bad-magic") {
            bad_magic = true;
        } else {
            return usage();
        }
    }
    if (mif.empty() && cfg.empty()) return usage();
    if (!mif.empty() && !host_write_file_atomic(mif, make_container(std::uint32_t(size), bad_magic))) {
        std::fprintf(stderr, "mkmif: cannot write %s\n", mif.c_str());
        return 1;
    }
    if (!cfg.empty()) {
        std::string data = make_startup_cfg();
        if (data.empty() || !host_write_file_atomic(cfg, data)) {
            std::fprintf(stderr, "mkmif: cannot write %s\n", cfg.c_str());
            return 1;
        }
    }
    return 0;
}
