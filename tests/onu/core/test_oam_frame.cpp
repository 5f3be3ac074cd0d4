// Extended OAM framing: the head, port instances in both CTC forms, port
// numbering rules, the instance parser and the dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "onu_fixture.h"
#include "onu/core/ctc_oam.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the byte-level builders and readers of extended OAM frames against the ONU entry
// onuCfg[0][1] that the fixture prepares. The helpers set that entry's CTC version bits and run
// the UNI or POTS instance builder into a buffer pre-filled with 0xEE. The buffer is then cut to
// the length the builder returns, so the bytes written and the size reported are both compared.
// Further tests cover the frame head and its OUI rewrite, port numbering by model, parsing an
// instance back to port and length, TLV lengths, and the hex dump with its debug switch and
// masking.
class FrameTest : public OnuRootTest {
protected:
    // Only the bits under ONU_LS_CTC_MASK are replaced and the rest of linkStatus is kept; passing
    // 0 leaves no version set at all.
    void version(std::uint8_t v) {
        onuCfg[0][1].linkStatus = (onuCfg[0][1].linkStatus & ~ONU_LS_CTC_MASK) | v;
    }
    // If a builder writes fewer bytes than it reports, 0xEE bytes remain in the result. If it
    // reports fewer than it writes, the cut drops bytes. Either way the comparison fails.
    Bytes uni(std::uint8_t idx) {
        Bytes b(8, 0xEE);
        b.resize(qelOnuBuildUniIndex(0, 0, 1, idx, b.data()));
        return b;
    }
    Bytes pots(std::uint8_t idx) {
        Bytes b(8, 0xEE);
        b.resize(qelOnuBuildPotsIndex(0, 0, 1, idx, b.data()));
        return b;
    }
};

TEST_F(FrameTest, HeadOfAGetOnPon1) {
    // The 0xAA fill shows that the builder zeroes every byte past the 22-byte head, which the loop
    // below checks byte by byte.
    std::vector<std::uint8_t> buf(OAM_FRAME_BUF, 0xAA);
    ASSERT_EQ(epon_build_ctc_oam_header(0, 1, OAM_OP_GET_REQ, buf.data()), 0);
    // Ethernet dst 01:80:c2:00:00:02, src = PON 2's MAC, type 0x8809 (Slow
    // Protocols); OAM subtype 3, flags 0x0050, code 0xfe (Organization
    // Specific), OUI 11:11:11, extended opcode 1 (get request).
    const Bytes head = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02, 0x00, 0x0A, 0x5E, 0x10, 0x00, 0x00,
                        0x88, 0x09, 0x03, 0x00, 0x50, 0xFE, 0x11, 0x11, 0x11, 0x01};
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 22), head);
    for (std::size_t i = 22; i < OAM_FRAME_BUF; ++i) ASSERT_EQ(buf[i], 0) << i;
    // qelOnuOamOuiSet rewrites only offsets 18-20 of a head that is already built.
    qelOnuOamOuiSet(buf.data(), OAM_OUI_PRIVATE);
    EXPECT_EQ(Bytes(buf.begin() + 18, buf.begin() + 21), Bytes({0x0A, 0x7E, 0x3D}));
    qelOnuOamOuiSet(buf.data(), OAM_OUI_TK);
    EXPECT_EQ(Bytes(buf.begin() + 18, buf.begin() + 21), Bytes({0x00, 0x0D, 0xB6}));
}

