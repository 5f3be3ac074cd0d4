// A fresh unit root per test, with the folders the system expects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"

// Each test gets its own mkdtemp folder as the platform root, in simulation mode, and loses it
// again in TearDown.
struct UnitRoot : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/qelrootXXXXXX";
        dir = ::mkdtemp(tmpl);
        // Options return to their defaults before root and sim are set, so nothing from an earlier
        // test carries over.
        platform_options() = PlatformOptions{};
        platform_options().root = dir;
        platform_options().sim = true;
        for (auto d : {"/mnt", "/tmp", "/dev", "/broadcom", "/etc/qelolt", "/var/log"}) host_mkdirs(host_path(d));
        // Reloaded after the folders exist, and again in TearDown once the options are reset.
        host_factory_reload();
    }
    void TearDown() override {
        host_run({"rm", "-rf", dir});
        platform_options() = PlatformOptions{};
        host_factory_reload();
    }
    std::string read(const char* unit_path) {
        std::string data;
        // The result of host_read_file is not checked; the string starts out empty.
        host_read_file(host_path(unit_path), data);
        return data;
    }
    void write(const char* unit_path, const std::string& data) {
        // On failure, ASSERT_TRUE only leaves this helper, and the test goes on.
        ASSERT_TRUE(host_write_file_atomic(host_path(unit_path), data));
    }
    bool exists(const char* unit_path) { return ::access(host_path(unit_path).c_str(), F_OK) == 0; }
    // The texts of the log entries that contain `what`, from `what` on.
    std::vector<std::string> logged(const std::string& what) {
        std::vector<std::string> out;
        std::string log = read("/mnt/log.txt");
        // Entries end at "\r\n". After each hit the search resumes past `what`, so a second
        // occurrence in the same entry yields a second, shorter text.
        for (std::size_t p = 0; (p = log.find(what, p)) != std::string::npos; p += what.size()) {
            std::size_t end = log.find("\r\n", p);
            out.push_back(log.substr(p, end == std::string::npos ? std::string::npos : end - p));
        }
        return out;
    }
};
