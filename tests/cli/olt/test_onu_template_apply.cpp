// ONU templates bound to ONUs (all of them, a model, a vendor, a list), the
// blocks the switch file keeps of them and what their replay gives back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/olt/onu_template.h"
#include "config/cfg_script.h"
#include "config/onu_template_save.h"
#include "onu/core/tables.h"
#include "platform/host/bytes.h"
#include "term.h"

namespace {

constexpr std::uint32_t kModel = 0x31303053;  // "100S"
constexpr std::uint32_t kModel2 = 0x51454C34;  // "QEL4"
constexpr std::uint32_t kVendor = 0x41424300;  // "ABC"

// Clears every ONU record's flags, model id and vendor id, so no ONU matches a model or vendor
// binding until a test sets one with onu_ids.
void reset_onus() {
    for (auto& pon : onuCfg)
        for (auto& e : pon) {
            e.flags = 0;
            put_be32(e.modelId, 0);
            put_be32(e.vendorId, 0);
        }
}

class OnuTemplateApply : public ::testing::Test {
protected:
    // Templates, the apply-to-all id and the ONU records are globals shared by every test, so each
    // test starts from the same empty state; TearDown repeats it so nothing a test leaves behind
    // reaches the next one.
    void SetUp() override {
        qelonuTempCfgInit();
        onuTempApply2All = 0;
        reset_onus();
    }
    void TearDown() override { SetUp(); }

