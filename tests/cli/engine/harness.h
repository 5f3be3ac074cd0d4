// A small command tree of the tests' own and sessions driven through their
// receive and send callbacks.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_rtl.h"

namespace fixture {

// What the handlers saw.
struct Record {
    std::vector<std::string> calls;
    int lines = 0;
    int printResult = 0;
    int showFetch = 0;
    std::string pon;
    std::string password, level, mode, description, timeout;
    int timeoutFlags = 0;
    ParsedParam* timeoutSlot = nullptr;
    ParsedParam* timeoutSlot2 = nullptr;
    std::string answer;
    int answerResult = 0;
};
Record& record();

const CmdNode* root();

}  // namespace fixture

// One session whose input is a queue of bytes and whose output is a string.
class Terminal {
public:
    explicit Terminal(int type = CLI_SESSION_TELNET, bool withInput = true);
    ~Terminal();
    CliSession* s = nullptr;
    std::deque<unsigned char> input;
    std::string out;
    int recvError = 0;  // given once the input has run dry (0: closed)

    void type(const std::string& keys) { input.insert(input.end(), keys.begin(), keys.end()); }
    // Feeds keys straight to the editor in command mode; returns the last result.
    int keys(const std::string& k, int mode = 1);
    // Runs a line as the session loop would and reports its error.
    int run(const std::string& line);
    std::string take() {
        std::string o;
        o.swap(out);
        return o;
    }
    std::string line() const { return std::string(s->state->line, static_cast<std::size_t>(s->state->lineLength)); }
    std::string prompt() const { return std::string(s->state->prompt) + s->state->promptTail; }
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
