// The classifier rule grammar: matching and action strings and their
// printers.
#include "olt/cls_rule.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "osal/parse.h"

namespace {

// qelInitEssClsT sets every selector and every unset byte to this value. The items compare against
// it to tell a first keyword from a repeated one.
constexpr std::uint8_t NONE = ESS_CLS_UNSET;

// Items split at any run of these; keyword and value alternate. The position
// is the caller's, so parses in several threads do not meet.
struct Tokens {
    char* at;
    // Skips separators, ends the token by writing a NUL over the separator that follows it, and
    // resumes after that. The caller's text is modified in place, so "a==b" yields "a" and then
    // "b".
    char* next() {
        at += std::strspn(at, " ,;=");
        if (!*at) return nullptr;
        char* token = at;
        at += std::strcspn(at, " ,;=");
        if (*at) *at++ = '\0';
        return token;
    }
};

// Where a refusal goes: the caller's line, or nowhere. Always 1.
struct Refusal {
    std::string* line;
    // Measures the text with a null buffer first, then formats into a string of n+1 bytes and
    // trims the NUL, so a refusal of any length is kept whole. A formatting error leaves the line
    // empty. Either way the result is 1, so callers can return it directly.
    int operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        if (!line) return 1;
        va_list ap, again;
        va_start(ap, format);
        va_copy(again, ap);
        const int n = std::vsnprintf(nullptr, 0, format, ap);
        line->assign(std::size_t(n > 0 ? n : 0) + 1, '\0');
        if (n > 0) std::vsnprintf(line->data(), line->size(), format, again);
        line->resize(std::size_t(n > 0 ? n : 0));
        va_end(again);
        va_end(ap);
        return 1;
    }
};

// Decimal, leading digits only: text without them reads 0, a sign or an
// overflow fails every upper bound.
std::uint32_t number(const char* text) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

// A number or a range; a range of two equal ends is a single value.
struct Span {
    std::uint32_t lo = 0, hi = 0;
    bool range = false;
};
// qelStr2Range fills lo and hi. For a single value, hi is copied from lo, so callers can always
// check lo against the lower bound and hi against the upper bound.
bool span(const char* text, Span& out) {
    int isRange = 0;
    if (qelStr2Range(text, &out.lo, &out.hi, &isRange) != 0) return false;
    out.range = isRange != 0;
    if (!out.range) out.hi = out.lo;
    return true;
}

void put_ip(std::uint8_t* word, std::uint32_t ip) {
    std::memset(word, 0, 16);
    word[0] = std::uint8_t(ip >> 24);
    word[1] = std::uint8_t(ip >> 16);
    word[2] = std::uint8_t(ip >> 8);
    word[3] = std::uint8_t(ip);
}
std::uint32_t get_ip(const std::uint8_t* word) {
    return std::uint32_t(word[0]) << 24 | std::uint32_t(word[1]) << 16 |
           std::uint32_t(word[2]) << 8 | word[3];
}

// ---------------------------------------------------------------- matching
enum class Match {
    DstMac, SrcMac, TagNum, TopVid, InnerVid, Top8021p, Inner8021p,
    EthType, Dscp, Proto, DstIp, SrcIp, DstPort, SrcPort,
};
// Must stay in the same order as Match, because lookup's index is cast directly to that enum.
constexpr std::array<std::string_view, 14> kMatchWords = {
    "dst-mac",   "src-mac",     "tag-num",  "top-vid", "inner-vid", "top-8021p", "inner-8021p",
    "eth-type",  "dscp",        "proto",    "dst-ip",  "src-ip",    "dst-port",  "src-port"};

