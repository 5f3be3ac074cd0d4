// The in-memory configuration text and the quoting of free texts.
#include "config/cfg_text.h"

#include <cstdlib>

#include "platform/host/host.h"

// open_memstream updates buf_ and len_ on each flush; f_ stays null when the stream cannot be
// made.
CfgText::CfgText() { f_ = ::open_memstream(&buf_, &len_); }

CfgText::~CfgText() {
    if (f_) std::fclose(f_);
    // Freed only after fclose, which leaves the final buffer and length in place.
    std::free(buf_);
}

std::string_view CfgText::text() {
    // The flush makes buf_ and len_ cover every write so far; a later write may move the buffer.
    if (!f_ || std::fflush(f_) != 0 || std::ferror(f_)) return {};
    return {buf_, len_};
}

bool CfgText::commit(const char* unitPath, unsigned mode) {
    if (!f_ || std::fflush(f_) != 0 || std::ferror(f_)) return false;
    return host_write_file_atomic(host_path(unitPath), std::string_view(buf_, len_), mode);
}

std::string cfgWord(std::string_view text) {
    // Example: `a b` becomes `"a b"`, and an empty text becomes `""`.
    bool quote = text.empty() || text.front() == '\'' || text.front() == '"' ||
                 text.find_first_of(" #") != std::string_view::npos;
    if (!quote) return std::string(text);
    return "\"" + std::string(text) + "\"";
}
