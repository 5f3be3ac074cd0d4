// Sessions of the session layer driven through a byte queue, on a fresh file
// root with a clock the test moves.
#pragma once

#include <deque>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"
#include "cli/engine/cli_session.h"
#include "platform/host/host.h"

// The clock of the engine while a SessionTest runs.
inline std::int64_t gFakeNow = 1000000;

// One session created by CLI_TELNETD_SessionCreate; its input is a queue and
// its output a string. An empty queue gives `dry` (each time, moving the
// clock by `dryStep` seconds).
struct Line {
    Line(int type, TelnetChannel* channel = nullptr);
    ~Line();
    CliSession* s = nullptr;
    std::deque<unsigned char> input;
    std::string out;
    int dry = CLI_ERR_CLOSED;
    int dryStep = 0;
    void type(const std::string& keys) { input.insert(input.end(), keys.begin(), keys.end()); }
    std::string take() {
        std::string o;
        o.swap(out);
        return o;
    }
    void end();
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the factory settings file.
    void factory(const std::string& text);
    std::string root_;
};
