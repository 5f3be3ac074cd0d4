/*
 * Tests for the tar reader and its bzip2 and gzip front ends. The Archive fixture gives each test
 * a fresh temporary folder with an empty out folder inside it, and the Tar helper builds archives
 * in memory. A test either feeds the tar bytes straight to tar_extract through an in-memory read
 * callback, or writes compressed bytes to a file for tar_bz2_extract or tar_gz_extract. The
 * expectations check which files land under out, with what contents and modes, and that a refused
 * archive leaves a reason in err.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/archive.h"
#include "platform/host/host.h"
#include "support/tar.h"

namespace {

struct Archive : ::testing::Test {
    std::string dir, out;
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/qelarchiveXXXXXX";
        dir = ::mkdtemp(tmpl);
        out = dir + "/out";
        ::mkdir(out.c_str(), 0700);
    }
    // Removing dir also removes out and anything an escaping member could have written beside it.
    void TearDown() override { host_remove_tree(dir); }

    bool extract(const std::string& tar, std::string& err) {
        std::size_t pos = 0;
        // Serves the tar from pos onward and returns 0 once every byte has been handed out; pos
        // never passes tar.size(), so the subtraction cannot wrap.
        ArchiveRead read = [&](std::uint8_t* buf, std::size_t size) -> long {
            std::size_t n = std::min(size, tar.size() - pos);
            std::memcpy(buf, tar.data() + pos, n);
            pos += n;
            return long(n);
        };
        return tar_extract(read, out, "web_tmp/opt", err);
    }
    std::string read(const std::string& rel) {
        std::string data;
        EXPECT_TRUE(host_read_file(out + "/" + rel, data)) << rel;
        return data;
    }
    unsigned mode(const std::string& rel) {
        struct stat st{};
        return ::lstat((out + "/" + rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(Archive, UnpacksFilesAndFoldersOfTheTree) {
    std::string long_name = "web_tmp/opt/lighttpd/web/" + std::string(120, 'n') + ".html";
    Tar t;
    // Folder entries for the tree's parents, with or without "./", are accepted even though they
    // lie outside web_tmp/opt.
    t.dir("./").dir("./web_tmp/").dir("web_tmp/opt/");
    t.file("web_tmp/opt/lighttpd/sbin/lighttpd", "\x7f" "ELF", 04777);
    // Doubled slashes and "./" parts still land on the plain path.
    t.file("./web_tmp//opt/./lighttpd/web/index.html", "<html>", 0666);
    t.member("index.html", '0', "split", 0644, "web_tmp/opt/lighttpd/web/cgi");
    // The name is over 100 characters, so it needs the GNU long-name record to survive.
    t.gnu_long(long_name, "long");
    t.pax("web_tmp/opt/libpcre.so.3", "lib");
    t.file("web_tmp/opt/lighttpd/web/index.html", "<html>2");  // a later copy wins
    std::string archive = dir + "/web.tar.bz2";
    // Two bzip2 streams one after the other, as parallel compressors write.
    std::string tar = t.end();
    // 1536 bytes is three 512-byte blocks, so the split falls on a block boundary inside the
    // archive.
    ASSERT_TRUE(host_write_file_atomic(archive, bzip2(tar.substr(0, 1536)) + bzip2(tar.substr(1536))));

    std::string err;
    ASSERT_TRUE(tar_bz2_extract(archive, out, "web_tmp/opt", err)) << err;
    EXPECT_EQ(read("web_tmp/opt/lighttpd/sbin/lighttpd"), "\x7f" "ELF");
    EXPECT_EQ(mode("web_tmp/opt/lighttpd/sbin/lighttpd"), 0755u);
    EXPECT_EQ(read("web_tmp/opt/lighttpd/web/index.html"), "<html>2");
    EXPECT_EQ(mode("web_tmp/opt/lighttpd/web/index.html"), 0644u);
    EXPECT_EQ(read("web_tmp/opt/lighttpd/web/cgi/index.html"), "split");
    EXPECT_EQ(read(long_name), "long");
    EXPECT_EQ(read("web_tmp/opt/libpcre.so.3"), "lib");
    EXPECT_EQ(mode("web_tmp/opt/placeholder"), 0u);
}

// Each hostile member refuses the archive, and nothing lands outside the
// folder or outside the tree.
TEST_F(Archive, RefusesHostileMembers) {
    struct Case {
        const char* what;
        Tar tar;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"absolute", Tar().file("/web_tmp/opt/x", "x"), "absolute"},
        {"dot-dot", Tar().file("web_tmp/opt/../../../escaped", "x"), ".."},
        {"pax dot-dot", Tar().pax("web_tmp/opt/../../escaped", "x"), ".."},
        {"symlink", Tar().member("web_tmp/opt/link", '2'), "symbolic link"},
        {"hard link", Tar().member("web_tmp/opt/link", '1'), "hard link"},
        {"char device", Tar().member("web_tmp/opt/null", '3'), "character device"},
        {"block device", Tar().member("web_tmp/opt/sda", '4'), "block device"},
        {"fifo", Tar().member("web_tmp/opt/fifo", '6'), "FIFO"},
        {"outside the tree", Tar().file("web_tmp/opt/ok", "x").file("lib/libc.so.6", "x"), "outside"},
        {"beside the tree", Tar().file("web_tmp/readme", "x"), "outside"},
        {"tree as a file", Tar().file("web_tmp/opt", "x"), "outside"},
        {"unknown type", Tar().member("web_tmp/opt/sparse", 'S'), "type"},
    };
    // out is rebuilt for each case so that files from an earlier case cannot satisfy or spoil a
    // later check.
    for (Case& c : cases) {
        host_remove_tree(out);
        ::mkdir(out.c_str(), 0700);
        std::string err;
        EXPECT_FALSE(extract(c.tar.end(), err)) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        // out/web_tmp/opt/../../../escaped resolves to dir/escaped, one level above out, so the
        // dot-dot case is checked there.
        EXPECT_NE(::access((dir + "/escaped").c_str(), F_OK), 0) << c.what;
        // In the "outside the tree" case the first member is valid, so this shows the later member
        // was not written either.
        EXPECT_NE(::access((out + "/lib").c_str(), F_OK), 0) << c.what;
        EXPECT_NE(::access((out + "/web_tmp/readme").c_str(), F_OK), 0) << c.what;
    }
}

TEST_F(Archive, RefusesDamagedArchives) {
    std::string good = Tar().file("web_tmp/opt/a", std::string(1000, 'a')).end();
    std::string bad_sum = good;
    // Changing the first name byte leaves the stored header checksum wrong.
    bad_sum[0] = 'X';
    std::string bad_size = Tar().file("web_tmp/opt/a", "a").end();
    // Offset 124 is the start of the ustar size field; the member's header now disagrees with the
    // data that follows.
    std::memcpy(&bad_size[124], "9999", 4);
    std::string err;
    EXPECT_TRUE(extract(good, err)) << err;
    EXPECT_FALSE(extract(bad_sum, err));
    EXPECT_NE(err.find("checksum"), std::string::npos) << err;
    // good is a 512-byte header, 1000 bytes of data padded to 1024, and the end blocks. Cutting at
    // 1024 leaves only 512 of the data, 1536 ends right after the data, and 1600 adds 64 bytes of
    // a block.
    EXPECT_FALSE(extract(good.substr(0, 1024), err));  // inside the member
    EXPECT_NE(err.find("ends inside"), std::string::npos) << err;
    EXPECT_FALSE(extract(good.substr(0, 1536), err));  // without its end
    EXPECT_NE(err.find("end blocks"), std::string::npos) << err;
    EXPECT_FALSE(extract(good.substr(0, 1600), err));  // a partial block
    EXPECT_FALSE(extract(bad_size, err));

    std::string archive = dir + "/bad.tar.bz2";
    std::string packed = bzip2(good);
    // Flipping bits mid-stream damages the bzip2 data itself rather than the tar inside it.
    packed[packed.size() / 2] ^= 0x55;
    ASSERT_TRUE(host_write_file_atomic(archive, packed));
    EXPECT_FALSE(tar_bz2_extract(archive, out, "web_tmp/opt", err));
    EXPECT_NE(err.find("bzip2"), std::string::npos) << err;
    EXPECT_FALSE(tar_bz2_extract(dir + "/missing.tar.bz2", out, "web_tmp/opt", err));
}

// The gzip reader takes one or more members and asks the caller's check
// about each tar member before writing it; anything that is not whole gzip
// data is refused.
TEST_F(Archive, GzipArchivesAndTheMemberCheck) {
    std::string tar = Tar().dir("./").file("./sw.cfg", "a").file("link-1-1-1-1.cfg", std::string(3000, 'l')).end();
    std::string archive = dir + "/cfg.tar.gz";
    std::vector<std::string> seen;
    // Records each member the reader asks about as name, "/" for folders, and size, and refuses
    // only the name "refused".
    ArchiveMemberCheck check = [&](std::string_view name, bool is_dir, std::uint64_t size, std::string& err) {
        seen.push_back(std::string(name) + (is_dir ? "/" : "") + ":" + std::to_string(size));
        if (name == "refused") err = "refused by the check";
        return name != "refused";
    };
    std::string err;
    ASSERT_TRUE(host_write_file_atomic(archive, gzip(tar.substr(0, 1024)) + gzip(tar.substr(1024))));
    // An empty tree name takes every member.
    ASSERT_TRUE(tar_gz_extract(archive, out, "", err, check)) << err;
    // The "./" folder entry never reaches the check, and "./sw.cfg" reaches it without its "./".
    EXPECT_EQ(seen, (std::vector<std::string>{"sw.cfg:1", "link-1-1-1-1.cfg:3000"}));
    EXPECT_EQ(read("sw.cfg"), "a");
    EXPECT_EQ(read("link-1-1-1-1.cfg"), std::string(3000, 'l'));

    std::string packed = gzip(tar);
    std::string bad_crc = packed;
    // A gzip member ends with a 4-byte CRC-32 and a 4-byte length, so size - 6 falls inside the
    // CRC.
    bad_crc[bad_crc.size() - 6] ^= 1;
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"plain tar", tar, "gzip"},
        {"bad crc", bad_crc, "gzip"},
        {"cut short", packed.substr(0, packed.size() - 10), "gzip"},
        {"bytes after the member", packed + "garbage!", "gzip"},
        {"empty", "", "gzip"},
        {"refused member", gzip(Tar().file("ok", "1").file("refused", "2").end()), "refused by the check"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host_write_file_atomic(archive, c.bytes));
        EXPECT_FALSE(tar_gz_extract(archive, out, "", err, check)) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
    }
    // Checked once after every case: the refused member is not written, even though the member
    // before it in the same archive was accepted.
    EXPECT_NE(::access((out + "/refused").c_str(), F_OK), 0);
}

// bzip2 ignores bytes after the last stream that do not start another one,
// as the web image check's version and date that follow the archive.
TEST_F(Archive, Bzip2IgnoresATrailerAfterTheLastStream) {
    std::string archive = dir + "/web.tar.bz2";
    ASSERT_TRUE(host_write_file_atomic(archive, bzip2(Tar().file("web_tmp/opt/a", "a").end()) + "\x01\x02\x03\x04" "261215"));
    std::string err;
    ASSERT_TRUE(tar_bz2_extract(archive, out, "web_tmp/opt", err)) << err;
    EXPECT_EQ(read("web_tmp/opt/a"), "a");
}

}  // namespace