// The VID and 802.1p items: a selector (1 top, 2 inner, 0 one of each) with
// a high and a low field, and the refusals of one item.
struct TagItem {
    // 3 - own gives the other tag's selector.
    std::uint8_t own;  // 1 top, 2 inner
    std::uint32_t min, max;
    const char* bad;
    const char* otherRange;  // a single value after a range of the other tag
    const char* again;       // a single value after one of its own
    const char* againRange;  // a range after any item of the kind
};
constexpr TagItem kTopVid{
    1, 1, 4094,
    "ERROR: [top-vid] Bad top-vid value. usage: top-vid <vid|vidLow-vidHigh>. vid: 1~4094.",
    "ERROR: [top-vid] Have specified a range of inner vid.",
    "ERROR: [top-vid] Re-specified top vid, or, have specified inner vid.",
    "ERROR: [top-vid] Re-specified top vid range, or, have specified inner vid."};
constexpr TagItem kInnerVid{
    2, 1, 4094,
    "ERROR: [inner-vid] Bad inner-vid value. usage: inner-vid <vid|vidLow-vidHigh>. vid: 1~4094.",
    "ERROR: [inner-vid] Have specified a range of top vid.",
    "ERROR: [inner-vid] Re-specified inner vid, or, have specified top vid.",
    "ERROR: [inner-vid] Re-specified inner vid range, or, have specified top vid."};
constexpr TagItem kTop8021p{
    1, 0, 7,
    "ERROR: [top-8021p] Bad top-8021p value. usage: top-8021p <8021p|8021pLow-8021pHigh>. "
    "8021p: 0~7",
    "ERROR: [top-8021p] Have specified a range of inner 8021p.",
    "ERROR: [top-8021p] Re-specified top 8021p range",
    "ERROR: [top-8021p] Re-specified top 8021p range, or, have specified inner 8021p."};
constexpr TagItem kInner8021p{
    2, 0, 7,
    "ERROR: [inner-8021p] Bad inner-8021p value. usage: inner-8021p "
    "<8021p|8021pLow-8021pHigh>. 8021p: 0~7",
    "ERROR: [inner-8021p] Have specified a range of top 8021p.",
    "ERROR: [inner-8021p] Re-specified inner 8021p range.",
    "ERROR: [inner-8021p] Re-specified inner 8021p range, or, have specified top 8021p"};

// `sel` records what is already set. A range is taken only when nothing of its kind is set. A
// single value sets both ends, or follows a single value of the other tag. Tracing top-vid=10 then
// inner-vid=20 gives sel 0, high 10, low 20.
template <class T>
int tag_item(const Refusal& refuse, const TagItem& item, const char* value, std::uint8_t& sel,
             T& high, T& low) {
    Span v;
    if (!span(value, v) || v.lo < item.min || v.hi > item.max) return refuse("%s", item.bad);
    const std::uint8_t other = 3 - item.own;
    if (v.range) {
        if (sel != NONE) return refuse("%s", item.againRange);
        sel = item.own;
        high = T(v.hi);
        low = T(v.lo);
        return 0;
    }
    if (sel == NONE) {
        sel = item.own;
        high = low = T(v.lo);
    } else if (sel == other) {
        // When the other tag holds a range, its ends differ and the two cannot be paired.
        if (high != low) return refuse("%s", item.otherRange);
        sel = 0;  // one of each: the top value high, the inner one low
        (item.own == 1 ? high : low) = T(v.lo);
    } else {
        // Reached when sel is 0 or equals own, meaning this kind already has a value of its own.
        return refuse("%s", item.again);
    }
    return 0;
}