TEST_F(FrameTest, PortInstancesInBothForms) {
    struct Case {
        std::uint8_t ver;
        bool is_pots;
        std::uint8_t idx;
        Bytes want;
    };
    // With version 2.1 or 3.0 the expected instance is 8 bytes; with 2.0 or no version it is 5.
    // UNI index 3 ends in 0x04 and index 0 in 0x01, while ONU_PORT_ALL ends in 0xFF or 0xFFFF.
    const Case cases[] = {
        {CTC_VER_21, false, 3, {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x04}},
        {CTC_VER_20, false, 3, {0x36, 0x00, 0x01, 0x01, 0x04}},
        {CTC_VER_30, false, 0, {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x01}},
        {CTC_VER_20, false, ONU_PORT_ALL, {0x36, 0x00, 0x01, 0x01, 0xFF}},
        {CTC_VER_21, false, ONU_PORT_ALL, {0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0xFF, 0xFF}},
        {CTC_VER_20, false, ONU_PORT_PON_IF, {0x36, 0x00, 0x01, 0x01, 0x00}},
        {CTC_VER_21, false, ONU_PORT_PON_IF, {0x37, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {CTC_VER_21, true, ONU_PORT_PON_IF, {0x37, 0x00, 0x04, 0x04, 0x02, 0x00, 0x00, 0x00}},
        {CTC_VER_20, true, ONU_PORT_PON_IF, {0x36, 0x00, 0x01, 0x01, 0x00}},
        {CTC_VER_30, true, 1, {0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0x00, 0x02}},
        {CTC_VER_20, true, 0, {0x36, 0x00, 0x01, 0x01, 0x01}},
        {CTC_VER_21, true, ONU_PORT_ALL, {0x37, 0x00, 0x01, 0x04, 0x02, 0x00, 0xFF, 0xFF}},
        {0, false, 2, {0x36, 0x00, 0x01, 0x01, 0x03}},  // no version: the 2.0 form
    };
    for (const Case& c : cases) {
        version(c.ver);
        EXPECT_EQ(c.is_pots ? pots(c.idx) : uni(c.idx), c.want)
            << "version " << int(c.ver) << (c.is_pots ? " pots " : " uni ") << int(c.idx);
    }
}

TEST_F(FrameTest, UniNumberingByModel) {
    struct Case {
        const char* model;
        std::uint8_t idx, port;
    };
    // "ANY1" and "QEL2" add 1 and 2 to the index. "QEL8" swaps halves: 0-3 become 5-8 and 4-7
    // become 1-4. The PON interface and ONU_PORT_ALL give 0 and 255 on every model.
    const Case cases[] = {
        {"ANY1", 0, 1}, {"ANY1", 23, 24}, {"QEL2", 0, 2}, {"QEL2", 3, 5},
        {"QEL8", 0, 5}, {"QEL8", 3, 8},   {"QEL8", 4, 1}, {"QEL8", 7, 4},
        {"QEL8", ONU_PORT_PON_IF, 0},     {"QEL2", ONU_PORT_ALL, 255},
    };
    for (const Case& c : cases) {
        std::memcpy(onuCfg[0][1].modelId, c.model, 4);
        EXPECT_EQ(qelOnuUniExchange(0, 0, 1, c.idx), c.port) << c.model << " " << int(c.idx);
    }
    EXPECT_EQ(qelOnuPotsExchange(0, 0, 1, 0), 1);
    EXPECT_EQ(qelOnuPotsExchange(0, 0, 1, ONU_PORT_PON_IF), 0);
    EXPECT_EQ(qelOnuPotsExchange(0, 0, 1, ONU_PORT_ALL), 255);
}

TEST_F(FrameTest, InstanceParser) {
    struct Case {
        Bytes tlv;
        int rc;
        std::uint16_t port;
        std::uint32_t len;
    };
    // Accepted rows give the last byte (5-byte form) or last two bytes (8-byte form) as port, and
    // the TLV size as len. Rejected: the 5-byte form with 0x03 third, the 8-byte form with 0x02,
    // and a leading 0xC7.
    const Case cases[] = {
        {{0x36, 0x00, 0x01, 0x01, 0x03, 0, 0, 0}, 0, 3, 5},
        {{0x36, 0x00, 0x04, 0x01, 0x00, 0, 0, 0}, 0, 0, 5},
        {{0x37, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01, 0x02}, 0, 0x0102, 8},
        {{0x37, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x00}, 0, 0, 8},
        {{0x37, 0x00, 0x03, 0x04, 0x01, 0x00, 0x00, 0x07}, 0, 7, 8},
        {{0x36, 0x00, 0x03, 0x01, 0x07, 0, 0, 0}, 1, 0, 0},
        {{0x37, 0x00, 0x02, 0x04, 0x01, 0x00, 0x00, 0x07}, 1, 0, 0},
        {{0xC7, 0x00, 0x01, 0x04, 0x01, 0x00, 0x00, 0x07}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint16_t port = 0;
        std::uint32_t len = 0;
        std::uint8_t br = 0;
        EXPECT_EQ(cs_ctc_oam_port_index_info(c.tlv.data(), &port, &len, &br), c.rc);
        // The first byte reaches br even when the TLV is rejected.
        EXPECT_EQ(br, c.tlv[0]);
        if (c.rc == 0) {
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(len, c.len);
        }
    }
}

TEST_F(FrameTest, ContainersAndTlvLengths) {
    std::uint8_t b[16] = {};
    const std::uint8_t v[3] = {1, 2, 3};
    // A descriptor is 3 bytes: branch and a big-endian leaf. A container adds a length byte and
    // the value, so 4 + 3 = 7.
    EXPECT_EQ(oam_put_desc(b, OAM_BR_EXT_ATTR, 0x0021), 3u);
    EXPECT_EQ(oam_put_container(b, OAM_BR_EXT_ATTR, 0x0081, 3, v), 7u);
    EXPECT_EQ(Bytes(b, b + 7), Bytes({0xC7, 0x00, 0x81, 0x03, 1, 2, 3}));
    EXPECT_EQ(oam_tlv_len(b), 7u);
    // Given an indication instead of a value, the container is 4 bytes, and oam_tlv_len does not
    // read that byte as a value length.
    EXPECT_EQ(oam_put_container(b, OAM_BR_EXT_ATTR, 0x0081, OAM_IND_BAD_VALUE), 4u);
    EXPECT_EQ(oam_tlv_len(b), 4u);
}

TEST_F(FrameTest, DumpOnlyWhileSwitchedOn) {
    Bytes f(26);
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = std::uint8_t(i);
    testing::internal::CaptureStdout();
    epon_dump_ctc_oam_packet("llid(0-0-1) send", f.data(), std::uint32_t(f.size()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(qelDebugOam(1), 1);
    testing::internal::CaptureStdout();
    epon_dump_ctc_oam_packet("llid(0-0-1) send", f.data(), std::uint32_t(f.size()));
    std::fflush(stdout);
    // Sixteen bytes per line in two groups of eight, each byte as lowercase hex with a trailing
    // space. The 26 bytes give one full line and a 10-byte line with no newline before the closing
    // banner.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n============== llid(0-0-1) send CTC OAM Dump ===============\n"
              "00 01 02 03 04 05 06 07   08 09 0a 0b 0c 0d 0e 0f \n"
              "10 11 12 13 14 15 16 17   18 19 "
              "\n============ llid(0-0-1) send CTC OAM Dump end =============\n");
    // qelDebugOam returns the setting it leaves in place.
    EXPECT_EQ(qelDebugOam(0), 0);
}

// The SNMP parameters (C7/000A) of a set with the communities at value
// bytes 41-104: printed as "**" in a set request and a get answer, the
// frame itself unchanged; get requests and other variables as they are.
TEST_F(FrameTest, DumpMasksTheBytesMarkedSecret) {
    // For CTC branch 0xC7 leaf 0x000A, the callback marks value bytes 41 onward, 64 of them. With
    // the value length of 0x69 (105), 41 + 64 covers the value to its end.
    oam_dump_secret_register([](OamOuiType oui, std::uint8_t br, std::uint16_t leaf,
                                OamSecret* out) {
        if (oui != OAM_OUI_CTC || br != OAM_BR_EXT_ATTR || leaf != 0x000A) return false;
        *out = {41, 64};
        return true;
    });
    Bytes f(22);
    f[OAM_OFF_CODE] = OAM_CODE_ORG;
    std::memcpy(&f[OAM_OFF_OUI], OAM_OUI_BYTES[OAM_OUI_CTC], 3);
    // Placing another variable first means the masked variable has to be reached by walking TLVs;
    // its AB CD bytes must still print.
    f.insert(f.end(), {0xC7, 0x00, 0x09, 0x02, 0xAB, 0xCD});  // another variable first
    f.insert(f.end(), {0xC7, 0x00, 0x0A, 0x69});
    for (int i = 0; i < 0x69; ++i) f.push_back(std::uint8_t(i < 41 ? 0x22 : 0x5A));
    const Bytes copy = f;
    qelDebugOam(1);
    auto dump = [&](std::uint8_t opcode) {
        f[OAM_OFF_OPCODE] = opcode;
        testing::internal::CaptureStdout();
        epon_dump_ctc_oam_packet("t", f.data(), std::uint32_t(f.size()));
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    };
    auto count = [](const std::string& s, const std::string& what) {
        std::size_t n = 0;
        for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    // In both opcodes all 64 secret bytes print as "**", no 0x5A byte shows, and the 41 leading
    // 0x22 bytes stay visible.
    for (std::uint8_t op : {OAM_OP_SET_REQ, OAM_OP_GET_RSP}) {
        const std::string out = dump(op);
        EXPECT_EQ(count(out, "** "), 64u);
        EXPECT_EQ(count(out, "5a "), 0u);
        EXPECT_EQ(count(out, "ab cd "), 1u);
        EXPECT_EQ(count(out, "22 "), 41u);
    }
    EXPECT_EQ(count(dump(OAM_OP_GET_REQ), "** "), 0u);
    // The opcode is put back before comparing, so only the dump's own effect on the frame is
    // tested.
    f[OAM_OFF_OPCODE] = copy[OAM_OFF_OPCODE];
    EXPECT_EQ(f, copy);
    qelDebugOam(0);
    // The callback is cleared so dumps in other tests are not masked.
    oam_dump_secret_register(nullptr);
}

}  // namespace
