// OAM frames from ONUs as the answer processing takes them: the first byte
// picks the dialect's dispatcher and the LLID the frame comes from, the rest
// is the frame from its destination address on. Before each frame, LLID 3
// waits for a CTC download block, LLID 4 for a Teknovus block, LLID 5 for a
// CTC get and LLID 6 for an authentication answer, so that answers can
// match.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/tables.h"
#include "onu/core/upgrade.h"
#include "osal/modlog.h"
#include "system/syslog.h"

namespace {

void take(std::uint8_t llid, std::uint8_t branch, std::uint16_t leaf, std::uint8_t opcode,
          OamOuiType oui) {
    llidCfg[0][llid].state = 0;
    qelOnuOamRecardBuildEx(0, &llid, branch, leaf, opcode, oui, 0, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool started = [] {
        fuzz_root();
        cs_log_init(0);
        qelSysLogInit();
        qelOnuCfgInit();
        qelOnuSemInit();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    qelOnuOamRecordGroupInit();
    take(3, ONU_DL_TRANSFER, 1, OAM_OP_SWDL, OAM_OUI_CTC);
    take(4, 0, 1, OAM_OP_SWDL, OAM_OUI_TK);
    take(5, OAM_BR_EXT_ATTR, 0x0001, OAM_OP_GET_REQ, OAM_OUI_CTC);
    take(6, 0, 0, OAM_OP_AUTH, OAM_OUI_CTC);
    std::vector<std::uint8_t> frame(data + 1, data + size);
    const std::uint16_t llid = std::uint16_t(3 + (data[0] / 3) % 4);
    using Dispatch =
        void (*)(std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t*, std::uint32_t);
    static constexpr Dispatch kDispatch[] = {cs_ctc_oam_process, cs_qel_oam_process,
                                             cs_tk_oam_process};
    kDispatch[data[0] % 3](0, 0, llid, frame.data(), std::uint32_t(frame.size()));
    return 0;
}