// L4 ports: selector 1 destination, 2 source, 0 one of each as single ports.
int port_item(const Refusal& refuse, std::string_view word, std::uint8_t own, const char* value,
              EssClsRule* r) {
    // Both ends are compared after conversion to 16 bits. A single port has hi equal to lo, so it
    // passes.
    Span v;
    const bool ok = span(value, v) && std::uint16_t(v.lo) <= std::uint16_t(v.hi);
    std::uint16_t& ownHigh = own == 1 ? r->dstPortHigh : r->srcPortHigh;
    std::uint16_t& ownLow = own == 1 ? r->dstPortLow : r->srcPortLow;
    const std::uint16_t otherHigh = own == 1 ? r->srcPortHigh : r->dstPortHigh;
    const std::uint16_t otherLow = own == 1 ? r->srcPortLow : r->dstPortLow;
    if (!ok)
        return refuse("ERROR: [%.*s] Bad %.*s value. usage: %.*s <port|portLow-portHigh>.",
                      int(word.size()), word.data(), int(word.size()), word.data(),
                      int(word.size()), word.data());
    // A second item is paired only when it is a single port of the other side, and only if the
    // first item was also single. Tracing dst-port=80 then src-port=1000 gives l4Sel 0, both
    // destination fields 80 and both source fields 1000.
    if (r->l4Sel == NONE) {
        r->l4Sel = own;
    } else if (!v.range && r->l4Sel == 3 - own && otherHigh == otherLow) {
        r->l4Sel = 0;
    } else {
        return refuse("ERROR: [%.*s] Bad matching string.", int(word.size()), word.data());
    }
    ownHigh = std::uint16_t(v.hi);
    ownLow = std::uint16_t(v.lo);
    return 0;
}

// The MAC selector counts differently from the tag selectors: 0 is destination, 1 is source and 2
// is both. The first address is copied into both fields, and a second address of the other kind
// then overwrites its own field.
int mac_item(const Refusal& refuse, std::uint8_t own, const char* value, EssClsRule* r) {
    std::uint8_t mac[6];
    if (qelStr2Mac(value, mac) != 0)
        return refuse(own == 0 ? "ERROR: [dst-mac] Bad destination mac address."
                               : "ERROR: [src-mac] Bad source mac address.");
    if (r->macSel == NONE) {
        r->macSel = own;
        std::memcpy(r->dstMac, mac, 6);
        std::memcpy(r->srcMac, mac, 6);
    } else if (r->macSel == 1 - own) {
        r->macSel = 2;
        std::memcpy(own == 0 ? r->dstMac : r->srcMac, mac, 6);
    } else {
        return refuse(own == 0 ? "ERROR: [dst-mac] Re-specified the destination MAC address."
                               : "ERROR: [src-mac] Re-specified the source MAC address.");
    }
    return 0;
}

// Destination (0) or source (1) IP: address word A holds the single address
// or the range's end, B the single address or the range's start.
int ip_item(const Refusal& refuse, std::uint8_t own, const char* value, EssClsRule* r) {
    std::uint32_t first = 0, last = 0;
    int isRange = 0;
    if (qelStr2Ip(value, &first, &last, &isRange) != 0)
        return refuse(own == 0
                          ? "ERROR: [dst-ip] Bad destination ip address. usage: dst-ip "
                            "<ip|ipLow-ipHigh>."
                          : "ERROR: [src-ip] Bad source ip address. usage: src-ip <ip|ipLow-ipHigh>.");
    if (r->ipSel != NONE)
        return refuse(own == 0 ? "ERROR: [dst-ip] Bad matching string."
                               : "ERROR: [src-ip] Bad matching string.");
    r->ipSel = own;
    put_ip(r->ipHigh, isRange ? last : first);
    put_ip(r->ipLow, first);
    return 0;
}

