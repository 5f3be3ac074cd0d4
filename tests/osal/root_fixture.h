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
        for (auto& q : osal_queue_table)
            if (q.free == 0 && q.kind == CS_QUEUE_KIND_SYSV) msgctl(q.handle, IPC_RMID, nullptr);
        UnitRoot::TearDown();
    }
};
