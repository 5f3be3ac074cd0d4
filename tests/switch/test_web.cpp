// The web server step: the archive's opt tree installed over /opt through a
// staging folder, the unit's own files put in place, the console lines.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "support/tar.h"
#include "support/unit_root.h"
#include "switch/receivers.h"
#include "switch/web.h"
#include "system/syslog.h"

namespace {

// The step's console lines: its start, then its end.
const std::string kOk = "init web server ..." + std::string(35, '.') + "OK\r\n";
const std::string kErr = "init web server ..." + std::string(34, '.') + "ERR\r\n";

int g_community_writes = 0;

struct Web : UnitRoot {
    void SetUp() override {
        UnitRoot::SetUp();
        g_community_writes = 0;
        switch_receivers.web_community_files_write = [] { ++g_community_writes; };
    }
    void TearDown() override {
        qelWebServerStop();
        switch_receivers.web_community_files_write = nullptr;
        UnitRoot::TearDown();
    }
    void archive(const Tar& t) { write("/mnt/web.tar.bz2", bzip2(t.end())); }
    unsigned mode(const char* unit_path) {
        struct stat st{};
        return ::stat(host_path(unit_path).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
    }
    // What the staging left in /tmp.
    int staging_left() {
        int n = 0;
        if (DIR* d = ::opendir(host_path("/tmp").c_str())) {
            while (dirent* e = ::readdir(d)) n += std::string(e->d_name).starts_with("web_tmp");
            ::closedir(d);
        }
        return n;
    }
    std::string init() {
        testing::internal::CaptureStdout();
        kpx_web_server_init();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Web, InstallMergesTheOptTreeOnly) {
    host_mkdirs(host_path("/opt/lighttpd/web"));
    write("/opt/lighttpd/web/index.html", "old");
    write("/opt/lighttpd/web/kept.html", "kept");
    archive(Tar()
                .dir("web_tmp/")
                .dir("web_tmp/opt/")
                .file("web_tmp/opt/lighttpd/web/index.html", "new")
                .file("web_tmp/opt/libpcre.so.3", "lib", 0755));
    std::string err;
    ASSERT_TRUE(qelWebArchiveInstall("/mnt/web.tar.bz2", err)) << err;
    EXPECT_EQ(read("/opt/lighttpd/web/index.html"), "new");
    EXPECT_EQ(read("/opt/lighttpd/web/kept.html"), "kept");
    EXPECT_EQ(read("/opt/libpcre.so.3"), "lib");
    EXPECT_FALSE(exists("/lib/libpcre.so.3"));
    EXPECT_FALSE(exists("/web_tmp"));
    EXPECT_EQ(staging_left(), 0);
}

TEST_F(Web, RefusedArchiveLeavesOptAlone) {
    host_mkdirs(host_path("/opt/lighttpd/web"));
    write("/opt/lighttpd/web/index.html", "old");
    archive(Tar().file("web_tmp/opt/lighttpd/web/index.html", "new").member("web_tmp/opt/lighttpd/x", '2'));
    std::string err;
    EXPECT_FALSE(qelWebArchiveInstall("/mnt/web.tar.bz2", err));
    EXPECT_NE(err.find("symbolic link"), std::string::npos) << err;
    EXPECT_EQ(read("/opt/lighttpd/web/index.html"), "old");
    EXPECT_EQ(staging_left(), 0);

    archive(Tar().file("web_tmp/other/x", "x"));
    EXPECT_FALSE(qelWebArchiveInstall("/mnt/web.tar.bz2", err));
    EXPECT_EQ(init(), kErr);
    EXPECT_EQ(g_community_writes, 0);
}

// 214 bytes of bzip2 (tar -cj of web_tmp/opt/lighttpd/web/index.html, 4
// bytes, then web_tmp/opt/lighttpd/web/zeros, 64 MiB of zeros) that unpack
// past the limit by the zeros' header: refused before anything of the
// zeros is written; the step logs why.
TEST_F(Web, AnArchiveThatUnpacksPastTheLimitIsRefused) {
    static_assert(WEB_TREE_MAX == 64u << 20);
    constexpr std::string_view kHex =
        "425a6839314159265359eb0c54ef057e4adf80cd904001ef8210000000f6e7ded008283000b8a12a8d0340000001a641"
        "86864c81918831326869811509189a0340d36a0068693f1638d718882a8aa8990115515512d3c9b0adcd18e72a291155"
        "15512006113e4f0303a92da540d24012f9c83440686e91c25328a2390be72848b081a4ec1a8f7682d15786dd9b9c29b2"
        "469f6386cf0f0b3d28430a450c58910304c82f194ae145515513f98a0ac9329acb0244e7500514720006800000410001"
        "8660294d3150909b12a1213c5dc914e14242d940d4d4";
    std::string bytes;
    for (std::size_t i = 0; i < kHex.size(); i += 2) bytes += char(std::stoi(std::string(kHex.substr(i, 2)), nullptr, 16));
    qelSysLogInit();
    host_mkdirs(host_path("/opt/lighttpd/web"));
    write("/opt/lighttpd/web/index.html", "old");
    write("/mnt/web.tar.bz2", bytes);
    std::string err;
    EXPECT_FALSE(qelWebArchiveInstall("/mnt/web.tar.bz2", err));
    EXPECT_NE(err.find("unpacks to more than 64 MiB"), std::string::npos) << err;
    EXPECT_EQ(read("/opt/lighttpd/web/index.html"), "old");
    EXPECT_FALSE(exists("/opt/lighttpd/web/zeros"));
    EXPECT_EQ(staging_left(), 0);
    EXPECT_EQ(qelWebImageStage("/mnt/web.tar.bz2", err), "");
    EXPECT_EQ(staging_left(), 0);
    EXPECT_EQ(init(), kErr);
    EXPECT_NE(read("/mnt/log.txt").find("Web server archive refused: web_tmp/opt/lighttpd/web/zeros: the archive "
                                        "unpacks to more than 64 MiB"),
              std::string::npos);
}

// The unit's files replace the archive's; the login files only as a pair,
// kept from others; the server runs from the installed tree.
TEST_F(Web, StepCopiesOwnFilesAndStartsTheServer) {
    EXPECT_EQ(init(), "");  // no archive, no step
    // A stand-in server that stays up whatever it is given (sleep itself
    // refuses lighttpd's options and ends at once).
    archive(Tar()
                .file("web_tmp/opt/lighttpd/sbin/lighttpd", "#!/bin/sh\nexec sleep 600\n", 0755)
                .file("web_tmp/opt/lighttpd/config/lighttpd.conf", "server.port = 80\n")
                .file("web_tmp/opt/lighttpd/web/cgi/oem.txt", "archive")
                .file("web_tmp/opt/lighttpd/web/cgi/web_login.txt", "archive"));
    write("/mnt/oem.txt", "unit oem");
    write("/mnt/oltName.txt", "olt-7");
    write("/mnt/lighttpd.conf", "server.port = 8080\n");
    write("/mnt/web_login.txt", "admin");  // its password file is missing

    EXPECT_EQ(init(), kOk);
    EXPECT_EQ(read("/opt/lighttpd/web/cgi/oem.txt"), "unit oem");
    EXPECT_EQ(read("/opt/lighttpd/web/cgi/oltName.txt"), "olt-7");
    EXPECT_FALSE(exists("/opt/lighttpd/web/cgi/onu_name.txt"));
    EXPECT_EQ(read("/opt/lighttpd/config/lighttpd.conf"), "server.port = 8080\n");
    EXPECT_EQ(read("/opt/lighttpd/web/cgi/web_login.txt"), "archive");
    EXPECT_EQ(g_community_writes, 1);
    EXPECT_EQ(qelWebServerStart(), 1);  // runs already
    EXPECT_EQ(qelWebServerStop(), 0);
    EXPECT_EQ(qelWebServerStop(), 1);

    write("/mnt/web_passwd.txt", "secret");
    EXPECT_EQ(init(), kOk);
    EXPECT_EQ(read("/opt/lighttpd/web/cgi/web_login.txt"), "admin");
    EXPECT_EQ(read("/opt/lighttpd/web/cgi/web_passwd.txt"), "secret");
    EXPECT_EQ(mode("/opt/lighttpd/web/cgi/web_passwd.txt"), 0600u);
    EXPECT_EQ(mode("/opt/lighttpd/web/cgi/oem.txt"), 0644u);
}

}  // namespace
