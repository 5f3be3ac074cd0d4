/*
 * Extracts tar archives, read through a caller's read callback, into a folder, restricted to one
 * subtree. Extractor reads 512-byte headers and checks their checksums and sizes. It applies GNU
 * long names and pax path records to the next member. It refuses links, devices, FIFOs, absolute
 * names and "..". Folders and regular files are created beneath dir. The bzip2 and gzip front ends
 * put a decoder behind the read callback and accept streams or members one after another. After
 * extraction they read the rest of the data, so a check that fails at the end still fails the
 * call.
 */
#include "platform/host/archive.h"

#include <array>
#include <bzlib.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t kBlock = 512;
// Long names and extended headers larger than this are not names.
constexpr std::uint64_t kMetaMax = 64 * 1024;

using Block = std::array<std::uint8_t, kBlock>;

// Header fields: offset and length in the block.
struct Field {
    std::size_t off, len;
};
// These offsets and lengths follow the ustar header layout.
constexpr Field kName{0, 100}, kMode{100, 8}, kSize{124, 12}, kChksum{148, 8}, kMagic{257, 6},
    kPrefix{345, 155};
// The type is the single byte at this offset.
constexpr std::size_t kTypeflag = 156;

std::string_view text(const Block& b, Field f) {
    // The field up to its first NUL, or the whole field when it has none, as a full 100-byte name
    // does.
    const char* p = reinterpret_cast<const char*>(b.data() + f.off);
    return std::string_view(p, strnlen(p, f.len));
}

// An octal number field: blanks and NULs around the digits. Base-256 sizes
// (members of 8 GiB and more) are not taken.
std::optional<std::uint64_t> octal(const Block& b, Field f) {
    std::string_view s(reinterpret_cast<const char*>(b.data() + f.off), f.len);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '7'; ++i, ++digits) {
        // Refuses once v reaches 2^60, before a shift by 3 could push digits out of 64 bits.
        if (v >> 60) return std::nullopt;
        v = v << 3 | std::uint64_t(s[i] - '0');
    }
    // Only blanks or NULs may follow the digits. For example, "0000644 \0" gives 0644 (420), and
    // "12a" fails.
    for (; i < s.size(); ++i)
        if (s[i] != ' ' && s[i] != '\0') return std::nullopt;
    // A field of only blanks or NULs is invalid rather than zero.
    if (!digits) return std::nullopt;
    return v;
}

// The checksum counts the header with its own field as blanks; old writers
// summed signed bytes.
bool checksum_ok(const Block& b) {
    auto want = octal(b, kChksum);
    if (!want) return false;
    std::uint64_t u = 0;
    std::int64_t s = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        // The eight checksum bytes count as eight blanks of 32 each.
        bool in_field = i >= kChksum.off && i < kChksum.off + kChksum.len;
        std::uint8_t c = in_field ? ' ' : b[i];
        u += c;
        s += static_cast<std::int8_t>(c);
    }
    // Either the unsigned sum or the signed sum is accepted.
    return *want == u || std::int64_t(*want) == s;
}

bool all_zero(const Block& b) {
    for (std::uint8_t c : b)
        if (c) return false;
    return true;
}

// Splits a member name into its parts, dropping "." and empty ones; refuses
// an absolute name and "..".
bool name_parts(std::string_view name, std::vector<std::string_view>& parts, std::string& err) {
    // The whole name is checked before it is split.
    if (name.starts_with('/')) {
        err = "absolute member name " + std::string(name);
        return false;
    }
    if (name.find('\0') != std::string_view::npos) {
        err = "member name with a NUL";
        return false;
    }
    parts.clear();
    while (!name.empty()) {
        auto slash = name.find('/');
        std::string_view part = name.substr(0, slash);
        // For example, "a//./b/" gives the parts a and b.
        name = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            err = "member name with \"..\"";
            return false;
        }
        parts.push_back(part);
    }
    return true;
}

