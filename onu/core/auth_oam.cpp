// MAC and LOID authentication of a new LLID, and the CTC ONU-authentication
// exchange: the request, the ONU's answer and the verdict sent back.
#include <cstring>

#include "chip/olt_ops.h"
#include "olt/ess_vlan.h"
#include "onu/core/auth.h"
#include "onu/core/ctc_oam.h"
#include "onu/core/oam_record.h"
#include "onu/core/state.h"
#include "platform/host/bytes.h"
#include "system/syslog.h"

namespace {

// The authentication frame after the head: code, length, then the body.
constexpr std::size_t kCode = CTC_OAM_HEAD_LEN, kLength = kCode + 1, kBody = kCode + 3;
// Values of the code byte: a request goes out, the ONU's answer comes in, and the verdict goes
// back as success or failure.
enum : std::uint8_t { AUTH_REQUEST = 1, AUTH_ANSWER = 2, AUTH_SUCCESS = 3, AUTH_FAILURE = 4 };
constexpr std::uint8_t kLoidType = 0x01;  // the authentication type asked for
// A request and a success each carry one body byte, the LOID type, so their length field is 1. A
// failure carries no body and has length 0.
constexpr std::uint16_t kRequestLen = kBody + 1, kSuccessLen = kBody + 1, kFailureLen = kBody;

// The LLID's forwarding field in its ingress behaviour record.
constexpr std::int32_t kForwardMask = 0x20;
// The behaviour record sent on success is all zero except its forward byte, which is set to 1 and
// applied with kForwardMask.
constexpr std::size_t kBehaviourLen = 24, kForwardByte = 6;

// What each mode asks of the two steps.
enum class MacRule : std::uint8_t { Admit, WhiteListed, NotBlackThenLoid, NotBlack };
// How the LOID step treats the LLID: admit it, always run the exchange, or admit a white-listed
// MAC and run the exchange for any other MAC.
enum class LoidRule : std::uint8_t { Admit, Exchange, WhiteListedOrExchange };
struct ModeRule {
    MacRule mac;
    LoidRule loid;
};
// Indexed by the configured mode value. For example, hybrid (3) refuses a black-listed MAC and
// defers any other MAC to the LOID step. That step then admits a white-listed MAC without an
// exchange.
constexpr ModeRule kModeRules[AUTH_MODE_MAX + 1] = {
    {MacRule::Admit, LoidRule::Admit},                                  // disable
    {MacRule::WhiteListed, LoidRule::Admit},                            // MAC
    {MacRule::NotBlackThenLoid, LoidRule::Exchange},                    // LOID
    {MacRule::NotBlackThenLoid, LoidRule::WhiteListedOrExchange},       // hybrid
    {MacRule::NotBlack, LoidRule::Admit},                               // black list
    {MacRule::WhiteListed, LoidRule::Admit},                            // white list
    {MacRule::Admit, LoidRule::Admit},                                  // manual
};

// The mode is read again on each call, from device 0, port 0. A value above AUTH_MODE_MAX falls
// back to row 0, which admits in both steps.
const ModeRule& rule_now() {
    std::uint8_t mode = 0;
    qelOltCtcAuthModeGet(0, 0, &mode);
    return kModeRules[mode <= AUTH_MODE_MAX ? mode : 0];
}

// The text of a fixed-size field without its leading NUL bytes.
void field_text(const std::uint8_t* field, std::size_t n, char* out) {
    // out must hold n + 1 bytes. For n = 4 and the field {0, 0, 'a', 'b'}, i is 2, "ab" is copied
    // and out[2..4] are zeroed, so the text always ends with a NUL.
    std::size_t i = 0;
    while (i < n && field[i] == 0) ++i;
    std::memcpy(out, field + i, n - i);
    std::memset(out + (n - i), 0, i + 1);
}

// frame already holds a CTC OAM head built for this device and port; only the code, length and
// body are written here.
std::int32_t send_verdict(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                          std::uint8_t* frame, bool success) {
    frame[kCode] = success ? AUTH_SUCCESS : AUTH_FAILURE;
    put_be16(frame + kLength, success ? 1 : 0);
    if (success) frame[kBody] = kLoidType;
    return olt_app_oam_send(device, port, llid, frame, success ? kSuccessLen : kFailureLen);
}

}  // namespace

