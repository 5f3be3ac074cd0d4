// Vendor-extension operations against olt-sim's ONU 1-1-1 (LLID 1) that
// answers the Teknovus extension, marked as a vendor-extension ONU.
#pragma once

#include "onu/ctc/ctc_fixture.h"
#include "onu/vendor/tk.h"

class TkTest : public CtcTest {
protected:
    void put_tk_online() {
        put_online(CTC_VER_30);
        ASSERT_EQ(cmd("onu tk 0 1 on"), "ok");
        onuCfg[0][0].flags |= ONU_FLAG_TK;
    }
    // Online as a vendor-extension ONU, or as a CTC ONU.
    void put_online_as(bool vendor) {
        if (vendor)
            put_tk_online();
        else
            put_online(CTC_VER_30);
    }
    std::string tk(const std::string& rest) { return cmd("onu " + rest); }
};

// The head of a Teknovus request to ONU 1-1-1: the CTC head with the OUI
// 00 0D B6.
inline Bytes tk_head(std::uint8_t opcode) {
    Bytes h = request_head(opcode);
    h[18] = 0x00;
    h[19] = 0x0D;
    h[20] = 0xB6;
    return h;
}
inline Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The object contexts: the ONU, UNI 1 (port 1), the spanning tree.
const Bytes kCtxOnu = {0x06, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00};
const Bytes kCtxUni1 = {0x06, 0x00, 0x03, 0x02, 0x00, 0x01};
const Bytes kCtxStp = {0x06, 0x00, 0x82, 0x02, 0x00, 0x00};