const char* refused_type(char type) {
    switch (type) {
    case '1': return "hard link";
    case '2': return "symbolic link";
    case '3': return "character device";
    case '4': return "block device";
    case '6': return "FIFO";
    // Any other type is left to run's own check.
    default: return nullptr;
    }
}

class Extractor {
public:
    Extractor(const ArchiveRead& read, const std::string& dir, std::string_view tree,
              const ArchiveMemberCheck& check)
        : read_(read), dir_(dir), check_(check) {
        // The tree is split by the member-name rules, so "./a/b/" and "a/b" give the same parts. t
        // holds the string that the views point into until they are copied into tree_.
        std::string t(tree);
        std::vector<std::string_view> parts;
        std::string unused;
        name_parts(t, parts, unused);
        for (auto p : parts) tree_.emplace_back(p);
    }

    // Reads header after header until the first all-zero block, which ends the archive. A second
    // end block is not read.
    bool run(std::string& err) {
        std::string long_name, pax_name;
        for (;;) {
            Block h;
            int got = block(h);
            if (got < 0) return fail(err, "read error");
            // A clean end of data where a header should be is an error.
            if (got == 0) return fail(err, "archive ends without its end blocks");
            if (all_zero(h)) return true;
            if (!checksum_ok(h)) return fail(err, "bad header checksum");
            auto size = octal(h, kSize);
            if (!size) return fail(err, "bad member size");
            char type = char(h[kTypeflag]);
            // GNU long names ('L') and pax headers ('x', 'g') are read whole, up to kMetaMax, and
            // name only the next member. A global header's content is read and dropped.
            if (type == 'L' || type == 'x' || type == 'g') {
                std::string data;
                if (*size > kMetaMax) return fail(err, "extended header too long");
                if (!content(*size, &data, -1)) return fail(err, "archive ends inside a member");
                if (type == 'L')
                    long_name = data.substr(0, strnlen(data.c_str(), data.size()));
                else if (type == 'x' && !pax_path(data, pax_name))
                    return fail(err, "bad extended header");
                continue;
            }
            // A pax path comes before a GNU long name, which comes before the ustar prefix and
            // name.
            std::string name = !pax_name.empty()    ? pax_name
                               : !long_name.empty() ? long_name
                                                    : ustar_name(h);
            // Cleared so they name this member alone.
            pax_name.clear();
            long_name.clear();
            if (const char* what = refused_type(type))
                return fail(err, std::string(what) + " " + name);
            bool is_dir = type == '5';
            // Accepts '0', NUL (the old regular-file type) and '7' as regular files. Any other
            // type is refused.
            if (!is_dir && type != '0' && type != '\0' && type != '7')
                return fail(err, "member type '" + std::string(1, type) + "' of " + name);
            std::vector<std::string_view> parts;
            if (!name_parts(name, parts, err)) return false;
            // A folder named only by "." parts is skipped.
            if (parts.empty()) {
                if (is_dir) continue;  // "./"
                return fail(err, "member without a name");
            }
            if (!inside_tree(parts, is_dir))
                return fail(err, "member outside " + tree_text() + ": " + name);
            if (check_) {
                std::string rel;
                // rel is the normalised name joined by '/', so "./a//b" becomes "a/b". A false
                // from check stops extraction with whatever err it left.
                for (auto p : parts) (rel += rel.empty() ? "" : "/") += p;
                if (!check_(rel, is_dir, *size, err)) return false;
            }
            std::string path = dir_;
            for (auto p : parts) {
                path += '/';
                path += p;
            }
            if (is_dir) {
                // A folder member's data, if it has any, is skipped.
                if (!make_dirs(path, err)) return false;
                if (!content(*size, nullptr, -1)) return fail(err, "archive ends inside a member");
                continue;
            }
            // Makes the parent folders. rfind always finds a '/' added in the loop above.
            if (!make_dirs(path.substr(0, path.rfind('/')), err)) return false;
            // The mode is limited to 0755, which drops setuid, setgid, sticky and group or other
            // write. An unreadable mode field gives 0644.
            auto mode = octal(h, kMode).value_or(0644) & 0755;
            // O_NOFOLLOW makes the open fail when the final path is a symbolic link. O_TRUNC
            // replaces an existing file. The file stays 0600 until fchmod.
            int fd =
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return fail(err, path + ": " + std::strerror(errno));
            bool ok = content(*size, nullptr, fd);
            // fchmod runs even after a failed copy, and ok keeps the copy's result.
            ok = ::fchmod(fd, mode_t(mode)) == 0 && ok;
            // io_error_ tells a failed write apart from an archive cut short, for the message.
            if (::close(fd) != 0 || !ok)
                return fail(err, path + ": " +
                                     (io_error_ ? "write error" : "archive ends inside a member"));
        }
    }

private:
    // One block: 1, 0 at a clean end, -1 on a read error or a partial block.
    int block(Block& b) {
        // Loops because read_ may return fewer bytes than asked. An end of data after part of a
        // block is an error.
        std::size_t have = 0;
        while (have < kBlock) {
            long n = read_(b.data() + have, kBlock - have);
            if (n < 0) return -1;
            if (n == 0) return have ? -1 : 0;
            have += std::size_t(n);
        }
        return 1;
    }