// Returns MAC_AUTH_ADMITTED, MAC_AUTH_REFUSED or MAC_AUTH_BY_LOID. The last hands the decision to
// qelOnuLoidAuthHandle. Only the MAC's last two bytes appear in the log.
std::uint8_t qelOnuMacAuthHandle(std::uint8_t slot, std::uint8_t pon, std::uint16_t llid,
                                 const std::uint8_t* mac) {
    static constexpr char fn[] = "qelOnuMacAuthHandle";
    if (slot != 0 || pon > 3 || !mac) {
        qelSyslog(7, "[%s:%d] Bad parameters.\n", fn, __LINE__);
        return MAC_AUTH_REFUSED;
    }
    qelSyslog(7, "[%s:%d] PON %d llid %d MAC-%02x%02x MACAuthStart.\r\n", fn, __LINE__, pon, llid,
              mac[4], mac[5]);
    std::uint8_t result = MAC_AUTH_ADMITTED;
    switch (rule_now().mac) {
    case MacRule::Admit: break;
    case MacRule::WhiteListed:
        // The list checks return 0 when the MAC is on the list, so 0 from the white list admits
        // the MAC.
        result = qelOltAuthCheckAllWhiteList(mac) == 0 ? MAC_AUTH_ADMITTED : MAC_AUTH_REFUSED;
        break;
    case MacRule::NotBlackThenLoid:
        // A black-listed MAC is refused. Any other MAC is not admitted here but goes on to the
        // LOID step.
        result = qelOltAuthCheckAllBlackList(mac) == 0 ? MAC_AUTH_REFUSED : MAC_AUTH_BY_LOID;
        break;
    case MacRule::NotBlack:
        result = qelOltAuthCheckAllBlackList(mac) == 0 ? MAC_AUTH_REFUSED : MAC_AUTH_ADMITTED;
        break;
    }
    qelSyslog(7, "[%s:%d] PON %d llid %d MAC-%02x%02x MACAuthEnd:%s\r\n", fn, __LINE__, pon, llid,
              mac[4], mac[5], result == MAC_AUTH_ADMITTED ? "success" : "failed");
    return result;
}

