// Backup and download of the stored file sets through tftpd-hpa on loopback:
// what each archive holds, the round trip into /mnt, the automatic backup's
// types, and the archives a download refuses with /mnt left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>

#include "config/cli_cfg.h"
#include "support/tar.h"
#include "support/tftpd.h"
#include "support/unit_root.h"
#include "system/sysinfo.h"
#include "system/syslog.h"

namespace {

// Collects every entry of `dir` except "." and ".." that host_read_file can read, keyed by file
// name. A directory that cannot be opened gives an empty map, so comparing two snapshots catches
// any file added, removed or changed.
std::map<std::string, std::string> folder(const std::string& dir) {
    std::map<std::string, std::string> files;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name, data;
            if (name != "." && name != ".." && host_read_file(dir + "/" + name, data)) files[name] = data;
        }
        ::closedir(d);
    }
    return files;
}

// Each test runs its own tftpd-hpa over a tftpboot folder under the unit's root, so backups land
// in `served` and downloads are fetched from it.
struct CfgBackup : UnitRoot {
    Tftpd tftpd;
    std::string served;
    void SetUp() override {
        UnitRoot::SetUp();
        std::memset(sysLogL, 0, sizeof sysLogL);  // no log file: /mnt holds the stored files only
        served = dir + "/tftpboot";
        // Without a running server none of these tests can transfer anything, so the whole test is
        // skipped rather than failed.
        if (!tftpd.start(served, true)) GTEST_SKIP() << "tftpd-hpa needs root here";
        platform_options().tftp_port = tftpd.port();
    }
    // The stored files of both sets, and files beside them that belong to none.
    void storeFiles() {
        // The OLT archive's name carries this hostname, as the check of "olt_cfg_bak_epon_" later
        // shows.
        qelSysHostnameSet("epon", 4);
        // Five of these belong to the OLT set and three to the ONU set. The last four
        // (olt-1-9.cfg, sw.cfg.bak, log.txt, link-1-1-65-1.cfg) belong to neither, as the expected
        // member lists show.
        for (const char* f : {"/mnt/sw.cfg", "/mnt/auth.cfg", "/mnt/snmpd.conf", "/mnt/account.tdb",
                              "/mnt/olt-1-2.cfg", "/mnt/olt-1-1.macTable", "/mnt/link-1-4-64-8.cfg",
                              "/mnt/link-1-1-2-1.cfg", "/mnt/olt-1-9.cfg", "/mnt/sw.cfg.bak", "/mnt/log.txt",
                              "/mnt/link-1-1-65-1.cfg"})
            write(f, std::string("data of ") + f + "\r\n");
    }
    // The members of the served archive whose name starts with `prefix`.
    std::set<std::string> members(const std::string& prefix, std::string* name = nullptr) {
        // Lists every served archive with the prefix through `tar -tzf` and merges their member
        // names. `*name` ends as the last matching file, which is the archive's own name when
        // exactly one matches.
        std::set<std::string> found;
        for (auto& [file, data] : folder(served)) {
            if (!file.starts_with(prefix)) continue;
            if (name) *name = file;
            std::string out;
            EXPECT_EQ(host_run({"tar", "-tzf", served + "/" + file}, &out), 0) << out;
            // Each member name is one newline-terminated line of tar's listing.
            for (std::size_t pos = 0, nl; (nl = out.find('\n', pos)) != std::string::npos; pos = nl + 1)
                found.insert(out.substr(pos, nl - pos));
        }
        return found;
    }
    // Runs a download with the loopback server, keeps its return code in `last`, and returns what
    // it printed.
    std::string console(int (*run)(int, const char*, const char*), int kind, const char* name) {
        testing::internal::CaptureStdout();
        last = run(kind, "127.0.0.1", name);
        return testing::internal::GetCapturedStdout();
    }
    // -1 until `console` has run once.
    int last = -1;
};