// Returns 0 when the item is stored and 1 after a refusal. Earlier items stay in the rule in
// either case.
int match_item(const Refusal& refuse, Match kw, const char* value, EssClsRule* r) {
    switch (kw) {
    case Match::DstMac: return mac_item(refuse, 0, value, r);
    case Match::SrcMac: return mac_item(refuse, 1, value, r);
    case Match::TagNum: {
        std::string_view v = value;
        // Values 0, 1 and 2 are stored as they are, and "more" is stored as 3. The printer reads 3
        // back as "more".
        if (v == "0" || v == "1" || v == "2") r->tagCount = std::uint8_t(v[0] - '0');
        else if (v == "more") r->tagCount = 3;
        else return refuse("ERROR: [tag-num] Bad tag-num value. usage: tag-num <0|1|2|more>.");
        return 0;
    }
    case Match::TopVid:
    case Match::InnerVid:
        if (tag_item(refuse, kw == Match::TopVid ? kTopVid : kInnerVid, value, r->vidSel,
                     r->vidHigh, r->vidLow))
            return 1;
        // Both VID flags are set for any VID item. The printer uses the flags only for selector 0.
        r->vidFlags[0] = r->vidFlags[1] = 1;
        return 0;
    case Match::Top8021p:
    case Match::Inner8021p:
        return tag_item(refuse, kw == Match::Top8021p ? kTop8021p : kInner8021p, value,
                        r->dot1pSel, r->dot1pHigh, r->dot1pLow);
    case Match::EthType:
        r->etherTypeUnset = 0;
        r->etherType = std::uint16_t(number(value));
        return 0;
    case Match::Dscp: {
        const std::uint32_t v = number(value);
        if (v > 63) return refuse("ERROR: [dscp] Bad dscp value.");
        r->dscpUnset = 0;
        // The value is stored times 4, with DSCP in the upper six bits of its byte: dscp=46 stores
        // 184. The printer divides by 4 again.
        r->dscp = std::uint8_t(v * 4);
        return 0;
    }
    case Match::Proto:
        r->protoUnset = 0;
        r->proto = std::uint8_t(number(value));
        return 0;
    case Match::DstIp: return ip_item(refuse, 0, value, r);
    case Match::SrcIp: return ip_item(refuse, 1, value, r);
    case Match::DstPort: return port_item(refuse, "dst-port", 1, value, r);
    case Match::SrcPort: return port_item(refuse, "src-port", 2, value, r);
    }
    return 1;
}

// Both MACs, VIDs and 802.1p items do not combine with DSCP, protocol or IP
// items.
bool match_coexists(const EssClsRule& r) {
    // Parsing sets dscpUnset and protoUnset to 0, which differs from NONE. A rule with both MACs
    // and a dscp item is refused. A single MAC combined with dscp passes.
    const bool layer2Only = r.macSel == 2 || r.vidSel != NONE || r.dot1pSel != NONE;
    const bool layer3 = r.dscpUnset != NONE || r.protoUnset != NONE || r.ipSel != NONE ||
                        r.extra1 != NONE || r.extra2 != NONE || r.extra3 != NONE ||
                        r.extra4 != NONE;
    return !(layer2Only && layer3);
}

template <std::size_t N>
int lookup(const std::array<std::string_view, N>& words, const char* token) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == token) return int(i);
    return -1;
}

// ---------------------------------------------------------------- action
enum class Act { Cos, Dot1p, Dscp, Fwd, Rate, TopVlan, InnerVlan };
// Must stay in the same order as Act, because lookup's index is cast directly to that enum.
constexpr std::array<std::string_view, 7> kActWords = {"cos",  "8021p",    "dscp",      "fwd",
                                                       "rate", "top-vlan", "inner-vlan"};

// `first` is the token after "rate" and must be "cir". The pairs are then read in the fixed order
// cir, cbs, pir, pbs. All four values are read before any bound is checked, and nothing is stored
// unless every check passes.
int rate_item(const Refusal& refuse, Tokens& t, const char* first, EssClsRule* r) {
    static constexpr const char* kWords[4] = {"cir", "cbs", "pir", "pbs"};
    std::uint32_t v[4];
    for (int i = 0; i < 4; ++i) {
        const char* word = i == 0 ? first : t.next();
        if (!word) return refuse("ERROR: [rate] incomplete action string.");
        if (std::strcmp(word, kWords[i]) != 0)
            return refuse("ERROR: bad string syntax. usage: rate cir <cir> cbs <cbs> pir <pir> "
                          "pbs <pbs>.\r\n");
        const char* n = t.next();
        if (!n) return refuse("ERROR: [rate] incomplete action string.");
        v[i] = number(n);
    }
    // The bounds checked here are cir and pir up to 1000000, and cbs and pbs up to 4095.
    if (v[0] > 1000000 || v[2] > 1000000 || v[1] > 4095 || v[3] > 4095)
        return refuse("ERROR: [rate] Bad value. cir, pir: <0~1000000>Kpbs. cbs, pbs: <0~4095>KB");
    r->cir = v[0];
    r->cbs = v[1];
    r->pir = v[2];
    r->pbs = v[3];
    r->rateUnset = 0;
    return 0;
}