std::uint8_t qelOnuLoidAuthHandle(std::uint8_t slot, std::uint8_t pon, std::uint16_t llid,
                                  const std::uint8_t* mac, char* loid, char* password) {
    static constexpr char fn[] = "qelOnuLoidAuthHandle";
    if (slot != 0 || pon > 3 || !mac) {
        qelSyslog(7, "[%s:%d] Bad parameters.\n", fn, __LINE__);
        return LOID_AUTH_REFUSED;
    }
    qelSyslog(7, "[%s:%d] PON %d llid %d MAC-%02x%02x LOIDAuthStart.\r\n", fn, __LINE__, pon, llid,
              mac[4], mac[5]);
    const LoidRule rule = rule_now().loid;
    // The white-list check returns 0 when the MAC is listed, so a nonzero result is what sends a
    // hybrid-mode ONU through the exchange.
    const bool exchange = rule == LoidRule::Exchange ||
                          (rule == LoidRule::WhiteListedOrExchange &&
                           qelOltAuthCheckAllWhiteList(mac) != 0);
    std::uint8_t result = LOID_AUTH_ADMITTED;
    if (exchange) {
        // With slot 0 and pon at most 3, dev is always 0 and port equals pon. For example, pon 2
        // gives dev 0, port 2.
        const std::uint16_t dev = std::uint16_t(slot * 2 + pon / 4), port = pon & 3;
        // One exit for every failure of the exchange: the ONU is refused.
        auto refuse = [&](const char* what) {
            qelSyslog(7, "[%s:%d] dev %d port %d llid %d MAC-%02x%02x loid auth %s.\r\n", fn,
                      __LINE__, dev, port, llid, mac[4], mac[5], what);
            return std::uint8_t(LOID_AUTH_REFUSED);
        };
        std::uint8_t frame[OAM_FRAME_BUF];
        // The record index is handed to the record build by address. That same value is then used
        // to send, wait, read the answer and free the record.
        std::uint8_t rec = std::uint8_t(llid);
        // An index of 255 means the LLID has none on this port.
        if (qelGetLlidIndex(dev, port, llid) == 255) {
            result = refuse("get llid error");
        } else if (epon_build_ctc_oam_header(dev, port, OAM_OP_AUTH, frame) != 0) {
            result = refuse("build pkt error");
        } else if (qelOnuOamRecardBuildEx(std::uint8_t(dev * 16 + port), &rec, 0, 0, OAM_OP_AUTH,
                                          OAM_OUI_CTC, 0, fn) != ONU_RSP_OK) {
            result = refuse("get record error");
        } else {
            // The request body asks for the LOID type. The head, code and length field come before
            // it, so kRequestLen is kBody + 1.
            frame[kCode] = AUTH_REQUEST;
            put_be16(frame + kLength, 1);
            frame[kBody] = kLoidType;
            if (olt_app_oam_send(dev, port, llid, frame, kRequestLen) != 0) {
                // The send failed, so no answer can complete the record. It is freed here, because
                // the free at the end of the wait branch is never reached.
                qelOnuOamRecardFree(rec);
                result = refuse("send error");
            } else {
                // Blocks until cs_ctc_oam_proc_auth_req_rsp completes the record or the wait times
                // out. The answer is read from the record before its final free.
                const std::uint8_t st = qelOnuOamRecardWait(rec);
                qelOnuOamRecardPendingFree(rec);
                const OamRequestRecord& r = recordGroup[0].rec[rec];
                if (st == ONU_RSP_TIMEOUT) {
                    result = refuse("timeout");
                } else if (r.length != AUTH_ANSWER_LEN) {
                    qelSyslog(7, "dev-%d port-%d response parameter error,pkt_len=%d...", dev,
                              port, r.length);
                    result = LOID_AUTH_REFUSED;
                } else {
                    // r.data begins at the answer's type byte. olt_auth_response sends the verdict
                    // and, on success, opens the LLID's forwarding.
                    result = olt_auth_response(dev, port, llid, r.data, mac, loid, password) == 0
                                 ? LOID_AUTH_ADMITTED
                                 : LOID_AUTH_REFUSED;
                }
                qelOnuOamRecardFree(rec);
            }
        }
    }
    qelSyslog(7, "[%s:%d] PON %d llid %d MAC-%02x%02x LOIDAuthEnd:%s.\r\n", fn, __LINE__, pon, llid,
              mac[4], mac[5], result == LOID_AUTH_ADMITTED ? "success" : "failed");
    return result;
}

// in holds a LOID_LEN-byte LOID followed by a LOID_PWD_LEN-byte password. out receives them as two
// NUL-ended texts, at offset 0 and at LOID_LEN + 1.
int qelOnuLoidRspParse(const std::uint8_t* in, char* out) {
    if (!in || !out) return -1;
    std::memset(out, 0, LOID_LEN + 1 + LOID_PWD_LEN + 1);
    field_text(in, LOID_LEN, out);
    // An empty LOID leaves the password empty too.
    if (out[0]) field_text(in + LOID_LEN, LOID_PWD_LEN, out + LOID_LEN + 1);
    return 0;
}

