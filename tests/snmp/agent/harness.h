// Test harness of the agent core: the agent running in this process on a
// thread of its own with a fresh root and port, the net-snmp command line
// tools as its peers, snmptrapd as a notification receiver, and a small
// table module of the tests' own built on the table engine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
// after the two above: the TLS transport's containers
#include <net-snmp/library/cert_util.h>

#include "cli/engine/cli_api.h"
#include "system/account.h"
#include "platform/host/host.h"
#include "snmp/agent/agent.h"
#include "snmp/agent/table.h"
#include "tests/support/net.h"

extern "C" {
extern int netsnmp_running;
extern char** environ;
}

namespace qeltest {

inline int free_udp_port() { return free_loopback_port(SOCK_DGRAM); }

inline std::string make_root() {
    char tmpl[] = "/tmp/qelsnmp-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    for (const char* d : {"/mnt", "/tmp", "/etc/qelolt", "/var/log"}) host_mkdirs(root + d);
    return root;
}

inline std::string read_text(const std::string& path) {
    std::string s;
    host_read_file(path, s);
    return s;
}

// Runs a net-snmp tool; returns its output (standard output and error).
inline std::string tool(std::vector<std::string> argv, int* status = nullptr) {
    std::string out;
    int rc = host_run(argv, &out, 20000);
    if (status) *status = rc;
    return out;
}

// Polls until pred() holds or the time-out passes.
template <class P>
bool wait_until(P pred, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A program started in the background (snmptrapd, snmpd) with its output in
// a file; stopped by its pid.
struct Background {
    pid_t pid = -1;
    std::string log;

    bool start(const std::vector<std::string>& argv, const std::string& log_file,
               const std::vector<std::string>& extra_env = {}) {
        log = log_file;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env_store(extra_env);
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        for (std::string& e : env_store) env.push_back(e.data());
        env.push_back(nullptr);
        int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid = -1;
        return rc == 0;
    }
    std::string output() const { return read_text(log); }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int st;
            ::waitpid(pid, &st, 0);
            pid = -1;
        }
    }
    ~Background() { stop(); }
};

// snmptrapd on a free loopback port, printing each notification as one
// line "TRAP <varbinds separated by tabs>" (or what the format after "TRAP " gives).
struct TrapReceiver : Background {
    int port = 0;
    bool start_receiver(const std::string& dir, const std::string& format = "%v") {
        port = free_udp_port();
        std::string conf = dir + "/snmptrapd.conf";
        host_write_file_atomic(conf, "disableAuthorization yes\n", 0600);
        host_mkdirs(dir + "/trapd");
        if (!start({"snmptrapd", "-f", "-Lo", "-C", "-c", conf, "-On", "-F", "TRAP " + format + "\n",
                    "udp:127.0.0.1:" + std::to_string(port)},
                   dir + "/snmptrapd.log", {"SNMP_PERSISTENT_DIR=" + dir + "/trapd", "MIBS="}))
            return false;
        return wait_until([&] { return output().find("NET-SNMP version") != std::string::npos; });
    }
    std::vector<std::string> traps() const {
        std::vector<std::string> out;
        std::string s = output();
        std::size_t pos = 0;
        while ((pos = s.find("TRAP ", pos)) != std::string::npos) {
            std::size_t end = s.find('\n', pos);
            out.push_back(s.substr(pos + 5, end == std::string::npos ? std::string::npos : end - pos - 5));
            pos = end == std::string::npos ? s.size() : end;
        }
        return out;
    }
};

// ---- the tests' own table: .1.3.6.1.4.1.47163.1.3.99.1 ----
//
// Index testIndex (INTEGER). Columns: 1 testIndex (read-only), 2 testName
// (string of at most 32 bytes), 3 testLevel (0-100; 13 fails the value
// check; a negative level leaves the cell without a value), 4 testMode (1 or 2; committing 2 fails), 5 testCounter
// (Counter32, read-only), 6 testLocked (writable, no commit: always fails).
struct TestAppRow {
    std::string name;
    long level = 0;
    long mode = 1;
    unsigned long counter = 0;
};

inline std::map<long, TestAppRow>& test_app() {
    static std::map<long, TestAppRow> rows;
    return rows;
}

inline int test_app_loads = 0;   // loads of the test table, to watch the cache
inline int test_stamp_loads = 0; // loads of the re-stamping table
inline MibTableState testTable_state;

inline const oid kTestTableOid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 99, 1};
inline const u_char kTestIndexTypes[] = {ASN_INTEGER};
inline const long kTestModes[] = {1, 2};

inline long test_row_index(const MibRowCtx& row) { return row.index_num(0); }

