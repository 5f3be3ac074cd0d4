// A configuration file composed in memory: the section writers of every owner
// write into one stdio stream, and the whole text then replaces its file at
// once (a crash or a failed write keeps the old file).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class CfgText {
public:
    CfgText();
    ~CfgText();
    CfgText(const CfgText&) = delete;
    CfgText& operator=(const CfgText&) = delete;

    // The stream to write to; null when it could not be made.
    std::FILE* file() const { return f_; }
    // The text written so far; empty after a stream failure.
    std::string_view text();
    // Replaces the unit file with the text (mode for a new file); false when
    // the stream failed or the file could not be replaced.
    bool commit(const char* unitPath, unsigned mode);

private:
    std::FILE* f_ = nullptr;
    char* buf_ = nullptr;
    std::size_t len_ = 0;
};

// A text as one word of a command line: in double quotes when it is empty or
// holds a blank or '#', or begins with a quote; as it is otherwise.
std::string cfgWord(std::string_view text);

// Mode of the files that hold secrets (communities, LOID passwords).
constexpr unsigned CFG_SECRET_MODE = 0600;
constexpr unsigned CFG_PLAIN_MODE = 0644;