    // Indices are zero-based, while CLI commands count PONs and ONUs from 1: onu_ids(0, 4, …) is
    // the ONU that "apply 1 5" names.
    static void onu_ids(int pon, int onu, std::uint32_t model, std::uint32_t vendor) {
        put_be32(onuCfg[pon][onu].modelId, model);
        put_be32(onuCfg[pon][onu].vendorId, vendor);
    }
    // Enters template id's mode and gives it a capacity.
    static void make(Term& t, int id, const std::string& capacity = "1 4 2 t") {
        // An ASSERT in this helper returns only from make, so a failed step here lets the calling
        // test go on.
        ASSERT_EQ(t.run("system onu-template-config-user " + std::to_string(id)), "");
        ASSERT_EQ(t.run("config capacity " + capacity), "");
    }
    // The template id of every ONU record, PON by PON.
    static std::vector<int> records() {
        // One entry per ONU, ONU_PON_NUM times ONU_PER_PON in all; the tests compare against 256
        // entries, four PONs of 64 ONUs as the "apply 4 64" lines use.
        std::vector<int> ids;
        for (int p = 0; p < ONU_PON_NUM; ++p)
            for (int o = 0; o < ONU_PER_PON; ++o) ids.push_back(qelOnuTempOf(p, o));
        return ids;
    }
};

std::string saved() {
    // The temporary file is deleted on fclose, so each call leaves nothing on disk.
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(qelOnuTempSave(f), 0);
    // Reads at most 1 MiB (1 << 20 bytes) and then shrinks the string to the count fread returned,
    // so the result carries no trailing NULs.
    std::string text(1 << 20, '\0');
    // The save wrote up to the end of the file, so the position goes back to the start before
    // reading.
    std::rewind(f);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
}

// Runs every CR LF line of a text in a fresh script session without input;
// what the lines printed.
std::string replay(const std::string& text) {
    Term t(false);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // Lines are split on the CR LF that saved() writes after every line, so the text given
        // here should end with one.
        const std::size_t end = text.find("\r\n", at);
        out += t.run(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

TEST_F(OnuTemplateApply, AllListsAndUndoSetTheRecords) {
    Term t;
    make(t, 3);
    // With no id given, the command uses the template whose mode the session is in, here 3.
    EXPECT_EQ(t.run("apply-to-all-onu"), "");
    EXPECT_EQ(onuTempApply2All, 3);
    EXPECT_EQ(records(), std::vector<int>(256, 3));
    // A given id wins over the mode's; template 0 is the system template.
    EXPECT_EQ(t.run("apply 2 all 0"), "");
    EXPECT_EQ(t.run("apply 1 1-3,7 9"), "Current ONU template configure is not exist.\r\n");
    // Past the ids a template can have, the parameter's range refuses it.
    EXPECT_NE(t.run("apply 1 1-3,7 257").find("Invalid parameter"), std::string::npos);
    // Each PON has 64 ONUs, so ONU 70 is refused as a list entry rather than as a template id.
    EXPECT_EQ(t.run("apply 1 70"), "Invalid onu list parameter.\r\n");
    EXPECT_EQ(t.run("apply 1 3-x"), "Invalid onu list parameter.\r\n");
    EXPECT_EQ(t.run("apply 1 ALL"), "Invalid onu list parameter.\r\n");
    // The refused commands changed nothing: PONs 1 and 3 still hold template 3 from the
    // apply-to-all.
    EXPECT_EQ(qelOnuTempOf(0, 0), 3);
    EXPECT_EQ(qelOnuTempOf(1, 0), 0);
    EXPECT_EQ(qelOnuTempOf(1, 63), 0);
    EXPECT_EQ(qelOnuTempOf(2, 0), 3);
    // "no-apply onu" gives template 0 whatever the ONU had.
    EXPECT_EQ(t.run("apply 3 5"), "");
    EXPECT_EQ(t.run("exit"), "");
    make(t, 4);
    // CLI ONU 6 of PON 3 is record (2, 5); ONU 5 keeps template 3, so the no-apply below clears
    // two ONUs that hold different templates.
    EXPECT_EQ(t.run("apply 3 6"), "");
    EXPECT_EQ(t.run("no-apply onu 3 5-6 4"), "");
    EXPECT_EQ(qelOnuTempOf(2, 4), 0);
    EXPECT_EQ(qelOnuTempOf(2, 5), 0);
    // Record (2, 6) is ONU 7, outside the 5-6 range, so it keeps the apply-to-all template.
    EXPECT_EQ(qelOnuTempOf(2, 6), 3);
    EXPECT_EQ(t.run("no-apply onu 3 5 9"), "Current ONU template configure is not exist.\r\n");
    // Apply-to-all with template 0 gives every record 0.
    EXPECT_EQ(t.run("apply-to-all-onu 0"), "");
    EXPECT_EQ(onuTempApply2All, 0);
    EXPECT_EQ(records(), std::vector<int>(256, 0));
}

TEST_F(OnuTemplateApply, ModelAndVendorBindings) {
    // Two ONUs share the model to be bound but only one also has the vendor to be bound; the other
    // two have the second model, one with that vendor and one with none.
    onu_ids(0, 1, kModel, 0x51534D31);
    onu_ids(3, 9, kModel, kVendor);
    onu_ids(1, 2, kModel2, kVendor);
    onu_ids(1, 3, kModel2, 0);
    Term t;
    make(t, 9);
    // Template 9 becomes the apply-to-all template, the one ONUs fall back to when a later binding
    // drops them.
    EXPECT_EQ(t.run("apply-to-all-onu"), "");
    EXPECT_EQ(t.run("exit"), "");
    make(t, 2);
    EXPECT_EQ(t.run("apply-to-model-id 0x31303053"), "");
    EXPECT_EQ(onuTempCfg[2].modelId, kModel);
    EXPECT_EQ(qelOnuTempOf(0, 1), 2);
    EXPECT_EQ(qelOnuTempOf(3, 9), 2);
    // This ONU has the other model, so the model binding leaves its apply-to-all template in
    // place.
    EXPECT_EQ(qelOnuTempOf(1, 2), 9);
    EXPECT_EQ(t.run("apply-to-model-id 0x31303053"), "Make configuration repeatedly.\r\n");
    // Refused forms: an upper-case prefix, a non-hex digit, a zero id and an id without the
    // prefix.
    for (const char* bad : {"0X31303053", "0x3130305g", "0x00000000", "31303053xx"})
        EXPECT_EQ(t.run(std::string("apply-to-model-id ") + bad), "Error: Invalid model ID\r\n") << bad;
    // Vendor ids are taken as text, so hex forms are refused like quoted text holding a space, '#'
    // or an apostrophe.
    for (const char* bad : {"0xAB", "0Xab", "\"A B\"", "\"A#\"", "\"A'\""})
        EXPECT_EQ(t.run(std::string("apply-to-vender-id ") + bad), "Error: Invalid vender ID\r\n") << bad;

    // Rebinding asks; anything but "y" changes nothing.
    t.answer("n\r");
    // The prompt and the answer that Term feeds in are echoed into the output.
    EXPECT_EQ(t.run("apply-to-vender-id ABC"),
              "Current template has been apply to another model id or vender id.\r\n"
              "Replace the configuration<y/n>?n\r\n");
    EXPECT_EQ(onuTempCfg[2].modelId, kModel);
    EXPECT_EQ(onuTempCfg[2].venderId, 0u);
    // After "y": the vendor's ONUs get template 2, the old model's go to the
    // apply-to-all template, even one of the new vendor (the later rule wins).
    t.answer("y\r");
    t.run("apply-to-vender-id ABC");
    EXPECT_EQ(onuTempCfg[2].modelId, 0u);
    EXPECT_EQ(onuTempCfg[2].venderId, kVendor);
    EXPECT_EQ(qelOnuTempOf(0, 1), 9);
    EXPECT_EQ(qelOnuTempOf(3, 9), 9);
    EXPECT_EQ(qelOnuTempOf(1, 2), 2);
    // This ONU has no vendor, so the vendor binding leaves it on template 9.
    EXPECT_EQ(qelOnuTempOf(1, 3), 9);
    EXPECT_EQ(t.run("exit"), "");

    // Another template on the same vendor is refused.
    make(t, 4);
    // Template 2 already holds this vendor, so template 4's binding is refused and its vendor id
    // stays 0.
    EXPECT_EQ(t.run("apply-to-vender-id ABC"), "There was another template appley to current model id.\r\n");
    EXPECT_EQ(onuTempCfg[4].venderId, 0u);
    EXPECT_EQ(t.run("no-apply vender-id"), "Current ONU template was not apply to any ONU model id.\r\n");
    EXPECT_EQ(t.run("exit"), "");
    // Undoing the vendor binding gives its ONUs template 0, not the apply-to-all one.
    ASSERT_EQ(t.run("system onu-template-config-user 2"), "");
    EXPECT_EQ(t.run("no-apply vender-id"), "");
    EXPECT_EQ(onuTempCfg[2].venderId, 0u);
    EXPECT_EQ(qelOnuTempOf(1, 2), 0);
    EXPECT_EQ(qelOnuTempOf(3, 9), 0);
    EXPECT_EQ(qelOnuTempOf(1, 3), 9);
    // A template that does not exist binds nothing.
    EXPECT_EQ(t.run("exit"), "");
    // Template 5 was never given a capacity, so entering its mode succeeds but it does not exist
    // for the commands that follow.
    ASSERT_EQ(t.run("system onu-template-config-user 5"), "");
    EXPECT_EQ(t.run("apply-to-model-id 0x51454c34"), "Current ONU template configure is not exist.\r\n");
    EXPECT_EQ(t.run("no-apply model-id"), "Current ONU template configure is not exist.\r\n");
    EXPECT_EQ(t.run("apply-to-all-onu"), "Current ONU template configure is not exist.\r\n");
    EXPECT_EQ(onuTempApply2All, 9);
}

TEST_F(OnuTemplateApply, BlocksOfTheSwitchFile) {
    // A null file is refused with 1; saving with no user template writes nothing at all.
    EXPECT_EQ(qelOnuTempSave(nullptr), 1);
    EXPECT_EQ(saved(), "");
    Term t;
    make(t, 3, "1 4 2 t3");
    // A template's block is its mode line, its capacity and exit, the same commands that made it.
    EXPECT_EQ(saved(), "system onu-template-config-user 3\r\nconfig capacity 1 4 2 t3\r\nexit\r\n");

    // Every ONU-wide line in its order, and the UNI lines of the UNIs the template has.
    for (const char* line : {"config catv disable", "config protect enable", "config rstp disable",
                             "config ctc fec enable", "config ctc igmp fast-leave enable",
                             "config ctc igmp mode igmp-mld-snooping", "config pots 1 ctc admin enable",
                             "config pots 2 ctc admin enable", "config uni 2 ctc vlan-mode tag 0x8100 100 3",
                             "config uni 4 ctc vlan-mode translation 0x88a8 1 9 translate-list 2-3 4-5 "
                             "6-7 8-9 10-11 12-13"})
        ASSERT_EQ(t.run(line), "") << line;
    // A UNI above a lowered capacity keeps its setting but is not saved.
    EXPECT_EQ(t.run("config capacity 1 3 1 t3"), "");
    // Capacity is CATV count, port count, POTS count and name, as the show test prints; lowering
    // the ports to 3 and the POTS to 1 drops UNI 4's line and POTS 2's line from the block.
    const std::string three = saved();
    EXPECT_EQ(three,
              "system onu-template-config-user 3\r\n"
              "config capacity 1 3 1 t3\r\n"
              "config catv disable\r\n"
              "config protect enable\r\n"
              "config rstp disable\r\n"
              "config ctc fec enable\r\n"
              "config ctc igmp fast-leave enable\r\n"
              "config ctc igmp mode igmp-mld-snooping\r\n"
              "config pots 1 ctc admin enable\r\n"
              "config uni 2 ctc vlan-mode tag 0x8100 100 3\r\n"
              "exit\r\n");
    EXPECT_EQ(t.run("config capacity 1 4 2 t3"), "");
    // Raising the capacity again brings UNI 4's line back, written with a space before the CR LF.
    EXPECT_NE(saved().find("config uni 4 ctc vlan-mode translation 0x88a8 1 9 translate-list "
                           "2-3 4-5 6-7 8-9 10-11 12-13 \r\n"),
              std::string::npos);
    EXPECT_EQ(t.run("exit"), "");

    // Bindings: a model, a vendor of three letters, listed ONUs. The ONUs a
    // binding gave the template are listed too: its replay, before any ONU's
    // model or vendor is known, gives them nothing.
    reset_onus();
    qelonuTempCfgInit();
    onu_ids(0, 4, kModel, 0);
    onu_ids(1, 0, 0, kVendor);
    make(t, 2, "0 1 0 two");
    // The model binding gives record (0, 4), CLI ONU 5 of PON 1, template 2, so the block lists it
    // together with the ONU applied by hand: "apply 1 3,5".
    EXPECT_EQ(t.run("apply-to-model-id 0x31303053"), "");
    EXPECT_EQ(t.run("apply 1 3"), "");
    EXPECT_EQ(t.run("exit"), "");
    make(t, 7, "0 1 0 seven");
    // Record (1, 0) has the vendor, so it gets template 7 and is saved as "apply 2 1".
    EXPECT_EQ(t.run("apply-to-vender-id ABC"), "");
    EXPECT_EQ(t.run("apply 4 64"), "");
    EXPECT_EQ(t.run("exit"), "");
    // Saved binding lines read "apply-to-model" and "apply-to-vender", not the "-id" forms typed;
    // the replay tests show the script session takes them without output.
    EXPECT_EQ(saved(),
              "system onu-template-config-user 2\r\n"
              "config capacity 0 1 0 two\r\n"
              "apply-to-model 0x31303053\r\n"
              "apply 1 3,5\r\n"
              "exit\r\n"
              "system onu-template-config-user 7\r\n"
              "config capacity 0 1 0 seven\r\n"
              "apply-to-vender ABC\r\n"
              "apply 2 1\r\n"
              "apply 4 64\r\n"
              "exit\r\n");
    // With all ONUs given another template, its block comes first.
    make(t, 5, "0 1 0 five");
    // Every record becomes 5, ONUs 3 and 5 of PON 1 and PON 2's ONU 1 included; re-applying 3,5 to
    // template 2 takes those two back.
    EXPECT_EQ(t.run("apply-to-all-onu"), "");
    EXPECT_EQ(t.run("exit"), "");
    ASSERT_EQ(t.run("system onu-template-config-user 2"), "");
    EXPECT_EQ(t.run("apply 1 3,5"), "");
    // The apply-to-all template's block comes before the rest, which follow by id, 2 before 7; it
    // still lists every ONU holding it. Template 7's block loses "apply 2 1" because that ONU now
    // holds 5.
    EXPECT_EQ(saved(),
              "system onu-template-config-user 5\r\n"
              "config capacity 0 1 0 five\r\n"
              "apply-to-all-onu\r\n"
              "apply 1 1,2,4,6-64\r\n"
              "apply 2 1-64\r\n"
              "apply 3 1-64\r\n"
              "apply 4 1-64\r\n"
              "exit\r\n"
              "system onu-template-config-user 2\r\n"
              "config capacity 0 1 0 two\r\n"
              "apply-to-model 0x31303053\r\n"
              "apply 1 3,5\r\n"
              "exit\r\n"
              "system onu-template-config-user 7\r\n"
              "config capacity 0 1 0 seven\r\n"
              "apply-to-vender ABC\r\n"
              "exit\r\n");
}

// The records a model or a vendor binding filled come back, though the replay
// runs before any ONU's model or vendor is known.
TEST_F(OnuTemplateApply, RecordsABindingFilledComeBack) {
    onu_ids(0, 4, kModel, 0);
    onu_ids(1, 0, 0, kVendor);
    {
        Term t;
        make(t, 2, "0 1 0 two");
        ASSERT_EQ(t.run("apply-to-model-id 0x31303053"), "");
        ASSERT_EQ(t.run("exit"), "");
        make(t, 7, "0 1 0 seven");
        ASSERT_EQ(t.run("apply-to-vender-id ABC"), "");
    }
    ASSERT_EQ(qelOnuTempOf(0, 4), 2);
    ASSERT_EQ(qelOnuTempOf(1, 0), 7);
    // The records are taken before both the templates and the ONU ids are cleared, so only the
    // replayed text can bring them back.
    const auto ids = records();
    const std::string text = saved();
    qelonuTempCfgInit();
    reset_onus();
    // No output means the script session accepted every saved line.
    EXPECT_EQ(replay(text), "");
    EXPECT_EQ(records(), ids) << text;
}

TEST_F(OnuTemplateApply, ReplayGivesBackTemplatesAndBindings) {
    onu_ids(0, 4, kModel, 0);
    onu_ids(2, 7, 0, kVendor);
    {
        Term t;
        make(t, 2, "1 24 2 two");
        for (const char* line : {"config ctc igmp mode controllable-igmp-mld", "config pots 2 ctc admin enable",
                                 "config uni 1 ctc vlan-mode tag 0x8100 100 3",
                                 "config uni 2 ctc vlan-mode trunk 0x8100 1 9 vlan-list 10-40,50,52,4000-4020",
                                 "config uni 3 ctc vlan-mode aggregation 0x8100 2 100 aggregate-list 7:2-3,6 8:9",
                                 "config uni 4 ctc vlan-mode translation 0x8100 0 5 translate-list 2-3 4-5 6-7 8-9 "
                                 "10-11 12-13 14-15 16-17",
                                 "config uni 5 ctc vlan-mode vlan-pool 4", "config uni 6 ctc igmp vlan-list 1,3,5,7,9",
                                 "config uni 24 ctc igmp tag-handle switch rule1 1 2 rule2 3 4 rule3 5 6",
                                 "config uni 24 bridge mac-limit 9", "config uni 24 qos ingress-policing 700 all",
                                 "apply-to-model-id 0x31303053", "apply 3 1-10"})
            ASSERT_EQ(t.run(line), "") << line;
        EXPECT_EQ(t.run("exit"), "");
        // 256 is the highest id a template can have; 257 is refused in the first test.
        make(t, 256, "0 2 0 last");
        EXPECT_EQ(t.run("apply-to-all-onu"), "");
        // Gives PON 1's ONU 64 template 0 after the apply-to-all gave it 256.
        EXPECT_EQ(t.run("no-apply onu 1 64 256"), "");
        EXPECT_EQ(t.run("exit"), "");
        // Applied after apply-to-all, to a lower template: kept through the replay.
        make(t, 1, "0 1 0 one");
        // Record (2, 7) has the vendor, so it gets template 1; "apply 2 9" below gives record (1,
        // 8) template 1 as well.
        EXPECT_EQ(t.run("apply-to-vender-id ABC"), "");
        EXPECT_EQ(t.run("apply 2 9"), "");
        EXPECT_EQ(t.run("config uni 1 ctc admin disable"), "");
    }  // one session at a time

    // Snapshots of the templates, the records and the text are taken together, before anything is
    // cleared.
    const auto templates = onuTempCfg;
    const auto ids = records();
    const std::string text = saved();
    // No-apply after apply-to-all: template 0 given back after the apply-to-all line.
    ASSERT_EQ(qelOnuTempOf(0, 63), 0);
    EXPECT_NE(text.find("apply-to-all-onu\r\napply 1 1-63\r\n"), std::string::npos) << text;
    // The no-apply is saved as an apply with template 0 given last, after the apply-to-all block's
    // "apply 4 1-64" line, so the replay sets it after the apply-to-all has filled that ONU.
    EXPECT_NE(text.find("apply 4 1-64\r\napply 1 64 0\r\nexit\r\n"), std::string::npos) << text;

    qelonuTempCfgInit();
    // Both are cleared together, as SetUp does.
    onuTempApply2All = 0;
    reset_onus();  // at start-up no ONU is known yet
    EXPECT_EQ(replay(text), "");
    EXPECT_TRUE(onuTempCfg == templates) << text;
    EXPECT_EQ(onuTempApply2All, 256);
    EXPECT_EQ(records(), ids) << text;
    // Record (1, 8) is ONU 9 of PON 2, applied by hand; record (2, 7) came from the vendor
    // binding.
    EXPECT_EQ(qelOnuTempOf(1, 8), 1);
    EXPECT_EQ(qelOnuTempOf(2, 7), 1);
}

}  // namespace

namespace {

TEST_F(OnuTemplateApply, ShowsOfTheSystemAndUserTemplates) {
    Term t;
    // With no apply-to-all template, template 0's show opens with the default line and a rule of
    // 64 dashes.
    EXPECT_EQ(t.run("show system onu-template-config 0"),
              "As the default template, this template will be apply to all onu.\r\n" + std::string(64, '-') +
                  "\r\n"
                  "CATV state: Enable\r\n"
                  "FEC  state: Disable\r\n"
                  "IGMP FastLeave state: Disable\r\n"
                  "IGMP Mode : pass-through\r\n"
                  "POTS Admin: Disable\r\n"
                  "UNI Admin: Enable\r\n"
                  "UNI Auto-Nego state: Enable\r\n"
                  "UNI Egress Rate: Disable\r\n"
                  "UNI FlowCtrl state: Disable\r\n"
                  "UNI IGMP Max-Group: 0\r\n"
                  "UNI IGMP Tag-Handle Mode: strip-vlan-tag\r\n"
                  "UNI Ingress Rate: Disable\r\n"
                  "UNI Loop-Detect state: Enable\r\n"
                  "UNI Looped state     : Disable\r\n"
                  "UNI AgingTime        : 300 s\r\n"
                  "UNI Statistics Monitor state : Disable\r\n"
                  "UNI VLAN     MODE: transparent\r\n");
    // Id 600 is past the ids a template can have, and 3 was not made yet; both give the same
    // message.
    EXPECT_EQ(t.run("show system onu-template-config 600"), "ONU template configure-600 is not exist, err...\r\n");
    EXPECT_EQ(t.run("show system onu-template-config 3"), "ONU template configure-3 is not exist, err...\r\n");

    make(t, 3, "1 6 2 t3");
    for (const char* line : {"config uni 1 ctc vlan-mode tag 0x88a8 100 5",
                             "config uni 2 ctc vlan-mode translation 0x8100 1 9 translate-list 2-3 4-5 6-7 "
                             "8-9 10-11 12-13",
                             "config uni 3 ctc vlan-mode aggregation 0x8100 2 100 aggregate-list 7:2-3,6 8:9 10:11",
                             "config uni 4 ctc vlan-mode trunk 0x8100 0 10 vlan-list 20-22",
                             "config uni 5 ctc vlan-mode vlan-pool 3",
                             "config uni 6 ctc igmp tag-handle switch rule1 1 2 rule2 3 4",
                             "config uni 6 ctc igmp vlan-list 5,7", "config uni 6 ctc statistics enable 60",
                             "config uni 6 ctc egress-policing 500", "apply-to-vender-id ABC", "apply-to-all-onu"})
        ASSERT_EQ(t.run(line), "") << line;
    const std::string out = t.run("show system onu-template-config 3");
    // User templates are ruled with 77 dashes, not the 64 of template 0.
    const std::string rule = std::string(77, '-') + "\r\n";
    // The head shows the vendor binding both as text and in hex, and counts 256 ONUs because the
    // apply-to-all given last filled every record.
    EXPECT_EQ(out.substr(0, out.find("UNI 1 Admin")),
              "As the default template, this template will be apply to all onu.\r\n" + rule +
                  "Current template appley to ONU vender id : ABC(0x41424300).\r\n"
                  "Current template name:t3, 1 CATV, 6 PORT, 2 POTS\r\n"
                  "There are(is) 256 ONU using this template.\r\n"
                  "CATV state: Enable\r\n"
                  "FEC state               : Disable\r\n"
                  "Protect state           : Disable\r\n"
                  "RSTP state(TK ONU only) : Enable\r\n"
                  "IGMP FastLeave state    : Disable\r\n"
                  "IGMP Mode               : pass-through\r\n"
                  "POTS 1 Admin: Disable\r\n"
                  "POTS 2 Admin: Disable\r\n" +
                  rule + "\r\n");
    // Trunk mode prints the default VID, 10, before the list 20-22 expanded into single ids;
    // aggregation prints its entry count, 3, and one line per entry.
    for (const char* part : {"UNI 1 VLAN     MODE: tagged\r\n         TPID: 0x88a8\r\n          COS: 5\r\n"
                             "          VID: 100\r\n\r\nUNI 2 Admin",
                             "UNI 2 VLAN     MODE: translate\r\n     Default VLAN: TPID-0x8100, COS-1, VID-9\r\n"
                             "     Traslate List:\r\n             2<->3\r\n             4<->5\r\n"
                             "             6<->7\r\n             8<->9\r\n             10<->11\r\n"
                             "             12<->13\r\n\r\n",
                             "UNI 3 VLAN     MODE: aggeration\r\n     Default VLAN: TPID-0x8100, COS-2, VID-100\r\n"
                             "     Agg  Num    : 3\r\n7: 2, 3, 6, \r\n8: 9, \r\n10: 11, \r\n\r\n",
                             "UNI 4 VLAN     MODE: trunk\r\n     VLAN LIST    : 10, 20, 21, 22, \r\n\r\n",
                             "UNI 5 VLAN     MODE: from VLAN POOL 3\r\n\r\n",
                             "UNI 6 Egress Rate                                 : 500 kbps\r\n",
                             "UNI 6 IGMP Tag-Handle Mode                        : switch\r\n         1<->2\r\n"
                             "         3<->4\r\nUNI 6 IGMP Vlan List     :5,7,\r\n",
                             "UNI 6 Statistics Monitor state                    : Enable\r\n"
                             "UNI 6 Statistics Monitor Time                     : 60 s\r\n"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    // UNI 6 never had a VLAN mode set, so it shows transparent, and the output closes with the
    // 77-dash rule.
    EXPECT_TRUE(out.ends_with("UNI 6 VLAN     MODE: transparent\r\n" + rule)) << out;
    // With another template applied to all, template 0's show leaves out the first line.
    EXPECT_EQ(t.run("show system onu-template-config 0").substr(0, 64), std::string(64, '-'));
}

}  // namespace
