// A downloaded web archive after its decompression: the tar reader unpacks it
// into a fresh folder, taking only the web_tmp/opt tree.
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fuzz/fuzz_support.h"
#include "platform/host/archive.h"
#include "platform/host/host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string dir = fuzz_root() + "/tmp/unpack";
    host_remove_tree(dir);
    ::mkdir(dir.c_str(), 0700);
    std::size_t pos = 0;
    ArchiveRead read = [&](std::uint8_t* buf, std::size_t want) -> long {
        std::size_t n = std::min(want, size - pos);
        std::memcpy(buf, data + pos, n);
        pos += n;
        return long(n);
    };
    std::string err;
    tar_extract(read, dir, "web_tmp/opt", err);
    return 0;
}
