// A downloaded configuration archive: the first byte chooses the set (bit 0
// set: the OLT set), the rest is the gzip-compressed tar the download unpacks
// into a fresh folder, taking only the set's members.
#include <string>
#include <sys/stat.h>

#include "config/cli_cfg.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_write("/tmp/cfg_archive.tar.gz", data + 1, size - 1);
    std::string dir = fuzz_root() + "/tmp/cfg_unpack";
    host_remove_tree(dir);
    ::mkdir(dir.c_str(), 0700);
    std::string err;
    qelCfgArchiveUnpack(data[0] & 1 ? 1 : 2, fuzz_root() + "/tmp/cfg_archive.tar.gz", dir, err);
    return 0;
}
