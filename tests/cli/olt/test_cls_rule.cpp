// The classifier rule grammar: what each string becomes or why it is
// refused, and that every accepted rule prints to strings that parse back to
// the same rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli/olt/cls_rule.h"
#include "term.h"

namespace {

// Picks which parser and printer a case goes through: the matching-string pair or the
// action-string pair.
enum Kind { MATCH, ACT };

// One row of the grammar table; the first test walks every row, the round-trip test only the
// accepted ones.
struct Case {
    Kind kind;
    const char* text;
    const char* result;  // the printed string when accepted, else the error line
    // ok decides how result is read. When true the parse must return 0 and print nothing. When
    // false it must return 1 and print result followed by CR LF.
    bool ok;
};

// Accepted results are the printer's normal form: quoted, fields in a fixed order whatever the
// input order, one trailing space, MACs with two upper-case hex digits per byte. Some values come
// back changed: proto=300 prints as 44, which is 300 minus 256. Refusal lines that already end in
// CR LF are expected with a second one.
const Case kCases[] = {
    // Matching strings.
    {MATCH, "top-vid=10 inner-vid=20", "\"top-vid=10 inner-vid=20 \"", true},
    {MATCH, "inner-vid 20,top-vid;10", "\"top-vid=10 inner-vid=20 \"", true},
    {MATCH, "top-vid=10-20 inner-vid=30", "ERROR: [inner-vid] Have specified a range of top vid.", false},
    {MATCH, "inner-vid=10-20 top-vid=30", "ERROR: [top-vid] Have specified a range of inner vid.", false},
    {MATCH, "top-vid=10-10 inner-vid=30", "\"top-vid=10 inner-vid=30 \"", true},
    {MATCH, "top-vid=10-20", "\"top-vid=10-20 \"", true},
    {MATCH, "top-vid=10 top-vid=11", "ERROR: [top-vid] Re-specified top vid, or, have specified inner vid.", false},
    {MATCH, "inner-vid=5 top-vid=1-2", "ERROR: [top-vid] Re-specified top vid range, or, have specified inner vid.", false},
    {MATCH, "top-vid=0", "ERROR: [top-vid] Bad top-vid value. usage: top-vid <vid|vidLow-vidHigh>. vid: 1~4094.", false},
    {MATCH, "inner-vid=4095", "ERROR: [inner-vid] Bad inner-vid value. usage: inner-vid <vid|vidLow-vidHigh>. vid: 1~4094.", false},
    {MATCH, "inner-8021p=3 top-8021p=5", "\"top-8021p=5 inner-8021p=3 \"", true},
    {MATCH, "inner-8021p=2-6", "\"inner-8021p=2-6 \"", true},
    {MATCH, "top-8021p=1-3 inner-8021p=2", "ERROR: [inner-8021p] Have specified a range of top 8021p.", false},
    {MATCH, "top-8021p=1 top-8021p=2", "ERROR: [top-8021p] Re-specified top 8021p range", false},
    {MATCH, "inner-8021p=1 inner-8021p=0-1", "ERROR: [inner-8021p] Re-specified inner 8021p range, or, have specified top 8021p", false},
    {MATCH, "top-8021p=8", "ERROR: [top-8021p] Bad top-8021p value. usage: top-8021p <8021p|8021pLow-8021pHigh>. 8021p: 0~7", false},
    {MATCH, "dst-mac=00:01:02:03:04:05 src-mac=0a-0b-0c-0d-0e-0f dscp=10", "ERROR: Such matching keywords can not coexist in one rule!", false},
    {MATCH, "top-vid=7 proto=6", "ERROR: Such matching keywords can not coexist in one rule!", false},
    {MATCH, "dst-mac=0:1:2:3:4:5 dscp=10", "\"dst-mac=00:01:02:03:04:05 dscp=10 \"", true},
    {MATCH, "src-mac=aa:bb:cc:dd:ee:ff dst-mac=1:2:3:4:5:6 top-vid=3", "\"dst-mac=01:02:03:04:05:06 src-mac=AA:BB:CC:DD:EE:FF top-vid=3 \"", true},
    {MATCH, "dst-mac=00:01:02:03:04:05 dst-mac=00:01:02:03:04:06", "ERROR: [dst-mac] Re-specified the destination MAC address.", false},
    {MATCH, "src-mac=00:01:02:03:04", "ERROR: [src-mac] Bad source mac address.", false},
    {MATCH, "dst-port=80 src-port=1000-2000", "ERROR: [src-port] Bad matching string.", false},
    {MATCH, "src-port=1000 dst-port=80", "\"dst-port=80 src-port=1000 \"", true},
    {MATCH, "dst-port=1-1024", "\"dst-port=1-1024 \"", true},
    {MATCH, "dst-port=x", "ERROR: [dst-port] Bad dst-port value. usage: dst-port <port|portLow-portHigh>.", false},
    {MATCH, "eth-type=0x8100", "\"eth-type=0 \"", true},
    {MATCH, "eth-type=33024 tag-num=more", "\"tag-num=more eth-type=33024 \"", true},
    {MATCH, "tag-num=3", "ERROR: [tag-num] Bad tag-num value. usage: tag-num <0|1|2|more>.", false},
    {MATCH, "dscp=64", "ERROR: [dscp] Bad dscp value.", false},
    {MATCH, "proto=300 dscp=63", "\"dscp=63 proto=44 \"", true},
    {MATCH, "dst-ip=0.0.0.0-10.0.0.9", "\"dst-ip=0.0.0.0-10.0.0.9 \"", true},
    {MATCH, "dst-ip=10.0.0.1-10.0.0.9", "\"dst-ip=10.0.0.1-10.0.0.9 \"", true},
    {MATCH, "src-ip=192.168.1.1", "\"src-ip=192.168.1.1-192.168.1.1 \"", true},
    {MATCH, "src-ip=0.0.0.0", "\"src-ip=0.0.0.0 \"", true},
    {MATCH, "dst-ip=1.2.3.4 src-ip=5.6.7.8", "ERROR: [src-ip] Bad matching string.", false},
    {MATCH, "src-ip=1.2.3.x", "ERROR: [src-ip] Bad source ip address. usage: src-ip <ip|ipLow-ipHigh>.", false},
    {MATCH, "dst-ip=9.9.9.9-1.1.1.1", "ERROR: [dst-ip] Bad destination ip address. usage: dst-ip <ip|ipLow-ipHigh>.", false},
    {MATCH, "   ", "ERROR: no rule matching string specified.", false},
    {MATCH, "TOP-VID=1", "ERROR: unknown matching keyword \"TOP-VID\".\r\n", false},
    {MATCH, "top-vid=1 dscp", "ERROR: [dscp] incomplete matching string.\r\n", false},
    // Action strings.
    {ACT, "rate cir=1000,cbs=100,pir=2000,pbs=200", "\"rate cir=1000,cbs=100,pir=2000,pbs=200 \"", true},
    {ACT, "rate cbs=100,cir=1000,pir=2000,pbs=200", "ERROR: bad string syntax. usage: rate cir <cir> cbs <cbs> pir <pir> pbs <pbs>.\r\n", false},
    {ACT, "rate cir=1", "ERROR: [rate] incomplete action string.", false},
    {ACT, "rate cir=1000001,cbs=1,pir=1,pbs=1", "ERROR: [rate] Bad value. cir, pir: <0~1000000>Kpbs. cbs, pbs: <0~4095>KB", false},
    {ACT, "rate cir=1,cbs=4096,pir=1,pbs=1", "ERROR: [rate] Bad value. cir, pir: <0~1000000>Kpbs. cbs, pbs: <0~4095>KB", false},
    {ACT, "top-vlan push vid 100 inner-vlan swap vid 200", "\"top-vlan push vid 200 inner-vlan swap vid 200 \"", true},
    {ACT, "inner-vlan pop top-vlan pop", "\"top-vlan pop inner-vlan pop \"", true},
    {ACT, "top-vlan push 100", "ERROR: [top-vid] vid must be specified.\r\n", false},
    {ACT, "inner-vlan swap vid", "ERROR: [inner-vid] incomplete action string.", false},
    {ACT, "top-vlan push vid 4095", "ERROR: [top-vid] Bad vid value, vid: 1~4094", false},
    {ACT, "fwd=deny dscp=63 8021p=7 cos=0", "\"cos=0 8021p=7 dscp=63 fwd=deny \"", true},
    {ACT, "cos=1 cos=2", "\"cos=2 \"", true},
    {ACT, "fwd=allow", "ERROR: [fwd] bad fwd value, fwd: deny", false},
    {ACT, "cos=8", "ERROR: [cos] bad cos value, cos: 0~7", false},
    {ACT, "cos=-1", "ERROR: [cos] bad cos value, cos: 0~7", false},
    {ACT, "8021p=9", "ERROR: [8021p] bad 8021p value, 8021p: 0~7", false},
    {ACT, "dscp=64", "ERROR: [dscp] bad dscp value, dscp: 0~63", false},
    {ACT, "cos", "ERROR: incomplete action string.", false},
    {ACT, "drop=1", "ERROR: unknown action keyword drop, support: cos, 8021p, dscp, fwd, rate, top-vlan, inner-vlan.\r\n", false},
    {ACT, " , ; ", "ERROR: no rule action string specified.", false},
};

// Sends text to the parser named by kind and returns its code, which the table expects to be 0 for
// accepted rows and 1 for refused ones.
int parse(Kind kind, CliSession* session, const std::string& text, EssClsRule* rule) {
    // The parsers take a writable char pointer, so each call gets its own copy rather than the
    // caller's string or a literal.
    std::string copy = text;
    return kind == MATCH ? qelMatchStrParse(session, copy.data(), rule)
                         : qelActStrParse(session, copy.data(), rule);
}

std::string print(Kind kind, const EssClsRule& rule) {
    // Zero-filled so the buffer holds a terminated string before the printer writes; the returned
    // std::string copies up to the first NUL.
    char buf[ACL_STR_BUF] = "";
    if (kind == MATCH) qelAclMatchStrPrint(&rule, buf);
    else qelAclActStrPrint(&rule, buf);
    return buf;
}

TEST(ClsRuleGrammar, EachStringGivesItsRuleOrItsErrorLine) {
    Term term;
    for (const Case& c : kCases) {
        EssClsRule rule;
        // Every parse starts from the defaults checked in FieldsFollowTheSelectorInForce, so one
        // case's fields never carry into the next.
        qelInitEssClsT(&rule);
        const int rc = parse(c.kind, term.s, c.text, &rule);
        // take() returns what the parse printed and leaves the terminal empty, which the
        // silent-session check below relies on.
        const std::string out = term.take();
        if (c.ok) {
            EXPECT_EQ(rc, 0) << c.text << ": " << out;
            EXPECT_EQ(out, "") << c.text;
            EXPECT_EQ(print(c.kind, rule), c.result) << c.text;
        } else {
            EXPECT_EQ(rc, 1) << c.text;
            // For example TOP-VID=1 must print its error text with CR LF twice, since that row's
            // result already ends in one.
            EXPECT_EQ(out, std::string(c.result) + "\r\n") << c.text;
        }
        // Without a session the same verdict, silently.
        EssClsRule quiet;
        qelInitEssClsT(&quiet);
        // A null session must give the same return code as a real one; only the printing is
        // skipped.
        EXPECT_EQ(parse(c.kind, nullptr, c.text, &quiet), rc) << c.text;
        EXPECT_EQ(term.take(), "");
    }
}

// Printing then parsing again must rebuild the same bytes, so every printed form must itself be
// valid input.
TEST(ClsRuleGrammar, EveryAcceptedRuleReadsBackTheSame) {
    for (const Case& c : kCases) {
        if (!c.ok) continue;
        EssClsRule rule, again;
        qelInitEssClsT(&rule);
        qelInitEssClsT(&again);
        ASSERT_EQ(parse(c.kind, nullptr, c.text, &rule), 0) << c.text;
        std::string printed = print(c.kind, rule);
        // The two quotes must be there, otherwise size() - 2 would wrap around as an unsigned
        // value.
        ASSERT_GE(printed.size(), 2u);
        // Strips the surrounding quotes but keeps the trailing space, so the parser must accept
        // input like dscp=63 proto=44 followed by a space.
        ASSERT_EQ(parse(c.kind, nullptr, printed.substr(1, printed.size() - 2), &again), 0)
            << printed;
        // Both rules were initialised the same way, so a bytewise compare of the whole struct
        // catches any field the reparse sets differently.
        EXPECT_EQ(std::memcmp(&rule, &again, sizeof rule), 0) << c.text << " -> " << printed;
    }
}

TEST(ClsRuleGrammar, FieldsFollowTheSelectorInForce) {
    EssClsRule r;
    qelInitEssClsT(&r);
    // The defaults: 256 lies outside the 0~63 that dscp actions accept, and vidSel 255 differs
    // from the 0 that a top and inner VID pair selects.
    EXPECT_EQ(r.dscpRemark, 256);
    EXPECT_EQ(r.set_vlan_id, 1);
    EXPECT_EQ(r.vidSel, 255);
    std::string text = "top-vid=10 inner-vid=20 src-port=1000 dst-port=80";
    ASSERT_EQ(qelMatchStrParse(nullptr, text.data(), &r), 0);
    // With both a top and an inner VID, the top value lands in vidHigh and the inner in vidLow: 10
    // and 20 here.
    EXPECT_EQ(r.vidSel, 0);
    EXPECT_EQ(r.vidHigh, 10);
    EXPECT_EQ(r.vidLow, 20);
    // Ports follow a similar pattern under l4Sel 0: each single port is kept in its High field.
    EXPECT_EQ(r.l4Sel, 0);
    EXPECT_EQ(r.dstPortHigh, 80);
    EXPECT_EQ(r.srcPortHigh, 1000);
    qelInitEssClsT(&r);
    text = "src-ip=10.0.0.1-10.0.0.9 dscp=10";
    ASSERT_EQ(qelMatchStrParse(nullptr, text.data(), &r), 0);
    // An IP range sets ipSel to 1 and stores each address byte by byte, most significant first:
    // ipLow[0] is 10 and ipLow[3] is 1 for 10.0.0.1.
    EXPECT_EQ(r.ipSel, 1);
    EXPECT_EQ(r.ipLow[0], 10);  // B: the range's start
    EXPECT_EQ(r.ipLow[3], 1);
    EXPECT_EQ(r.ipHigh[3], 9);  // A: its end
    // dscp is stored shifted left by two bits: 10 becomes 40.
    EXPECT_EQ(r.dscp, 40);
    // The action grammar also takes spaces where the table rows use = and commas. The rule is not
    // reinitialised, so the match fields set above stay in it.
    text = "rate cir 1000 cbs 100 pir 2000 pbs 200 top-vlan push vid 100";
    ASSERT_EQ(qelActStrParse(nullptr, text.data(), &r), 0);
    // rateUnset drops to 0 once a rate is given. A push sets topVlanOp to 1 and puts its vid into
    // set_vlan_id, the field that defaulted to 1.
    EXPECT_EQ(r.rateUnset, 0);
    EXPECT_EQ(r.cir, 1000u);
    EXPECT_EQ(r.pbs, 200u);
    EXPECT_EQ(r.topVlanOp, 1);
    EXPECT_EQ(r.set_vlan_id, 100);
}

// rfind at position 0 checks that the matching help starts with the given text. The other checks
// look for a fragment anywhere, including the CR LF and indentation that wrap long lines.
TEST(ClsRuleGrammar, HelpListsTheKeywords) {
    Term term;
    match_str_help_handler(term.s);
    const std::string m = term.take();
    EXPECT_EQ(m.rfind(" <matching string>         - use one or more keywords and double quotes "
                      "to form\r\n                             the string.",
                      0),
              0u)
        << m;
    EXPECT_NE(m.find("\r\n                             [src-port] <0~65535>."), std::string::npos);
    // take() emptied the terminal after the matching help, so a holds the action help alone.
    action_str_help_handler(term.s);
    const std::string a = term.take();
    EXPECT_NE(a.find("pbs <pbs>,\r\n                               cir, pir: <0~1000000>Kpbs."),
              std::string::npos)
        << a;
}

}  // namespace