// pop; or push or swap, then "vid" and the VLAN both operations share.
int vlan_item(const Refusal& refuse, Tokens& t, const char* tag, const char* op,
              std::uint8_t& operation, EssClsRule* r) {
    // pop needs no VLAN. push and swap must be followed by "vid N", and they store N in
    // set_vlan_id.
    if (std::strcmp(op, "pop") == 0) {
        operation = 2;
        return 0;
    }
    const char* word = t.next();
    if (!word || std::strcmp(word, "vid") != 0)
        return refuse("ERROR: [%s] vid must be specified.\r\n", tag);
    const char* n = t.next();
    if (!n) return refuse("ERROR: [%s] incomplete action string.", tag);
    const std::uint32_t vid = number(n);
    // Text that has no leading digits reads as 0 and fails here.
    if (vid < 1 || vid > 4094) return refuse("ERROR: [%s] Bad vid value, vid: 1~4094", tag);
    if (std::strcmp(op, "push") == 0) operation = 1;
    if (std::strcmp(op, "swap") == 0) operation = 3;
    r->set_vlan_id = std::uint16_t(vid);
    return 0;
}

// Most actions take the single value that follows their keyword. rate and the two VLAN actions
// read further tokens through `t` themselves.
int act_item(const Refusal& refuse, Tokens& t, Act kw, const char* value, EssClsRule* r) {
    switch (kw) {
    case Act::Cos: {
        const std::uint32_t v = number(value);
        if (v > 7) return refuse("ERROR: [cos] bad cos value, cos: 0~7");
        r->cos = std::uint8_t(v);
        return 0;
    }
    case Act::Dot1p: {
        const std::uint32_t v = number(value);
        if (v > 7) return refuse("ERROR: [8021p] bad 8021p value, 8021p: 0~7");
        r->dot1pRemark = std::uint8_t(v);
        return 0;
    }
    case Act::Dscp: {
        const std::uint32_t v = number(value);
        if (v > 63) return refuse("ERROR: [dscp] bad dscp value, dscp: 0~63");
        r->dscpRemark = std::uint16_t(v * 4);
        return 0;
    }
    case Act::Fwd:
        if (std::strcmp(value, "deny") != 0) return refuse("ERROR: [fwd] bad fwd value, fwd: deny");
        // 254 is the value qelAclActStrPrint prints as fwd=deny. This keyword accepts no other
        // value.
        r->forward = 254;
        return 0;
    case Act::Rate: return rate_item(refuse, t, value, r);
    case Act::TopVlan: return vlan_item(refuse, t, "top-vid", value, r->topVlanOp, r);
    case Act::InnerVlan: return vlan_item(refuse, t, "inner-vid", value, r->innerVlanOp, r);
    }
    return 1;
}

// ---------------------------------------------------------------- printing
// Appends to the caller's text, never past ACL_STR_BUF bytes in all.
struct Appender {
    char* buf;
    // Each piece is first formatted into 64 bytes, so a piece longer than 63 characters is cut. It
    // is then appended to the caller's text. `buf` must already hold a NUL-terminated string
    // before the first call.
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        char piece[64];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(piece, sizeof piece, format, ap);
        va_end(ap);
        const std::size_t len = ::strnlen(buf, ACL_STR_BUF - 1);
        std::snprintf(buf + len, ACL_STR_BUF - len, "%s", piece);
    }
};

void ip_text(char* out, std::size_t size, const std::uint8_t* word) {
    std::snprintf(out, size, "%d.%d.%d.%d", word[0], word[1], word[2], word[3]);
}

}  // namespace

