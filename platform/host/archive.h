// Unpacking of downloaded tar archives (plain, gzip- or bzip2-compressed)
// into a folder of the caller's own. Only regular files and folders come out, and
// only inside the one tree the caller names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Reads the next bytes of an archive into buf: the count, 0 at its end, -1
// on a read error.
using ArchiveRead = std::function<long(std::uint8_t* buf, std::size_t size)>;

// Asked about each member before anything of it is written: its name
// relative to the archive's top ("." and empty parts dropped, parts joined by
// '/'), whether it is a folder, and its size. False refuses the archive; the
// check sets `err`.
using ArchiveMemberCheck =
    std::function<bool(std::string_view name, bool is_dir, std::uint64_t size, std::string& err)>;

// Unpacks a tar stream into `dir` (host path; an empty folder that nobody
// else writes). Every member must be a regular file or a folder whose
// relative name ("./" and empty parts aside) lies inside `tree`, or be one of
// the folders leading to it. An absolute name, a ".." part, a link, a device,
// a FIFO, a member outside the tree or a damaged header refuses the whole
// archive: false with `err` set (what was written stays in `dir`). File modes
// keep their owner's and the read and execute bits of the others.
bool tar_extract(const ArchiveRead& read, const std::string& dir, std::string_view tree,
                 std::string& err, const ArchiveMemberCheck& check = {});

// tar_extract of a bzip2-compressed tar file (host path). Bytes after the
// last complete stream that do not start another one are ignored, as bzip2
// ignores them (the web image check appends its version and date).
bool tar_bz2_extract(const std::string& archive, const std::string& dir, std::string_view tree,
                     std::string& err, const ArchiveMemberCheck& check = {});
// tar_extract of a gzip-compressed tar file (host path): one or more gzip
// members; anything else (plain data, a damaged or cut stream, bytes after
// the last member) refuses the archive.
bool tar_gz_extract(const std::string& archive, const std::string& dir, std::string_view tree,
                    std::string& err, const ArchiveMemberCheck& check = {});
