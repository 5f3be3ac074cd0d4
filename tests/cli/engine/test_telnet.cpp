// The telnet protocol of a session: opening negotiation, the Q method, the
// receive state machine, sub-negotiations, output doubling and time-outs.
#include <arpa/telnet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "session_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

class TelnetTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        channel = TelnetChannel{fds[0], 0, CHANNEL_CLOSED, 1, nullptr};
        ASSERT_EQ(CLI_TELNETD_SessionCreate(&channel, CLI_TELNET_Init, CLI_TELNET_Recv, CLI_TELNET_Send,
                                            CLI_SESSION_TELNET, "telnet", &s),
                  0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        if (s) CLI_TASK_Cleanup(s);
        close(fds[0]);
        close(fds[1]);
        SessionTest::TearDown();
    }
    // What the peer has received so far.
    Bytes peer() {
        Bytes out;
        unsigned char buf[512];
        ssize_t n;
        while ((n = read(fds[1], buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        return out;
    }
    // Feeds bytes to the state machine; returns the data bytes delivered.
    Bytes feed(const Bytes& in) {
        Bytes data;
        for (unsigned char b : in)
            if (CLI_TELNET_Process(s, b)) data.push_back(b);
        return data;
    }
    TelnetOption* option(int o) {
        for (TelnetOption& r : s->state->telnetOptions)
            if (r.option == o) return &r;
        return nullptr;
    }
    int fds[2] = {-1, -1};
    TelnetChannel channel{};
    CliSession* s = nullptr;
};

}  // namespace

TEST_F(TelnetTest, OpeningNegotiationBytes) {
    EXPECT_EQ(peer(), (Bytes{IAC, WONT, TELOPT_ECHO,  IAC, WILL, TELOPT_ECHO, IAC, WILL, TELOPT_SGA,
                             IAC, DO,   TELOPT_TTYPE, IAC, WILL, TELOPT_TTYPE, IAC, DO, TELOPT_NAWS,
                             IAC, WILL, TELOPT_NAWS,  IAC, WILL, TELOPT_LINEMODE}));
    EXPECT_EQ(channel.state, CHANNEL_ACTIVE);
    EXPECT_EQ(option(TELOPT_ECHO)->state, TOPT_WANTYES);
    EXPECT_EQ(option(TELOPT_LINEMODE)->state, TOPT_INVALID);
}

TEST_F(TelnetTest, QMethodAnswers) {
    peer();
    struct Step {
        Bytes in;
        Bytes answer;
        int option;
        std::uint8_t state;
    } steps[] = {
        // DO ECHO and DO SGA answer our WILL: both Yes, no answer.
        {{IAC, DO, TELOPT_ECHO}, {}, TELOPT_ECHO, TOPT_YES},
        {{IAC, DO, TELOPT_SGA}, {}, TELOPT_SGA, TOPT_YES},
        // WILL TERMINAL-TYPE: the SEND request, no answer; the option is Yes.
        {{IAC, WILL, TELOPT_TTYPE}, {IAC, SB, TELOPT_TTYPE, TELQUAL_SEND, IAC, SE}, TELOPT_TTYPE, TOPT_YES},
        // DONT TERMINAL-TYPE then turns it off with WONT.
        {{IAC, DONT, TELOPT_TTYPE}, {IAC, WONT, TELOPT_TTYPE}, TELOPT_TTYPE, TOPT_NO},
        // DONT NAWS while we want it: No without answer.
        {{IAC, DONT, TELOPT_NAWS}, {}, TELOPT_NAWS, TOPT_NO},
        // An option we do not want is refused.
        {{IAC, WILL, 99}, {IAC, DONT, 99}, 99, TOPT_INVALID},
        {{IAC, DO, TELOPT_LINEMODE}, {IAC, WONT, TELOPT_LINEMODE}, TELOPT_LINEMODE, TOPT_INVALID},
        // Asked again for ECHO once it is Yes: nothing.
        {{IAC, DO, TELOPT_ECHO}, {}, TELOPT_ECHO, TOPT_YES},
        // DONT ECHO while Yes: No and WONT.
        {{IAC, DONT, TELOPT_ECHO}, {IAC, WONT, TELOPT_ECHO}, TELOPT_ECHO, TOPT_NO},
    };
    for (const Step& st : steps) {
        EXPECT_TRUE(feed(st.in).empty());
        EXPECT_EQ(peer(), st.answer) << int(st.in[1]) << " " << st.option;
        EXPECT_EQ(option(st.option)->state, st.state) << st.option;
    }
}

TEST_F(TelnetTest, NegotiationLoopIsBrokenAfter33Commands) {
    peer();
    int answers = 0;
    for (int i = 0; i < 50; ++i) {
        feed({IAC, WILL, 77});
        if (!peer().empty()) ++answers;
    }
    EXPECT_EQ(answers, 33);
}

TEST_F(TelnetTest, ReceiveStateMachine) {
    // IAC IAC gives nothing; after a one-byte command (IP) the next byte is data.
    EXPECT_EQ(feed({'a', IAC, IAC, 'b', IAC, IP, 'c', IAC, NOP, 'd'}), (Bytes{'a', 'b', 'c', 'd'}));
    // Window size and terminal type.
    EXPECT_TRUE(feed({IAC, SB, TELOPT_NAWS, 0, 132, 0, 50, IAC, SE}).empty());
    EXPECT_EQ(s->state->screenWidth, 132);
    EXPECT_EQ(s->state->screenHeight, 50);
    EXPECT_EQ(s->state->output.pageHeight, 50);
    EXPECT_TRUE(feed({IAC, SB, TELOPT_TTYPE, TELQUAL_IS, 'X', 'T', 'E', 'R', 'M', IAC, SE}).empty());
    EXPECT_STREQ(s->state->sessionName, "XTERM");
    // A long terminal name keeps 16 characters; a long sub-negotiation 40 bytes.
    Bytes sb = {IAC, SB, TELOPT_TTYPE, TELQUAL_IS};
    for (int i = 0; i < 60; ++i) sb.push_back(static_cast<unsigned char>('A' + i % 26));
    sb.insert(sb.end(), {IAC, SE, 'z'});
    EXPECT_EQ(feed(sb), Bytes{'z'});
    EXPECT_STREQ(s->state->sessionName, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(s->state->telnet.sbLength, -1);
    // Window sizes of 32768 and above are taken as 32767, never negative.
    EXPECT_TRUE(feed({255, 250, 31, 0x80, 0x00, 0x9C, 0x40, 255, 240}).empty());
    EXPECT_EQ(s->state->screenWidth, 32767);
    EXPECT_EQ(s->state->screenHeight, 32767);
    EXPECT_EQ(s->state->output.pageHeight, 32767);
}

TEST_F(TelnetTest, OutputDoublesIac) {
    peer();
    const char text[] = {'a', static_cast<char>(0xFF), 'b', static_cast<char>(0xFF)};
    EXPECT_EQ(CLI_TELNET_Send(s, text, 4), 0);
    EXPECT_EQ(peer(), (Bytes{'a', IAC, IAC, 'b', IAC, IAC}));
}

TEST_F(TelnetTest, ReceiveDataIdleAndClose) {
    unsigned char key = 0;
    ASSERT_EQ(write(fds[1], "\xff\xfd\x01q", 4), 4);
    EXPECT_EQ(CLI_TELNET_Recv(s, &key), 0);
    EXPECT_EQ(key, 'q');
    EXPECT_EQ(s->state->lastInputTime, gFakeNow);
    // With an idle time-out of 0 the first empty second is the time-out.
    s->state->idleTimeout = 0;
    EXPECT_EQ(CLI_TELNET_Recv(s, &key), CLI_ERR_IDLE);
    shutdown(fds[1], SHUT_WR);
    EXPECT_EQ(CLI_TELNET_Recv(s, &key), CLI_ERR_CLOSED);
}

// The idle deadline is one wait from the call: protocol bytes arriving
// meanwhile (IAC NOP) neither end the wait nor move its deadline.
TEST_F(TelnetTest, ProtocolBytesDoNotMoveTheIdleDeadline) {
    s->state->idleTimeout = 0;
    std::atomic<bool> stop{false};
    std::thread nops([&] {
        for (int i = 0; i < 10 && !stop; ++i) {
            if (write(fds[1], "\xff\xf1", 2) != 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    unsigned char key = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CLI_TELNET_Recv(s, &key), CLI_ERR_IDLE);
    auto took = std::chrono::steady_clock::now() - t0;
    stop = true;
    nops.join();
    EXPECT_GE(took, std::chrono::milliseconds(990));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// Protocol bytes keep neither a login nor an idle session alive.
TEST_F(TelnetTest, ProtocolBytesDoNotHoldTheSession) {
    peer();
    std::atomic<bool> stop{false};
    std::thread nops([&] {
        const unsigned char nop[2] = {255, 241};
        while (!stop.load()) {
            [[maybe_unused]] ssize_t n = write(fds[1], nop, 2);
            usleep(200000);
        }
    });
    unsigned char key = 0;
    // Logging in: the 30 s from the session's start are over.
    s->loginSec = gFakeNow - 30;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CLI_TELNET_Recv(s, &key), CLI_ERR_IDLE);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // Logged in with an idle time-out of 1 s: idle after about 2 s of NOPs.
    std::strcpy(s->state->userName, "admin");
    s->state->idleTimeout = 1;
    factory("cli.exec_timeout_seconds = 1\n");
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(CLI_TELNET_Recv(s, &key), CLI_ERR_IDLE);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    stop.store(true);
    nops.join();
}

// Over TCP: Nagle is off, and a session's output is held from the key it
// reads until it waits for input again; then it leaves, whole.
TEST_F(TelnetTest, TcpOutputLeavesWholeWithoutNagle) {
    CLI_TASK_Cleanup(s);
    s = nullptr;
    int lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lsn, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t alen = sizeof a;
    ASSERT_EQ(getsockname(lsn, reinterpret_cast<sockaddr*>(&a), &alen), 0);
    ASSERT_EQ(listen(lsn, 1), 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int server = accept(lsn, nullptr, nullptr);
    close(lsn);
    ASSERT_GE(server, 0);
    TelnetChannel tcp{server, 0, CHANNEL_CLOSED, 1, nullptr};
    ASSERT_EQ(CLI_TELNETD_SessionCreate(&tcp, CLI_TELNET_Init, CLI_TELNET_Recv, CLI_TELNET_Send,
                                        CLI_SESSION_TELNET, "telnet", &s),
              0);
    auto option = [&](int name) {
        int v = -1;
        socklen_t len = sizeof v;
        getsockopt(server, IPPROTO_TCP, name, &v, &len);
        return v;
    };
    auto received = [&] {
        std::string out;
        char buf[512];
        pollfd p{client, POLLIN, 0};
        while (poll(&p, 1, 0) > 0) {
            ssize_t n = read(client, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    };
    EXPECT_EQ(option(TCP_NODELAY), 1);
    EXPECT_EQ(option(TCP_CORK), 0);
    ASSERT_EQ(write(client, "ab", 2), 2);
    unsigned char key = 0;
    ASSERT_EQ(CLI_TELNET_Recv(s, &key), 0);
    EXPECT_EQ(key, 'a');
    EXPECT_EQ(option(TCP_CORK), 1);
    EXPECT_EQ(CLI_TELNET_Send(s, "echo ", 5), 0);
    // More input waiting: the output stays held.
    ASSERT_EQ(CLI_TELNET_Recv(s, &key), 0);
    EXPECT_EQ(key, 'b');
    EXPECT_EQ(option(TCP_CORK), 1);
    EXPECT_EQ(CLI_TELNET_Send(s, "epon# ", 6), 0);
    // Waiting for input with none there: what was written leaves.
    s->state->idleTimeout = 0;
    EXPECT_EQ(CLI_TELNET_Recv(s, &key), CLI_ERR_IDLE);
    EXPECT_EQ(option(TCP_CORK), 0);
    std::string seen;
    for (int i = 0; i < 100 && seen.find("epon# ") == std::string::npos; ++i) {
        seen += received();
        if (seen.find("epon# ") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(seen.find("echo epon# "), std::string::npos);
    CLI_TASK_Cleanup(s);
    s = nullptr;
    close(client);
    close(server);
}