// Zeroes the rule, then sets every selector and unset byte to NONE, so that the parse functions
// see nothing as given. The DSCP remark gets its own unset value, and set_vlan_id starts at 1.
// This must run before parsing into the rule. Returns 1 in every case.
int qelInitEssClsT(EssClsRule* rule) {
    std::memset(rule, 0, sizeof *rule);
    for (std::uint8_t* sel :
         {&rule->macSel, &rule->tagCount, &rule->vidSel, &rule->dot1pSel, &rule->etherTypeUnset,
          &rule->dscpUnset, &rule->protoUnset, &rule->extra1, &rule->extra2, &rule->ipSel,
          &rule->extra3, &rule->l4Sel, &rule->extra4, &rule->cos, &rule->dot1pRemark,
          &rule->forward, &rule->rateUnset, &rule->topVlanOp, &rule->innerVlanOp})
        *sel = NONE;
    rule->dscpRemark = ESS_CLS_DSCP_REMARK_UNSET;
    rule->set_vlan_id = 1;
    return 1;
}

// Returns 0 when every item is taken and 1 on refusal, with the text stored in `refusal` when it
// is not null. Items fill the rule as they are read, so a refused text leaves the earlier items
// set. Coexistence is checked only after the last item.
int qelMatchStrParse(char* text, EssClsRule* rule, std::string* refusal) {
    const Refusal refuse{refusal};
    Tokens t{text};
    const char* word = t.next();
    if (!word) return refuse("ERROR: no rule matching string specified.");
    for (; word; word = t.next()) {
        const int kw = lookup(kMatchWords, word);
        if (kw < 0) return refuse("ERROR: unknown matching keyword \"%s\".\r\n", word);
        const char* value = t.next();
        if (!value) return refuse("ERROR: [%s] incomplete matching string.\r\n", word);
        if (match_item(refuse, Match(kw), value, rule)) return 1;
    }
    if (!match_coexists(*rule)) return refuse("ERROR: Such matching keywords can not coexist in one rule!");
    return 0;
}

// Same contract as the match parse, except that actions have no coexistence check. A later item of
// the same keyword overwrites the earlier one's fields.
int qelActStrParse(char* text, EssClsRule* rule, std::string* refusal) {
    const Refusal refuse{refusal};
    Tokens t{text};
    const char* word = t.next();
    if (!word) return refuse("ERROR: no rule action string specified.");
    for (; word; word = t.next()) {
        const int kw = lookup(kActWords, word);
        if (kw < 0)
            return refuse("ERROR: unknown action keyword %s, support: cos, 8021p, dscp, fwd, rate, "
                          "top-vlan, inner-vlan.\r\n",
                          word);
        const char* value = t.next();
        if (!value) return refuse("ERROR: incomplete action string.");
        if (act_item(refuse, t, Act(kw), value, rule)) return 1;
    }
    return 0;
}