inline int testName_commit(MibRowCtx& row, const MibValue& v) {
    test_app()[test_row_index(row)].name = v.str;
    return 0;
}
inline int testLevel_check_value(MibRowCtx&, const MibValue& v) { return v.num == 13 ? MFD_NOT_VALID_NOW : MFD_SUCCESS; }
inline int testLevel_commit(MibRowCtx& row, const MibValue& v) {
    test_app()[test_row_index(row)].level = v.num;
    return 0;
}
inline int testMode_commit(MibRowCtx& row, const MibValue& v) {
    if (v.num == 2) return 1;
    test_app()[test_row_index(row)].mode = v.num;
    return 0;
}

inline constexpr SettingRule kTestLevelRule{"test level", 0, 100};
// A row named "tall" needs a level of 50 or more, checked on the row as the SET leaves it.
inline int testTable_check_row(MibRowCtx& row) {
    return row.col(2)->str == "tall" && row.col(3)->num < 50 ? MFD_NOT_VALID_NOW : MFD_SUCCESS;
}

inline const MibColumn kTestColumns[] = {
    {.num = 1, .name = "testIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "testName", .type = ASN_OCTET_STR, .writable = true, .max_size = 32, .commit = testName_commit},
    {.num = 3, .name = "testLevel", .type = ASN_INTEGER, .writable = true, .rule = &kTestLevelRule,
     .check_value = testLevel_check_value, .commit = testLevel_commit},
    {.num = 4, .name = "testMode", .type = ASN_INTEGER, .writable = true, .enums = kTestModes, .commit = testMode_commit},
    {.num = 5, .name = "testCounter", .type = ASN_COUNTER},
    {.num = 6, .name = "testLocked", .type = ASN_INTEGER, .writable = true},
};

inline int testTable_container_load(MibTableState& t) {
    ++(&t == &testTable_state ? test_app_loads : test_stamp_loads);
    int rows = 0;
    for (auto& [idx, r] : test_app()) {
        int rc = mib_table_row_add(t, {mib_int(idx)},
                                   {MibValue{}, mib_str(r.name), r.level < 0 ? MibValue{} : mib_int(r.level), mib_int(r.mode),
                                    mib_int(static_cast<long>(r.counter), ASN_COUNTER), mib_int(0)});
        if (rc == MFD_RESOURCE_UNAVAILABLE) return rc;
        if (rc == MFD_SUCCESS) ++rows;
    }
    return rows ? MFD_SUCCESS : MFD_ERROR;
}

inline const MibTableDef kTestTableDef = {
    .name = "testTable",
    .table_oid = kTestTableOid,
    .index_types = kTestIndexTypes,
    .columns = kTestColumns,
    .cache_timeout = 60,
    .container_load = testTable_container_load,
    .check_row = testTable_check_row,
};

// The same rows under .99.2, read-only, re-stamped by every GET, 1 s cache.
inline const oid kStampTableOid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 99, 2};
inline const MibTableDef kStampTableDef = {
    .name = "testStampTable",
    .table_oid = kStampTableOid,
    .index_types = kTestIndexTypes,
    .columns = std::span<const MibColumn>(kTestColumns, 2),
    .cache_timeout = 1,
    .read_only = true,
    .restamp = true,
    .container_load = testTable_container_load,
};
inline MibTableState testStampTable_state;

// Under .99.3: a loader that never finds a row.
inline const oid kEmptyTableOid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 99, 3};
inline int testEmptyTable_container_load(MibTableState&) { return MFD_ERROR; }
inline const MibTableDef kEmptyTableDef = {
    .name = "testEmptyTable",
    .table_oid = kEmptyTableOid,
    .index_types = kTestIndexTypes,
    .columns = std::span<const MibColumn>(kTestColumns, 2),
    .cache_timeout = 30,
    .read_only = true,
    .container_load = testEmptyTable_container_load,
};
inline MibTableState testEmptyTable_state;

// Under .99.4: rows created by SET, index 1-100, index 50 refused.
inline std::map<long, std::string>& test_created() {
    static std::map<long, std::string> rows;
    return rows;
}
inline const oid kCreateTableOid[] = {1, 3, 6, 1, 4, 1, 47163, 1, 3, 99, 4};
inline const MibIndexRange kCreateRanges[] = {{1, 100}};
inline int testCreateName_commit(MibRowCtx& row, const MibValue& v) {
    test_created()[row.index_num(0)] = v.str;
    return 0;
}
inline const MibColumn kCreateColumns[] = {
    {.num = 1, .name = "testCreateIndex", .type = ASN_INTEGER, .index = 0},
    {.num = 2, .name = "testCreateName", .type = ASN_OCTET_STR, .writable = true, .max_size = 32,
     .commit = testCreateName_commit},
};
inline int testCreateTable_container_load(MibTableState& t) {
    for (auto& [idx, name] : test_created()) mib_table_row_add(t, {mib_int(idx)}, {MibValue{}, mib_str(name)});
    return test_created().empty() ? MFD_ERROR : MFD_SUCCESS;
}
inline int testCreateTable_validate_index(MibRowCtx& row) {
    return row.index_num(0) == 50 ? MFD_CANNOT_CREATE_NOW : MFD_SUCCESS;
}
inline const MibTableDef kCreateTableDef = {
    .name = "testCreateTable",
    .table_oid = kCreateTableOid,
    .index_types = kTestIndexTypes,
    .columns = kCreateColumns,
    .cache_timeout = 60,
    .creatable = true,
    .index_ranges = kCreateRanges,
    .container_load = testCreateTable_container_load,
    .validate_index = testCreateTable_validate_index,
};
inline MibTableState testCreateTable_state;

