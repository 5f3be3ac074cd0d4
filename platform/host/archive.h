// Unpacking of downloaded tar archives (plain or bzip2-compressed) into a
// folder of the caller's own. Only regular files and folders come out, and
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

// Unpacks a tar stream into `dir` (host path; an empty folder that nobody
// else writes). Every member must be a regular file or a folder whose
// relative name ("./" and empty parts aside) lies inside `tree`, or be one of
// the folders leading to it. An absolute name, a ".." part, a link, a device,
// a FIFO, a member outside the tree or a damaged header refuses the whole
// archive: false with `err` set (what was written stays in `dir`). File modes
// keep their owner's and the read and execute bits of the others.
bool tar_extract(const ArchiveRead& read, const std::string& dir, std::string_view tree,
                 std::string& err);

// tar_extract of a bzip2-compressed tar file (host path).
bool tar_bz2_extract(const std::string& archive, const std::string& dir, std::string_view tree,
                     std::string& err);