    // A member's data with its padding: kept in `out`, written to `fd`, or
    // skipped.
    bool content(std::uint64_t size, std::string* out, int fd) {
        // Reads whole blocks and keeps only the first size bytes, so the padding is consumed. For
        // example, 700 bytes take two blocks, 512 bytes then 188.
        Block b;
        while (size) {
            if (block(b) != 1) return false;
            std::size_t n = size < kBlock ? std::size_t(size) : kBlock;
            if (out) out->append(reinterpret_cast<const char*>(b.data()), n);
            for (std::size_t off = 0; fd >= 0 && off < n;) {
                ssize_t w = ::write(fd, b.data() + off, n - off);
                // A write interrupted by a signal is retried.
                if (w < 0 && errno == EINTR) continue;
                // A write of zero bytes counts as a failure so the loop cannot spin.
                if (w <= 0) {
                    io_error_ = true;
                    return false;
                }
                off += std::size_t(w);
            }
            size -= n;
        }
        return true;
    }

    static std::string ustar_name(const Block& h) {
        std::string name(text(h, kName));
        std::string_view prefix = text(h, kPrefix);
        // Only a header whose magic field reads exactly "ustar" up to its NUL has its prefix
        // joined.
        if (text(h, kMagic) == "ustar" && !prefix.empty()) name = std::string(prefix) + "/" + name;
        return name;
    }

    // The "path" record of an extended header: "LEN path=VALUE\n" records.
    static bool pax_path(const std::string& data, std::string& path) {
        // Each record begins with its total length in decimal, counting the digits, the space and
        // the newline; "16 path=abc/def\n" is 16 bytes.
        std::size_t pos = 0;
        while (pos < data.size()) {
            std::size_t sp = data.find(' ', pos);
            if (sp == std::string::npos) return false;
            std::size_t len = 0;
            for (std::size_t i = pos; i < sp; ++i) {
                // len is capped while it is parsed, so the multiply cannot overflow.
                if (data[i] < '0' || data[i] > '9' || len > kMetaMax) return false;
                len = len * 10 + std::size_t(data[i] - '0');
            }
            // The record must be longer than its length field and space, fit inside the data and
            // end in a newline.
            if (len <= sp - pos + 1 || len > data.size() - pos || data[pos + len - 1] != '\n')
                return false;
            std::string_view rec(data.data() + sp + 1, pos + len - 1 - (sp + 1));
            // A later path record replaces an earlier one, and other keys are ignored.
            if (rec.starts_with("path=")) path = rec.substr(5);
            pos += len;
        }
        return true;
    }

