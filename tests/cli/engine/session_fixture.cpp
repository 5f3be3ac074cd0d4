/*
 * Creates session-layer sessions with CLI_TELNETD_SessionCreate, feeding them input from a byte
 * queue and collecting their output in a string, with each session mapped to its Line. A
 * file-scope pointer catches the output written while a session is being created, before it is
 * registered. SessionTest gives each test a fresh temporary file root, reloaded factory settings,
 * and a clock held in gFakeNow, then loads the user accounts.
 */
#include "session_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "system/sysinfo.h"

namespace {

std::map<CliSession*, Line*>& lines() {
    static std::map<CliSession*, Line*> m;
    return m;
}

int send_fn(CliSession* s, const char* bytes, int length) {
    auto it = lines().find(s);
    if (it != lines().end()) it->second->out.append(bytes, static_cast<std::size_t>(length));
    return 0;
}

// An empty queue moves the fake clock by dryStep and returns dry; for example, dryStep 60 over
// three empty reads advances it 180 seconds. Each delivered key stamps lastInputTime with the fake
// clock.
int recv_fn(CliSession* s, unsigned char* key) {
    Line* l = lines()[s];
    if (l->input.empty()) {
        gFakeNow += l->dryStep;
        return l->dry;
    }
    *key = l->input.front();
    l->input.pop_front();
    s->state->lastInputTime = static_cast<std::int32_t>(gFakeNow);
    return 0;
}

// Sessions under test are created on their own; this one only catches the
// output written while creating.
Line* gCreating = nullptr;
// While gCreating is set, output goes to it; send_fn finds nothing until the constructor registers
// the session.
int send_creating(CliSession* s, const char* bytes, int length) {
    if (gCreating) gCreating->out.append(bytes, static_cast<std::size_t>(length));
    return send_fn(s, bytes, length);
}

}  // namespace

Line::Line(int type, TelnetChannel* channel) {
    // gCreating is set only around the create call, so creation output lands in this Line's out.
    gCreating = this;
    int rc = CLI_TELNETD_SessionCreate(channel, nullptr, recv_fn, send_creating, type,
                                       type == CLI_SESSION_CONSOLE ? "Console" : "telnet", &s);
    gCreating = nullptr;
    EXPECT_EQ(rc, 0);
    if (s) lines()[s] = this;
}

// Unregisters before cleanup, so cleanup output is not captured. Setting s to null lets the
// destructor's call do nothing after an early end.
void Line::end() {
    if (!s) return;
    lines().erase(s);
    CLI_TASK_Cleanup(s);
    s = nullptr;
}

Line::~Line() { end(); }

void SessionTest::SetUp() {
    char tmpl[] = "/tmp/qel-cli-XXXXXX";
    // mkdtemp replaces the Xs in tmpl in place; mnt and etc/qelolt hold the account file and
    // factory.conf.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/mnt");
    std::filesystem::create_directories(root_ + "/etc/qelolt");
    platform_options().root = root_;
    host_factory_reload();
    qelSysHostnameSet("epon", 4);
    MemMgr_Shutdown();
    ASSERT_EQ(OCB_Init(nullptr), 0);
    CLI_DB_SetRootNode(nullptr);
    // The clock is reset before being installed, and the accounts are loaded last, from the fresh
    // root.
    gFakeNow = 1000000;
    Posix_SetClock([] { return gFakeNow; });
    CLI_USER_load();
}

void SessionTest::TearDown() {
    Posix_SetClock(nullptr);
    platform_options().root = "/";
    host_factory_reload();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void SessionTest::factory(const std::string& text) {
    // Only reloads the factory settings; tests call CLI_USER_load themselves for accounts to pick
    // up the new values.
    std::ofstream(root_ + "/etc/qelolt/factory.conf") << text;
    host_factory_reload();
}