inline void init_testTable() {
    mib_table_init(testTable_state, kTestTableDef);
    mib_table_init(testStampTable_state, kStampTableDef);
    mib_table_init(testEmptyTable_state, kEmptyTableDef);
    mib_table_init(testCreateTable_state, kCreateTableDef);
}

// The test application afresh: rows of the test table, no created rows, no loads.
inline void test_app_fill(int rows) {
    test_app().clear();
    test_created().clear();
    test_app_loads = test_stamp_loads = 0;
    for (long i = 1; i <= rows; ++i)
        test_app()[i] = TestAppRow{"row" + std::to_string(i), i % 100, 1, static_cast<unsigned long>(i * 10)};
}

// ---- the agent in this process ----

// Every agent start makes the TLS transport's two containers (parameters and
// addresses) afresh and the library's shutdown keeps them: a second agent in
// one process would lose the first one's. The start hook notes this start's
// pair (only a start that got that far made one) and stop() frees it.
inline netsnmp_container* g_agent_tls_containers[2] = {};
inline void (*g_agent_tables_init)() = nullptr;

inline void agent_started() {
    g_agent_tls_containers[0] = netsnmp_tlstmParams_container();
    g_agent_tls_containers[1] = netsnmp_tlstmAddr_container();
    if (g_agent_tables_init) g_agent_tables_init();
}

inline void agent_tls_containers_free() {
    for (netsnmp_container*& c : g_agent_tls_containers) {
        if (c && CONTAINER_SIZE(c) == 0) CONTAINER_FREE(c);
        c = nullptr;
    }
}

struct InProcessAgent {
    std::string root;
    int port = 0;
    std::thread thread;
    void (*extra_init)() = init_testTable; // the tests' own modules

    // Starts the agent; conf: the snmpd.conf to start with ("" for none).
    bool start(const std::string& conf, bool with_test_table = true, const std::string& ready_community = "garnet") {
        root = make_root();
        port = free_udp_port();
        platform_options().root = root;
        platform_options().snmp_port = port;
        if (!conf.empty()) host_write_file_atomic(root + "/mnt/snmpd.conf", conf, 0600);
        qelSysUserSemInit(); // as the start-up does before the agent runs
        g_agent_tables_init = with_test_table ? extra_init : nullptr;
        snmp_agent_extra_init_set(agent_started);
        netsnmp_running = 1; // a previous agent of this process cleared it
        thread = std::thread([] { snmpd_main(); });
        return wait_until([&] {
            std::string out = get(ready_community, ".1.3.6.1.2.1.1.3.0", 300);
            return out.find("Timeout") == std::string::npos && !out.empty();
        }, 20000);
    }
    std::string addr() const { return "udp:127.0.0.1:" + std::to_string(port); }

    std::string get(const std::string& community, const std::string& o, int timeout_ms = 5000) const {
        return tool({"snmpget", "-v2c", "-c", community, "-On", "-r0", "-t", std::to_string(timeout_ms / 1000.0),
                     addr(), o});
    }
    std::string getnext(const std::string& community, const std::string& o) const {
        return tool({"snmpgetnext", "-v2c", "-c", community, "-On", "-r0", "-t", "5", addr(), o});
    }
    std::string walk(const std::string& community, const std::string& o) const {
        return tool({"snmpwalk", "-v2c", "-c", community, "-On", "-r0", "-t", "5", addr(), o});
    }
    // args: OID, type, value triples.
    std::string set(const std::string& community, std::vector<std::string> args) const {
        std::vector<std::string> argv = {"snmpset", "-v2c", "-c", community, "-On", "-r0", "-t", "5", addr()};
        argv.insert(argv.end(), args.begin(), args.end());
        return tool(argv);
    }
    void stop() {
        if (thread.joinable()) {
            snmp_agent_stop();
            thread.join();
            agent_tls_containers_free();
        }
    }
    // The root goes with the agent (tests and benchmarks alike).
    ~InProcessAgent() {
        stop();
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

// The system's own configuration with the agent on loopback and one
// notification destination on the given port.
inline std::string test_conf(int trap_port = 0) {
    std::string s =
        "agentaddress udp:127.0.0.1:161\n"
        "view qelepon included .1.3.6.1.4.1.47163.1.3\n"
        "view qelepon included .1.3.6.1.2.1.1\n"
        "rocommunity garnet default -V qelepon\n"
        "rwcommunity lantern default -V qelepon\n";
    if (trap_port) s += "trap2sink 127.0.0.1:" + std::to_string(trap_port) + " garnet\n";
    return s;
}

} // namespace qeltest
