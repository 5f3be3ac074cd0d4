// Extended OAM frames from ONUs into the answer processing: the first byte
// picks the dialect's dispatcher (bits 0-1: CTC, private, Teknovus) and
// whether a request waits for an authentication answer (bit 2); the rest is
// the frame from its destination address on.
#include <algorithm>
#include <cstring>

#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        qelOnuCfgInit();
        qelOnuSemInit();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    static std::uint8_t frame[1536];
    const std::size_t n = std::min(size - 1, sizeof frame);
    std::memcpy(frame, data + 1, n);
    std::uint8_t rec = 0;
    const bool waiting = (data[0] & 4) &&
                         qelOnuOamRecardBuildEx(0, &rec, 0, 0, OAM_OP_AUTH, OAM_OUI_CTC, 0,
                                                "fuzz") == ONU_RSP_OK;
    switch (data[0] & 3) {
    case 0: cs_ctc_oam_process(0, 0, 0, frame, std::uint32_t(n)); break;
    case 1: cs_qel_oam_process(0, 0, 0, frame, std::uint32_t(n)); break;
    default: cs_tk_oam_process(0, 0, 0, frame, std::uint32_t(n)); break;
    }
    if (waiting) qelOnuOamRecardFree(rec);
    return 0;
}