    // Inside the tree, or a folder on the way to it.
    bool inside_tree(const std::vector<std::string_view>& parts, bool is_dir) const {
        // With tree a/b, the folders a and a/b pass as the way in and a/b/c passes. A file a/b and
        // a folder a/x fail. An empty tree admits every member.
        std::size_t common = std::min(parts.size(), tree_.size());
        for (std::size_t i = 0; i < common; ++i)
            if (parts[i] != tree_[i]) return false;
        return parts.size() >= tree_.size() ? parts.size() > tree_.size() || is_dir : is_dir;
    }

    std::string tree_text() const {
        std::string s;
        for (auto& p : tree_) s += (s.empty() ? "" : "/") + p;
        return s;
    }

    // Folders below dir_: made as needed; one that is something else fails.
    bool make_dirs(const std::string& path, std::string& err) {
        // Walks the path one '/' at a time. lstat does not follow links, so a symbolic link in the
        // way counts as not a folder. A missing folder is created 0755.
        for (std::size_t pos = dir_.size(); pos != std::string::npos;) {
            pos = path.find('/', pos + 1);
            std::string cur = path.substr(0, pos);
            struct stat st {};
            if (::lstat(cur.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) continue;
                return fail(err, cur + ": not a folder");
            }
            if (::mkdir(cur.c_str(), 0755) != 0)
                return fail(err, cur + ": " + std::strerror(errno));
        }
        return true;
    }

    static bool fail(std::string& err, std::string why) {
        err = std::move(why);
        return false;
    }

    // read_ and check_ are references, so the Extractor lives only within the tar_extract call
    // that builds it.
    const ArchiveRead& read_;
    std::string dir_;
    const ArchiveMemberCheck& check_;
    std::vector<std::string> tree_;
    bool io_error_ = false;
};

}  // namespace

bool tar_extract(const ArchiveRead& read, const std::string& dir, std::string_view tree,
                 std::string& err, const ArchiveMemberCheck& check) {
    return Extractor(read, dir, tree, check).run(err);
}

bool tar_bz2_extract(const std::string& archive, const std::string& dir, std::string_view tree,
                     std::string& err, const ArchiveMemberCheck& check) {
    // "e" is glibc's close-on-exec mode flag.
    FILE* f = std::fopen(archive.c_str(), "rbe");
    if (!f) {
        err = archive + ": " + std::strerror(errno);
        return false;
    }
    // bzip2 streams one after another, as bzip2 -d reads them.
    int bzerr = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&bzerr, f, 0, 0, nullptr, 0);
    bool bad_stream = bzerr != BZ_OK;
    bool ended = false;  // the current stream is through
    // Returns decoded bytes, 0 at the end of the data and -1 once any stream is bad. A read that
    // yields no bytes without error loops again.
    ArchiveRead read = [&](std::uint8_t* buf, std::size_t size) -> long {
        for (;;) {
            if (bad_stream) return -1;
            if (!bz) return 0;
            if (ended) {
                void* unused = nullptr;
                int n_unused = 0;
                // Bytes the finished decoder had read past its stream's end are taken back to
                // start the next stream.
                BZ2_bzReadGetUnused(&bzerr, bz, &unused, &n_unused);
                std::vector<char> rest(static_cast<char*>(unused),
                                       static_cast<char*>(unused) + n_unused);
                // The handle is closed only after its unused bytes have been copied into rest.
                BZ2_bzReadClose(&bzerr, bz);
                bz = nullptr;
                // Another stream follows only where its magic does.
                while (rest.size() < 3) {
                    int c = std::fgetc(f);
                    if (c == EOF) break;
                    rest.push_back(char(c));
                }
                // Anything but "BZh" after a stream, trailing bytes included, is taken as the end
                // of the data.
                if (rest.size() < 3 || std::memcmp(rest.data(), "BZh", 3) != 0) return 0;
                // rest is handed over as already-read input for the new stream.
                bz = BZ2_bzReadOpen(&bzerr, f, 0, 0, rest.data(), int(rest.size()));
                bad_stream = bzerr != BZ_OK;
                ended = false;
                continue;
            }
            int n = BZ2_bzRead(&bzerr, bz, buf, int(size));
            if (bzerr == BZ_STREAM_END)
                ended = true;
            else if (bzerr != BZ_OK)
                bad_stream = true;
            // Bytes that come with a stream end are returned now, and the switch to the next
            // stream happens on the following call.
            if (n > 0 && !bad_stream) return n;
        }
    };
    bool ok = !bad_stream && tar_extract(read, dir, tree, err, check);
    // The rest of the stream still has to pass its checks: a damaged block
    // may show only at its end.
    std::uint8_t rest[4096];
    // Reads on until the end of the data or an error.
    while (ok && !bad_stream && read(rest, sizeof rest) > 0) {
    }
    ok = ok && !bad_stream;
    // A bzip2 error replaces any message from the tar reader.
    if (!ok && bad_stream) err = archive + ": bad bzip2 data";
    // bz is null when the last stream was already closed.
    if (bz) BZ2_bzReadClose(&bzerr, bz);
    std::fclose(f);
    return ok;
}

