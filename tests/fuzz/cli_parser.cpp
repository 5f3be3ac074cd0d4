// Command lines as the executor takes them (typed, replayed from a file or
// sent by a script): words, quotes, comments, abbreviations and the typed
// values of every data type, on the CLI tests' command tree. One line per
// input line.
#include <sstream>
#include <string>
#include <vector>

#include "cli/engine/harness.h"
#include "fuzz/fuzz_support.h"
#include "system/sysinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Terminal* t = [] {
        fuzz_root();
        qelSysHostnameSet("epon", 4);
        OCB_Init(nullptr);
        CLI_DB_SetRootNode(fixture::root());
        return new Terminal;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(std::string("\n\0", 2), start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Every word as a value of every data type.
        std::istringstream words(line);
        for (std::string w; words >> w;) {
            std::vector<unsigned char> value(w.size() + 64);
            for (int type = DT_MACRO; type <= DT_ACCESS; ++type) {
                CONVERT_Valid(w.c_str(), type);
                CONVERT_StrTo(w.c_str(), value.data(), type);
            }
        }
        fixture::record() = fixture::Record{};
        t->run(line);
        t->out.clear();
        t->input.clear();
        start = end + 1;
    }
    return 0;
}
