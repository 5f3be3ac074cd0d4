#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/host/host.h"

const std::string& fuzz_root() {
    static const std::string root = [] {
        char tmpl[] = "/tmp/qel-fuzz-XXXXXX";
        std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp/qel-fuzz";
        for (const char* d : {"/mnt", "/etc/qelolt", "/broadcom", "/tmp", "/var/log"})
            std::filesystem::create_directories(dir + d);
        platform_options().root = dir;
        host_factory_reload();
        static std::string gone = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(gone, ec);
        });
        return dir;
    }();
    return root;
}

void fuzz_write(const char* unit_path, const std::uint8_t* data, std::size_t size) {
    fuzz_root();
    std::ofstream(host_path(unit_path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
