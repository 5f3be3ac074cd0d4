// The per-link configuration files of an ONU ("/mnt/link-S-P-O-L.cfg"):
// command text replayed when the ONU links up, after its template. The
// writer (qelOnuConfigSave) keeps the files' frame: the mode lines that open
// each file and block before its first setting, the exits after them, the
// template compared with. The settings' lines are written by one function
// each, called in the file's order from the tables of onu_save.cpp; a line
// function writes nothing when its setting equals what the ONU's link-up
// push leaves (the template's value, for what the push sends).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osal/rule.h"

struct OnuCfgEntry;
struct OnuCfgCache;
struct OnuLinkRecord;
struct OnuTemplate;
struct OnuTemplateUni;

// Writes the ONU's configuration as command text into its per-link files
// (slot, PON and ONU 1-based; the mode is the caller's: every mode writes the
// stored files); 0, or 1 when the ONU is not online or the link-1 file cannot
// be written.
int qelOnuConfigSave(int slot, int pon, int onu, int mode);
// The texts those files would get now, by link number (1-8); empty when the
// ONU is not online.
std::vector<std::pair<int, std::string>> qelOnuConfigTexts(int slot, int pon, int onu);

// One file being written: the lines go to memory, and the stored file is
// replaced whole (mode 0600) when the file is committed.
class OnuCfgFile {
public:
    // PON and ONU 1-based: the "olt" and "onu" lines that open the file.
    OnuCfgFile(int pon, int onu);
    ~OnuCfgFile();
    OnuCfgFile(const OnuCfgFile&) = delete;
    OnuCfgFile& operator=(const OnuCfgFile&) = delete;

    // Writes one setting line (the format without its line end), the mode
    // lines not written yet first. A line the replay could not read (longer
    // than its 255 characters) is logged and left out.
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Opens a block of a mode below the ONU ("link 1", "uni 3", "pots 1"):
    // its line is written before the block's first setting, "exit" after its
    // last; a block without settings writes nothing.
    void blockBegin(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void blockEnd();
    // Ends the file: two "exit" lines (ONU and OLT mode) when it got any line.
    void finish();
    // Replaces the stored file (unit path) with what was written, an empty
    // text included; false when it cannot be written.
    bool commit(const std::string& path);
    // The text written so far; empty when the stream failed.
    std::string_view text();

    // The open stream and the flags of the section writers that take them
    // (qelCliLinkAclSave): "olt"/"onu" written, block line written.
    std::FILE* stream() { return file_; }
    int onuHeader = 0;
    int blockOpen = 0;

private:
    void open_lines();
    std::FILE* file_ = nullptr;
    char* text_ = nullptr;
    std::size_t size_ = 0;
    int pon_, onu_;
    char block_[32] = "";
};

// What the line functions compare: the ONU, its cache and its template.
struct OnuCfgSaveCtx {
    int slot, pon, onu;  // 0-based, for the ONU layer's queries
    const OnuCfgEntry* entry;
    const OnuCfgCache* cache;  // set for the ONU block only
    const OnuTemplate* tpl;
    bool systemTpl;  // the template is the system template (id 0)
    bool tk;         // the ONU speaks the vendor extension
    // The template's item UNI `uni` (0-based) is compared with: the system
    // template has one for every UNI.
    const OnuTemplateUni& tplUni(int uni) const;
};

// Whether a cached value goes to a saved line: one its setting's check refuses (`what` names it)
// was never taken by a command and would be refused by the replay, so its line is left out, and
// said in the log.
bool qelOnuCfgReplayable(const OnuCfgSaveCtx& c, const char* what, const RuleResult& check);

// ---------------------------------------------------------------- the lines
// The link block of one link (1-8), its classifier rules included; `f`'s
// block for the link is open.
void qelOnuCfgSaveLink(OnuCfgFile& f, const OnuCfgSaveCtx& c, const OnuLinkRecord& link, int n);

// ONU mode, in the file's order.
void qelOnuCfgSaveCatv(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveDescription(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveMngIp(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveMngSnmp(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveMultiLlid(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveProtect(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveRstp(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveFec(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSavePonStatistics(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveIgmpFastLeave(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveIgmpMode(OnuCfgFile& f, const OnuCfgSaveCtx& c);
void qelOnuCfgSaveAlarms(OnuCfgFile& f, const OnuCfgSaveCtx& c);

// UNI mode (uni 0-based), in the block's order.
void qelOnuCfgSaveUniAdmin(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniDescription(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniAgeTime(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniMacLimit(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniQosIngress(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniQosEgress(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniStorm(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniSpeedDuplex(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniAutoNego(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniFlowCtrl(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniLoopDetect(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniLooped(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniVlanMode(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniIgmpMaxGroup(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniTagHandle(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniMcVlan(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniEgressPolicing(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniIngressPolicing(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);
void qelOnuCfgSaveUniStatistics(OnuCfgFile& f, const OnuCfgSaveCtx& c, int uni);

// POTS mode (pots 0-based), in the block's order.
void qelOnuCfgSavePotsAdmin(OnuCfgFile& f, const OnuCfgSaveCtx& c, int pots);
void qelOnuCfgSavePotsH248Tid(OnuCfgFile& f, const OnuCfgSaveCtx& c, int pots);
void qelOnuCfgSavePotsSipUser(OnuCfgFile& f, const OnuCfgSaveCtx& c, int pots);

// The voice lines of the ONU mode, after the POTS blocks.
void qelOnuCfgSaveVoice(OnuCfgFile& f, const OnuCfgSaveCtx& c);
