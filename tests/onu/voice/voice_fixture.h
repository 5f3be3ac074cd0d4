// Voice operations against olt-sim's ONU 1-1-1 (two POTS ports): frames,
// the value bytes a frame carries, the voice cache, the link-up's unknown
// states.
#pragma once

#include <string>

#include "onu/ctc/ctc_fixture.h"
#include "onu/voice/voice.h"

class VoiceTest : public CtcTest {
protected:
    OnuVoiceCache& voice() { return *onuCfg[0][0].cache->voice; }
    // What the first link-up of a CTC ONU leaves: no voice mode known.
    void link_up() { voice().flags = (voice().flags | 0x0FFFFF00u) & ~ONU_VOICE_ADDRESS_SET; }
    // The value bytes of a request without an instance: from byte 26 on.
    static Bytes value_of(const Bytes& frame) {
        return frame.size() > 26 ? Bytes(frame.begin() + 26, frame.end()) : Bytes{};
    }
};

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A text zero-padded to n bytes, and in hex.
inline Bytes bytes(const std::string& text, std::size_t n) {
    Bytes b(n, 0);
    for (std::size_t i = 0; i < n && i < text.size(); ++i) b[i] = std::uint8_t(text[i]);
    return b;
}
inline std::string hex(const Bytes& b) {
    std::string s;
    char x[3];
    for (std::uint8_t c : b) {
        std::snprintf(x, sizeof x, "%02x", c);
        s += x;
    }
    return s;
}
inline std::string hex(const std::string& text, std::size_t n) { return hex(bytes(text, n)); }

// The POTS port instances of port 2 (v21) and port 1 (v20).
inline const Bytes kPots2Inst21 = {0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0x00, 0x02};
inline const Bytes kPots1Inst20 = {0x36, 0x00, 0x01, 0x01, 0x01};
