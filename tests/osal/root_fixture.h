// A fresh file root per test so System V keys never meet another run's.
#pragma once

#include <gtest/gtest.h>

#include <sys/msg.h>
#include <string>

#include "osal/osal.h"
#include "osal/queue.h"
#include "platform/host/host.h"
#include "support/unit_root.h"

class OsalRootTest : public UnitRoot {
protected:
    void SetUp() override {
        UnitRoot::SetUp();
        ASSERT_EQ(cs_osal_core_init(), 0);
    }
    void TearDown() override {
        // System V queues outlive the process: remove ours.
        cs_queue_sysv_release_all();
        UnitRoot::TearDown();
    }
};