TEST_F(CfgBackup, EachSetGoesOutAndComesBackWhole) {
    storeFiles();
    testing::internal::CaptureStdout();
    // Kind 1 sends the OLT set and kind 2 the ONU set. The "./" member shows each archive is built
    // from a directory with relative paths.
    EXPECT_EQ(qelSysBackupCfg(1, "127.0.0.1"), 0);
    EXPECT_EQ(qelSysBackupCfg(2, "127.0.0.1"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string olt, onu;
    EXPECT_EQ(members("olt_cfg_bak_", &olt),
              (std::set<std::string>{"./", "./sw.cfg", "./auth.cfg", "./snmpd.conf", "./account.tdb", "./olt-1-2.cfg"}));
    EXPECT_EQ(members("onu_cfg_bak_", &onu),
              (std::set<std::string>{"./", "./olt-1-1.macTable", "./link-1-4-64-8.cfg", "./link-1-1-2-1.cfg"}));
    // The OLT archive is named from the prefix, the hostname and a suffix, ending in ".tar.gz".
    EXPECT_TRUE(olt.starts_with("olt_cfg_bak_epon_") && olt.ends_with(".tar.gz")) << olt;
    EXPECT_NE(out.find("Backup olt configurations file to host 127.0.0.1.\r\nRemote filename: " + olt + ".\r\n"),
              std::string::npos)
        << out;
    // Nothing of the transfers stays behind.
    EXPECT_TRUE(folder(host_path("/tmp")).empty());

    // Snapshot taken after the backups. The edits and the deletion below must all be undone by the
    // two downloads.
    const auto before = folder(host_path("/mnt"));
    for (const char* f : {"/mnt/sw.cfg", "/mnt/account.tdb", "/mnt/olt-1-2.cfg", "/mnt/olt-1-1.macTable",
                          "/mnt/link-1-4-64-8.cfg"})
        write(f, "changed");
    ::unlink(host_path("/mnt/auth.cfg").c_str());
    // The OLT download restores the changed OLT files and brings back the deleted auth.cfg. The
    // ONU download then restores the macTable and link files.
    EXPECT_EQ(console(qelSysDownloadCfg, 1, olt.c_str()),
              "Download olt configurations file from host 127.0.0.1. \r\n"
              "You need to reboot the device to make the configuration effect!\r\n");
    EXPECT_EQ(last, 0);
    EXPECT_EQ(console(qelSysDownloadCfg, 2, onu.c_str()),
              "Download onu configurations file from host 127.0.0.1. \r\n"
              "You need to reboot the device to make the configuration effect!\r\n");
    // The whole of /mnt matches, the files outside both sets included, so a download neither adds
    // nor drops anything.
    EXPECT_EQ(folder(host_path("/mnt")), before);
    struct stat st{};
    ASSERT_EQ(::stat(host_path("/mnt/account.tdb").c_str(), &st), 0);
    // The restored account file keeps owner-only read and write permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(folder(host_path("/tmp")).empty());
}

TEST_F(CfgBackup, AutomaticBackupSendsTheSetsOfItsType) {
    storeFiles();
    // 0x7F000001 is the integer form of 127.0.0.1.
    sysCfg.autoBackupServer = 0x7F000001;
    // Type 2 sends only the ONU set, type 3 both sets and type 1 only the OLT set.
    for (auto [type, olt, onu] : {std::tuple{2, false, true}, {3, true, true}, {1, true, false}}) {
        // Empties the served folder before each type, so the checks see only that run's archives.
        for (auto& [file, data] : folder(served)) ::unlink((served + "/" + file).c_str());
        sysCfg.autoBackupType = std::uint8_t(type);
        testing::internal::CaptureStdout();
        EXPECT_EQ(qelCliAutoBackUpCfg(), 0) << type;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(!members("olt_cfg_bak_").empty(), olt) << type;
        EXPECT_EQ(!members("onu_cfg_bak_").empty(), onu) << type;
    }
}

TEST_F(CfgBackup, RefusedDownloadsLeaveMntAlone) {
    storeFiles();
    const auto before = folder(host_path("/mnt"));
    const std::string uncompress = "Uncompress file failed!\r\n";
    const std::string noFile = "No file, or bad file! please check the tftp-server. err..\r\n";
    // `text` refers to one of the two messages above, which outlive the array.
    struct Case {
        const char* what;
        int kind;
        std::string bytes;
        const std::string& text;
    } cases[] = {
        {"symlink", 1, gzip(Tar().file("sw.cfg", "x").member("auth.cfg", '2').end()), uncompress},
        {"dot-dot", 1, gzip(Tar().file("../x", "x").end()), uncompress},
        {"device", 1, gzip(Tar().member("sw.cfg", '3').end()), uncompress},
        {"2 MB", 1, gzip(Tar().file("auth.cfg", "x").file("sw.cfg", std::string(2 << 20, 'a')).end()), uncompress},
        {"foreign name", 1, gzip(Tar().file("sw.cfg", "x").file("evil.cfg", "x").end()), uncompress},
        {"folder", 1, gzip(Tar().dir("./sub/").file("./sub/sw.cfg", "x").end()), uncompress},
        {"other set", 2, gzip(Tar().file("sw.cfg", "x").end()), uncompress},
        {"link out of range", 2, gzip(Tar().file("link-1-1-1-9.cfg", "x").end()), uncompress},
        {"not gzip", 1, Tar().file("sw.cfg", "x").end(), uncompress},
        {"short", 1, "1234567", noFile},
    };
    // Every malformed archive is refused with status 1 and leaves /mnt and /tmp as they were.
    // These include a symlink member (type '2'), a device member (type '3'), a ".." path, a member
    // of 2 << 20 = 2097152 bytes, a name outside the set, a subfolder, an OLT file in an ONU
    // download, a link index out of range, and a plain tar. Only the 7-byte file gets the fetch
    // message instead of the uncompress one.
    for (const Case& c : cases) {
        // Each case reuses the name "in.tar.gz", so this write replaces the previous case's file.
        ASSERT_TRUE(host_write_file_atomic(served + "/in.tar.gz", c.bytes, 0644));
        EXPECT_EQ(console(qelSysDownloadCfg, c.kind, "in.tar.gz"), c.text) << c.what;
        EXPECT_EQ(last, 1) << c.what;
        EXPECT_EQ(folder(host_path("/mnt")), before) << c.what;
        EXPECT_TRUE(folder(host_path("/tmp")).empty()) << c.what;
    }
    // A name the server does not have, and names or servers that must not
    // reach the client.
    EXPECT_EQ(console(qelSysDownloadCfg, 1, "missing.tar.gz"), noFile);
    // A shell metacharacter, a leading dash, a space or an empty name is refused with the same
    // message as a missing file, and with status 1.
    for (const char* name : {"x;y", "-x", "a b", ""}) {
        EXPECT_EQ(console(qelSysDownloadCfg, 1, name), noFile) << name;
        EXPECT_EQ(last, 1);
    }
    testing::internal::CaptureStdout();
    // A server address carrying ";id" is refused in the same way.
    EXPECT_EQ(qelSysDownloadCfg(2, "1.1.1.1;id", "in.tar.gz"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), noFile);
    // After all the refusals, /mnt still matches the snapshot taken before them.
    EXPECT_EQ(folder(host_path("/mnt")), before);
}

}  // namespace