bool tar_gz_extract(const std::string& archive, const std::string& dir, std::string_view tree,
                    std::string& err, const ArchiveMemberCheck& check) {
    FILE* f = std::fopen(archive.c_str(), "rbe");
    if (!f) {
        err = archive + ": " + std::strerror(errno);
        return false;
    }
    z_stream z{};
    // 16 + window bits: gzip members only, never raw or zlib data.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        std::fclose(f);
        err = "cannot start the gzip decoder";
        return false;
    }
    std::array<std::uint8_t, 16384> in{};
    bool bad = false;
    bool between = false;  // a member has ended, none started since
    bool finished = false;
    ArchiveRead read = [&](std::uint8_t* buf, std::size_t size) -> long {
        if (bad) return -1;
        z.next_out = buf;
        // Capped at 1 MiB so the length fits in uInt.
        z.avail_out = uInt(std::min<std::size_t>(size, 1u << 20));
        const uInt want = z.avail_out;
        // Repeats until some output appears, the data ends cleanly, or decoding fails. A return of
        // 0 therefore means the end.
        while (z.avail_out == want && !finished) {
            if (z.avail_in == 0) {
                std::size_t n = std::fread(in.data(), 1, in.size(), f);
                if (n == 0) {
                    // The end of the file is clean only between members. Inside a member, or after
                    // a read error, it is bad data.
                    if (between && !std::ferror(f)) {
                        finished = true;
                        break;
                    }
                    bad = true;  // cut inside a member, or a read error
                    return -1;
                }
                z.next_in = in.data();
                z.avail_in = uInt(n);
            }
            if (between) {
                // A new member starts from the remaining input, which inflateReset leaves in
                // place. Bytes that do not begin a gzip member make inflate fail, so trailing
                // garbage counts as bad data.
                inflateReset(&z);
                between = false;
            }
            int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                between = true;
            else if (rc != Z_OK) {
                bad = true;
                return -1;
            }
        }
        // The number of bytes written into buf.
        return long(want - z.avail_out);
    };
    bool ok = tar_extract(read, dir, tree, err, check);
    // The members' checks come at their ends: the rest is read through, up
    // to the size of the padding a tar writer leaves.
    std::uint8_t rest[4096];
    std::size_t drained = 0;
    // More than 1 MiB of decoded data after the end blocks, or a decode error, fails the call.
    for (long n; ok && (n = read(rest, sizeof rest)) != 0;) {
        drained += std::size_t(n < 0 ? 0 : n);
        if (n < 0 || drained > (1u << 20)) ok = false;
    }
    // A gzip error takes precedence, and an empty err means the tar reader itself succeeded.
    if (!ok && bad) err = archive + ": bad gzip data";
    else if (!ok && err.empty()) err = archive + ": too much data after the end blocks";
    inflateEnd(&z);
    std::fclose(f);
    return ok;
}
