// A fresh file root per test so System V keys never meet another run's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/msg.h>
#include <string>

#include "osal/osal.h"
#include "osal/queue.h"
#include "platform/host/host.h"

class OsalRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qel-osal-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        platform_options().root = root_;
        ASSERT_EQ(cs_osal_core_init(), 0);
    }
    void TearDown() override {
        // System V queues outlive the process: remove ours.
        for (auto& q : osal_queue_table)
            if (q.free == 0 && q.kind == CS_QUEUE_KIND_SYSV) msgctl(q.handle, IPC_RMID, nullptr);
        platform_options().root = "/";
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string root_;
};
