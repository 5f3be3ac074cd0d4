// Tar archives built in a test, member by member, as GNU tar and Python's
// tarfile write them, and bzip2 and gzip compression.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bzlib.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

// A tar archive built member by member, as GNU tar and Python's tarfile
// write them.
struct Tar {
    // The archive so far: each member is a 512-byte header, then its data zero-padded to a
    // multiple of 512. end() adds the closing blocks.
    std::string bytes;

    Tar& member(const std::string& name, char type, const std::string& data = "", unsigned mode = 0644,
                const std::string& prefix = "") {
        // Fields follow the ustar layout, and any byte left unset stays NUL.
        std::string h(512, '\0');
        // The name field holds 100 bytes. Longer names are cut, and a name of exactly 100 bytes
        // has no terminator.
        std::memcpy(&h[0], name.data(), std::min<std::size_t>(name.size(), 100));
        std::snprintf(&h[100], 8, "%07o", mode);
        std::snprintf(&h[108], 8, "%07o", 0);
        std::snprintf(&h[116], 8, "%07o", 0);
        // The size is written as 11 octal digits plus a NUL, so 700 bytes gives "00000001274".
        std::snprintf(&h[124], 12, "%011o", unsigned(data.size()));
        std::snprintf(&h[136], 12, "%011o", 0);
        h[156] = type;
        // Hard-link ('1') and symbolic-link ('2') members get this link target in the linkname
        // field.
        if (type == '2' || type == '1') std::memcpy(&h[157], "/etc/passwd", 11);
        std::memcpy(&h[257], "ustar", 6);
        std::memcpy(&h[263], "00", 2);
        std::memcpy(&h[345], prefix.data(), prefix.size());
        // The checksum is summed with its own field read as eight spaces, so the field must be
        // blanked before the loop.
        std::memset(&h[148], ' ', 8);
        unsigned sum = 0;
        for (unsigned char c : h) sum += c;
        // Six octal digits and a NUL, which leaves the field's last byte a space.
        std::snprintf(&h[148], 8, "%06o", sum);
        bytes += h;
        bytes += data;
        // Pads to the next block boundary: 700 bytes of data get 324 zeros, while 512 bytes or
        // none get none.
        bytes.append((512 - data.size() % 512) % 512, '\0');
        return *this;
    }
    Tar& file(const std::string& name, const std::string& data, unsigned mode = 0644) {
        return member(name, '0', data, mode);
    }
    Tar& dir(const std::string& name) { return member(name, '5', "", 0755); }
    // A name longer than the header's field, the GNU way and the pax way.
    Tar& gnu_long(const std::string& name, const std::string& data) {
        // The 'L' member carries the full name with its NUL, and the header that follows holds
        // only the first 99 characters.
        member("././@LongLink", 'L', name + '\0');
        return file(name.substr(0, 99), data);
    }
    Tar& pax(const std::string& name, const std::string& data) {
        std::string rec = " path=" + name + "\n";
        // The record's leading length counts its own digits. For " path=abc\n" (10 bytes), len 11
        // gives 2+10=12, so len becomes 12 and the record is "12 path=abc\n".
        std::size_t len = rec.size() + 1;
        while (std::to_string(len).size() + rec.size() != len) ++len;
        member("PaxHeader/x", 'x', std::to_string(len) + rec);
        // Readers that honor pax headers take the name from the record, not from this header.
        return file("placeholder", data);
    }
    // Two zero blocks close the archive. bytes is left as it is, so more members can still be
    // added afterwards.
    std::string end() const { return bytes + std::string(1024, '\0'); }
};

inline std::string bzip2(const std::string& data) {
    // The buffer is sized for any bzip2 output. len goes in as the capacity and comes back as the
    // compressed length.
    std::vector<char> out(data.size() * 2 + 1024);
    unsigned len = unsigned(out.size());
    // Block size 9, no verbose output, default work factor. A failure is only recorded, and
    // whatever len holds is still returned.
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), unsigned(data.size()), 9,
                                       0, 0),
              BZ_OK);
    return std::string(out.data(), len);
}


// One gzip member, as gzip writes it.
inline std::string gzip(const std::string& data) {
    z_stream z{};
    // 16 + MAX_WBITS selects the gzip header and trailer instead of zlib's; memory level 8.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer is at least deflateBound bytes, so a single Z_FINISH call completes the stream.
    std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // total_out is the compressed length, and the rest of the buffer is dropped.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
