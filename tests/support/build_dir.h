// Where a test or benchmark binary finds itself and its build tree.
#pragma once

#include <string>
#include <unistd.h>

// The path of the running binary; empty when it cannot be read.
inline std::string self_exe() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// The build directory: the one above the folder of the running binary
// (build/tests/test_chip, build/bench/bench_idle).
inline std::string build_dir() {
    const std::string exe = self_exe();
    const std::size_t folder = exe.rfind('/');
    const std::size_t build = folder == 0 || folder == std::string::npos ? std::string::npos
                                                                          : exe.rfind('/', folder - 1);
    return build == std::string::npos ? ".." : exe.substr(0, build);
}
