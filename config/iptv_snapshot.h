// A whole snapshot of one of the IPTV readers (switch/iptv.h) into a heap
// buffer: read again with room for every record when the first read was short.
#pragma once

#include <vector>

template <class Rec, class Read>
std::vector<Rec> iptv_snapshot(Read read) {
    std::vector<Rec> recs(64);
    int count = 0;
    if (read(recs.data(), static_cast<int>(recs.size()), &count) != 0) return {};
    if (count > static_cast<int>(recs.size())) {
        recs.resize(static_cast<std::size_t>(count));
        if (read(recs.data(), count, &count) != 0) return {};
    }
    recs.resize(static_cast<std::size_t>(count < static_cast<int>(recs.size()) ? count : recs.size()));
    return recs;
}