int olt_auth_response(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                      const std::uint8_t* answer, const std::uint8_t* mac, char* loid,
                      char* password) {
    static constexpr char fn[] = "olt_auth_response";
    std::uint8_t frame[OAM_FRAME_BUF];
    // The head is built once, before any check, so that either verdict can be sent from the same
    // frame.
    if (!answer || !mac || epon_build_ctc_oam_header(device, port, OAM_OP_AUTH, frame) != 0) {
        qelSyslog(7, "dev-%d port-%d llid-%d packet error ...", device, port, llid);
        return -1;
    }
    char got[LOID_LEN + 1 + LOID_PWD_LEN + 1];
    // Skips the type byte at the start of the answer.
    qelOnuLoidRspParse(answer + 1, got);
    const char* got_loid = got;
    const char* got_pwd = got + LOID_LEN + 1;
    // Each caller buffer must hold LOID_LEN + 1 or LOID_PWD_LEN + 1 bytes. A non-empty password is
    // logged only as "***".
    if (loid && password) {
        std::memcpy(loid, got_loid, LOID_LEN + 1);
        std::memcpy(password, got_pwd, LOID_PWD_LEN + 1);
        qelSyslog(7, "[%s:%d] dev %d port %d llid %d MAC-%02x%02x record create loid %s pwd %s.\r\n",
                  fn, __LINE__, device, port, llid, mac[4], mac[5], got_loid,
                  got_pwd[0] ? "***" : "");
    }
    std::uint8_t check = qelOltCtcAuthLoidAuthCheck(device, port, llid, mac, got_loid, got_pwd);
    // An entry without a password takes any password.
    if (check != LOID_CHECK_OK)
        check = qelOltCtcAuthLoidAuthCheck(device, port, llid, mac, got_loid, "");
    if (check != LOID_CHECK_OK) {
        send_verdict(device, port, llid, frame, false);
        qelSyslog(7, "[%s:%d] AUTH: LOID AUTH failed, dev=%d , port=%d, llid=%d!\r\n", fn,
                  __LINE__, device, port, llid);
        return -1;
    }
    // The success verdict goes out before forwarding is opened. The behaviour is set under the
    // port's ingress mutex.
    send_verdict(device, port, llid, frame, true);
    std::uint8_t behaviour[kBehaviourLen] = {};
    behaviour[kForwardByte] = 1;
    {
        std::lock_guard ingress(ess_llid_ingress_mutex(port));
        olt_llid_ingress_behavior_set(device, port, llid, kForwardMask, behaviour);
    }
    qelSyslog(7, "[%s:%d] AUTH: LOID AUTH successs, dev=%d , port=%d, llid=%d!\r\n", fn, __LINE__,
              device, port, llid);
    return 0;
}

// Only an answer (code 2) of length 0x0025 carrying a LOID (type 1), whole,
// completes the waiting request.
void cs_ctc_oam_proc_auth_req_rsp(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                                  std::uint8_t* frame, std::uint32_t len) {
    if (len < kBody - CTC_OAM_HEAD_LEN + AUTH_ANSWER_LEN || frame[kCode] != AUTH_ANSWER ||
        get_be16(frame + kLength) != AUTH_ANSWER_LEN || frame[kBody] != kLoidType)
        return oam_rx_drop(OamDrop::Malformed, port, llid);
    // The waiting request is matched by device, port, LLID, the auth opcode and the CTC OUI. The
    // answer copied into it starts at the type byte.
    OamRecordKey key;
    key.opcode = OAM_OP_AUTH;
    std::memcpy(key.oui, OAM_OUI_BYTES[OAM_OUI_CTC], 3);
    const OamAnswer a{ONU_RSP_OK, {frame + kBody, AUTH_ANSWER_LEN}, AUTH_ANSWER_LEN};
    // Device is narrowed to 8 bits for the lookup. An answer that matches no waiting request is
    // counted as unmatched.
    if (qelOnuOamRecardComplete(std::uint8_t(device), std::uint8_t(port), llid, key, a) != 0)
        oam_rx_drop(OamDrop::Unmatched, port, llid);
}