// Writes the rule back as keyword=value items between quotes, appended after any text already in
// buf.
void qelAclMatchStrPrint(const EssClsRule* rule, char* buf) {
    const EssClsRule& r = *rule;
    const Appender add{buf};
    add("\"");
    const auto mac = [&](const char* name, const std::uint8_t* m) {
        add("%s=%02X:%02X:%02X:%02X:%02X:%02X ", name, m[0], m[1], m[2], m[3], m[4], m[5]);
    };
    if (r.macSel == 0 || r.macSel == 2) mac("dst-mac", r.dstMac);
    if (r.macSel == 1 || r.macSel == 2) mac("src-mac", r.srcMac);
    // Values 0-2 print as numbers and 3 prints as "more". Values above 3 print nothing.
    if (r.tagCount <= 2) add("tag-num=%d ", r.tagCount);
    if (r.tagCount == 3) add("tag-num=more ");
    const auto tagged = [&](const char* kind, std::uint8_t sel, int high, int low) {
        const char* which = sel == 1 ? "top" : "inner";
        if (low == high) add("%s-%s=%d ", which, kind, low);
        else add("%s-%s=%d-%d ", which, kind, low, high);
    };
    // Selector 0 prints the top VID from the high field and the inner VID from the low field, as
    // tag_item stored them.
    if (r.vidSel == 0) {
        if (r.vidFlags[0]) add("top-vid=%d ", r.vidHigh);
        if (r.vidFlags[1]) add("inner-vid=%d ", r.vidLow);
    } else if (r.vidSel == 1 || r.vidSel == 2) {
        tagged("vid", r.vidSel, r.vidHigh, r.vidLow);
    }
    if (r.dot1pSel == 0) add("top-8021p=%d inner-8021p=%d ", r.dot1pHigh, r.dot1pLow);
    else if (r.dot1pSel == 1 || r.dot1pSel == 2) tagged("8021p", r.dot1pSel, r.dot1pHigh, r.dot1pLow);
    if (r.etherTypeUnset == 0) add("eth-type=%d ", r.etherType);
    if (r.dscpUnset == 0) add("dscp=%d ", r.dscp / 4);
    if (r.protoUnset == 0) add("proto=%d ", r.proto);
    if (r.ipSel == 0 || r.ipSel == 1) {
        // A range prints as one, also from 0.0.0.0; a single address alone.
        const std::uint32_t a = get_ip(r.ipHigh), b = get_ip(r.ipLow);
        char start[16], end[16];
        ip_text(start, sizeof start, r.ipLow);
        ip_text(end, sizeof end, r.ipHigh);
        const char* name = r.ipSel == 0 ? "dst-ip" : "src-ip";
        if ((a && b) || a != b) add("%s=%s-%s ", name, start, end);
        else add("%s=%s ", name, r.ipSel == 0 ? end : start);
    }
    // Selector 0 prints both single ports from their high fields.
    if (r.l4Sel == 0) add("dst-port=%d src-port=%d ", r.dstPortHigh, r.srcPortHigh);
    const auto port = [&](const char* name, int low, int high) {
        if (low == high) add("%s=%d ", name, low);
        else add("%s=%d-%d ", name, low, high);
    };
    if (r.l4Sel == 1) port("dst-port", r.dstPortLow, r.dstPortHigh);
    if (r.l4Sel == 2) port("src-port", r.srcPortLow, r.srcPortHigh);
    add("\"");
}

void qelAclActStrPrint(const EssClsRule* rule, char* buf) {
    const EssClsRule& r = *rule;
    const Appender add{buf};
    add("\"");
    // A remark prints only inside its range: cos and 802.1p below 8, DSCP below 256. The DSCP is
    // shown as the stored value divided by 4.
    if (r.cos < 8) add("cos=%d ", r.cos);
    if (r.dot1pRemark < 8) add("8021p=%d ", r.dot1pRemark);
    if (r.dscpRemark < 256) add("dscp=%d ", r.dscpRemark / 4);
    // 254 prints deny. Values 0-3 print a PON one higher, with forwardTarget as the LLID. Values
    // 4-7 print NNI forward-3, so 4 gives nni=1.
    if (r.forward == 254) add("fwd=deny ");
    else if (r.forward <= 3) add("fwd pon=%d,llid=%d ", r.forward + 1, r.forwardTarget);
    else if (r.forward <= 7) add("fwd nni=%d ", r.forward - 3);
    if (r.rateUnset == 0)
        add("rate cir=%u,cbs=%u,pir=%u,pbs=%u ", r.cir, r.cbs, r.pir, r.pbs);
    // 2 prints pop, 1 push and 3 swap, as vlan_item sets them. Both tags print the same
    // set_vlan_id.
    const auto vlan = [&](const char* tag, std::uint8_t op) {
        if (op == 2) add("%s pop ", tag);
        else if (op == 1) add("%s push vid %d ", tag, r.set_vlan_id);
        else if (op == 3) add("%s swap vid %d ", tag, r.set_vlan_id);
    };
    vlan("top-vlan", r.topVlanOp);
    vlan("inner-vlan", r.innerVlanOp);
    add("\"");
}
