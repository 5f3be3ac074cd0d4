// A fresh unit root per test, with the folders the system expects.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/host/host.h"

// Each test gets its own mkdtemp folder as the platform root, in simulation mode, with the usual
// unit folders created and the factory state reloaded; TearDown deletes the folder and restores
// the default options.
struct AppRoot : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/qelappXXXXXX";
        dir = ::mkdtemp(tmpl);
        platform_options() = PlatformOptions{};
        platform_options().root = dir;
        platform_options().sim = true;
        for (auto d : {"/mnt", "/tmp", "/dev", "/etc/qelolt", "/var/log"}) host_mkdirs(host_path(d));
        host_factory_reload();
    }
    void TearDown() override {
        host_run({"rm", "-rf", dir});
        platform_options() = PlatformOptions{};
        host_factory_reload();
    }
    std::string read(const char* unit_path) {
        std::string data;
        host_read_file(host_path(unit_path), data);
        return data;
    }
    // Paths are unit paths that host_path maps under the test root; a failed atomic write fails
    // the test at once.
    void write(const char* unit_path, const std::string& data) {
        ASSERT_TRUE(host_write_file_atomic(host_path(unit_path), data));
    }
};
