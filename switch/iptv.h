// IPTV controllable multicast: multicast VLANs, programs, match groups,
// users, memberships, profiles of program rights, preview profiles and the
// bindings of users to profiles; the checks the commands make before an
// edit, the edits, the snapshot readers, and the join control of CTC mode
// with the ONU multicast control OAM and the per-second IPTV steps.
// Every list is newest first; edits, checks and readers take qelIgmpMutex.
#pragma once

#include <cstdint>

#include "osal/rule.h"
#include "switch/igmp_pkt.h"

constexpr int IPTV_MVLAN_SLOTS = 256;
constexpr int IPTV_SLOTS = 32;              // program slots of a user
constexpr int IPTV_PREVIEW_NONE = 32;       // a preview index of 32 or above names none
constexpr std::uint16_t IPTV_PREVIEW_DEF_DURATION = 120;
constexpr std::uint16_t IPTV_PREVIEW_DEF_COUNT = 8;
constexpr std::uint16_t IPTV_PREVIEW_DEF_INTERVAL = 120;

// The IPTV settings as the BTV and multicast VLAN commands take them. An index names one entry of
// its table: the add creates it, the other commands select it.
inline constexpr SettingRule kIptvUserIndexRule{"btv igmp user add user-index", 0, 4095};
inline constexpr SettingRule kIptvUserPonRule{"btv igmp user add pon", 1, 4};
inline constexpr SettingRule kIptvUserOntRule{"btv igmp user add ont", 1, 64};
inline constexpr SettingRule kIptvUserVlanRule{"btv igmp user add vlan", 1, 4094};
inline constexpr SettingRule kIptvMaxProgramRule{"btv igmp user max-program", 1, IPTV_SLOTS};
inline constexpr SettingRule kIptvProfileIndexRule{"btv igmp profile add profile-index", 0, 255};
inline constexpr SettingRule kIptvPreviewIndexRule{"btv igmp preview-profile add preview-index", 0,
                                                   IPTV_PREVIEW_NONE - 1};
inline constexpr SettingRule kIptvPreviewDurationRule{"btv igmp preview-profile add duration", 10, 6000};
inline constexpr SettingRule kIptvPreviewIntervalRule{"btv igmp preview-profile add interval", 1, 7650};
inline constexpr SettingRule kIptvPreviewCountRule{"btv igmp preview-profile add count", 1, 255};
inline constexpr SettingRule kIptvProgramIndexRule{"multicast-vlan igmp program add program-index", 0, 255};
inline constexpr SettingRule kIptvMvlanRule{"multicast-vlan", 1, 4094};

// Program rights; the highest wins.
enum : std::uint8_t { IPTV_RIGHT_WATCH = 1, IPTV_RIGHT_PREVIEW = 2, IPTV_RIGHT_FORBIDDEN = 3 };

// Operations of the checks and edits.
enum : int { IPTV_OP_ADD = 1, IPTV_OP_DEL = 2, IPTV_OP_DEL_ALL = 3, IPTV_OP_MODIFY = 4, IPTV_OP_MODIFY_MAX = 5 };

// Results of the checks.
enum : int {
    IPTV_OK = 0,
    IPTV_E_OPERATION = 1,
    IPTV_E_PROGRAM_EXISTS = 3,
    IPTV_E_PROGRAM_MISSING = 4,
    IPTV_E_PROGRAM_INDEX_MISSING = 5,
    IPTV_E_USER_SAME = 6,
    IPTV_E_USER_INDEX_USED = 7,
    IPTV_E_NO_USER = 8,
    IPTV_E_NO_USER_INDEX = 9,
    IPTV_E_PROFILE_EXISTS = 10,
    IPTV_E_PROFILE_INDEX_MISSING = 11,
    IPTV_E_PROFILE_MISSING = 12,
    IPTV_E_PREVIEW_EXISTS = 13,
    IPTV_E_PREVIEW_MISSING = 14,
    IPTV_E_PREVIEW_IN_USE = 15,
    IPTV_E_USER_BOUND = 16,
    IPTV_E_NO_BINDING = 17,
    IPTV_E_SAME_RIGHT = 18,
    IPTV_E_MVLAN_IN_USE = 19,
    IPTV_E_USER_IN_USE = 20,
    IPTV_E_PROFILE_IN_USE = 21,
    IPTV_E_PROGRAM_IN_USE = 22,
};

struct IptvProgram {
    IptvProgram* next;
    std::uint16_t index;
    std::uint16_t mvlan;
    std::uint32_t first, last;
};

struct IptvMatchGroup {
    IptvMatchGroup* next;
    std::uint16_t vlan;
    std::uint32_t first, last;
};

struct IptvUser {
    IptvUser* next;
    std::uint16_t index;
    std::uint16_t port;        // 17-20 PON, 21-24 GE
    std::uint16_t ont;         // ONU id + 1
    std::uint16_t vlan;
    std::uint8_t authority;    // 0 no-auth, 1 auth
    std::uint8_t online;
    std::uint8_t maxPrograms;
    std::uint32_t slot[IPTV_SLOTS];   // group watched in slot i, 0 free
};

struct IptvMvlanMember {
    IptvMvlanMember* next;
    std::uint16_t port, ont, vlan;
    std::uint16_t mvlan;
    std::uint16_t userIndex;
    std::uint8_t authority;
    std::uint8_t watch[IPTV_SLOTS];
    std::uint32_t timer[IPTV_SLOTS];   // ms
    std::uint8_t maxPrograms;
};

struct IptvProfileEntry {
    IptvProfileEntry* next;
    std::uint16_t program;
    std::uint16_t mvlan;
    std::uint32_t first, last;
    std::uint8_t right;
    std::uint16_t duration, count, interval;
    std::uint16_t preview;
};

struct IptvProfile {
    IptvProfile* next;
    std::uint16_t index;
    IptvProfileEntry* entries;
};

struct IptvPreviewProfile {
    IptvPreviewProfile* next;
    std::uint16_t index;
    std::uint16_t duration, count, interval;
};

struct IptvControlProgram {
    IptvControlProgram* next;
    std::uint16_t mvlan;
    std::uint32_t first;
    std::uint16_t program;
    std::uint32_t last;
    std::uint8_t right;
    std::uint32_t duration;    // s
    std::uint16_t count;
    std::uint32_t interval;    // s
    std::uint16_t previewing;
    std::uint16_t permitted;
    std::uint32_t previewElapsed;    // ms
    std::uint32_t intervalElapsed;   // ms
    std::uint16_t used;
    std::uint16_t port, ont, vlan;
    std::uint8_t authority;
    std::uint8_t maxPrograms;
    std::uint32_t timer[IPTV_SLOTS];
    std::uint8_t watch[IPTV_SLOTS];
    std::uint8_t previewFlag[IPTV_SLOTS];
};

struct IptvControlEntry {
    IptvControlEntry* next;
    std::uint16_t userIndex;
    std::uint16_t profile;
    IptvControlProgram* programs;
};

struct IptvMvlanByte {
    std::uint8_t matchMode;
    std::uint8_t second;
};

extern std::uint16_t gMultiVlan[IPTV_MVLAN_SLOTS];
extern IptvMvlanByte gMvlan[4095];
extern IptvProgram* gIptvProgramList;
extern IptvMatchGroup* gIptvMatchGroupList;
extern IptvUser* gIptvUserList;
extern IptvMvlanMember* gIptvMemberList;
extern IptvProfile* gIptvProfileList;
extern IptvPreviewProfile* gIptvPreviewList;
extern IptvControlEntry* gIptvControlList;
extern std::uint32_t gIptvPreviewResetTime;

// Multicast VLAN list.
int qelMulvlanAdd(std::uint16_t vlan);
int qelMulvlanDel(std::uint16_t vlan);
// Whether the list holds the VLAN.
bool qelMulvlanListed(std::uint16_t vlan);
int qelCheckMulvlanDel(std::uint16_t vlan);
int qelMatchModeSet(std::uint16_t vlan, std::uint8_t value);

int qelIptvCheckProgram(int op, std::uint16_t index);
int qelProgramList(std::uint32_t first, std::uint32_t last, std::uint16_t index, int op, std::uint16_t mvlan);
int qelMatchGroupList(std::uint32_t first, std::uint32_t last, int op, std::uint16_t vlan);

int qelIptvCheckUser(int op, std::uint16_t port, std::uint16_t ont, std::uint16_t vlan, std::uint16_t index);
int qelIptvUserList(std::uint16_t port, std::uint16_t ont, std::uint16_t vlan, std::uint16_t index,
                    std::uint8_t authority, std::uint8_t maxPrograms, int op);

int qelCheckIptvMvlanMember(std::uint16_t userIndex, std::uint16_t mvlan, int op);
int qelIptvMvlanMember(std::uint16_t userIndex, std::uint16_t mvlan, int op);

int qelIptvCheckProfileIndex(int op, std::uint16_t profile);
int qelIptvProfileIndex(std::uint16_t profile, int op);
int qelIptvCheckProfileMember(int op, std::uint16_t program, std::uint16_t profile, std::uint8_t right,
                              std::uint16_t preview);
int qelIptvProfileMember(std::uint16_t profile, std::uint16_t program, int op, std::uint8_t right,
                         std::uint16_t preview);
int getIptvProfileCount(int* count, std::uint16_t profile);

int qelIptvCheckPreviewProfile(int op, std::uint16_t preview);
int qelIptvPreviewProfile(std::uint16_t duration, std::uint16_t interval, std::uint16_t count,
                          std::uint16_t preview, int op);
int qelIptvPreviwTimeSet(int hours, int minutes, int seconds);
std::uint32_t qelIptvPreviwTimeGet();
int qelIptvPreviewCountReset();

int qelIptvCheckcontrol(int op, std::uint16_t userIndex, std::uint16_t profile);
int qelIptvControlAdd(std::uint16_t userIndex, std::uint16_t profile);
int qelIptvControlProfileMenberAdd(IptvControlEntry* entry, std::uint16_t userIndex, std::uint16_t profile,
                                   std::uint16_t program);
int qelIptvControlProfileMemberDel(IptvControlEntry* entry, std::uint16_t program);
int qelIptvControlDelUserOffline(std::uint16_t userIndex, std::uint16_t profile);
int qelIptvControlDel(std::uint16_t userIndex, std::uint16_t profile);

// ---- Entry setters of the commands: the rules' ranges, the state the edit needs, then the edit,
// in one hold of qelIgmpMutex. A refusal carries the command's text; the check and edit calls
// above stay unrestricted for internal callers. Operations as above. ----

// A range of groups (a program's, a match group's): the last not below the first, both multicast
// (224.0.1.0-239.255.255.255).
RuleResult qelIptvGroupRangeCheck(std::uint32_t first, std::uint32_t last);
// A multicast VLAN: entered (and listed) when its VLAN exists and the list has room; removed when
// nothing uses it.
RuleResult qelIptvMvlanEnterSet(long vlan);
RuleResult qelIptvMvlanDelSet(long vlan);
// A program of a multicast VLAN (add, delete one, delete all); a program a profile names stays.
RuleResult qelIptvProgramSet(int op, long index, std::uint32_t first, std::uint32_t last, long mvlan);
// A user on switch port 17-20 (pon + 16): add, delete one or all (not while a membership or a
// binding names it), modify the authority or the program limit.
RuleResult qelIptvUserSet(int op, long port, long ont, long vlan, int authority, long maxPrograms, long index);
RuleResult qelIptvMemberSet(int op, long user, long mvlan);
RuleResult qelIptvProfileSet(int op, long profile);
// An entry of a profile: add or modify (right 1-3; for right 2 the preview profile, or
// IPTV_PREVIEW_NONE for the default times) or delete.
RuleResult qelIptvProfileMemberSet(int op, long profile, long program, int right, long preview);
// A preview profile: add, delete one or all (not while a preview entry names it).
RuleResult qelIptvPreviewProfileSet(int op, long index, long duration, long interval, long count);
// A binding of a user to a profile: 1 bind, 2 unbind.
RuleResult qelIptvControlSet(int op, long user, long profile);

// Empties every IPTV list; the caller holds qelIgmpMutex.
int iptvTableFlush();

// ---- Snapshot readers: each copies at most `cap` records and returns the
// number its selection holds in *count (which may exceed cap); 1 for a null
// array or count, else 0. ----

struct IgmpEntryRec {
    std::uint32_t group;
    std::uint16_t vlan;
    std::uint16_t members;
    std::uint16_t routers;
};
struct IptvProgramRec {
    std::uint32_t first, last;
    std::uint16_t mvlan, index;
};
struct IptvMatchGroupRec {
    std::uint32_t first, last;
    std::uint16_t vlan;
};
struct IptvUserRec {
    std::uint16_t index, port, ont, vlan;
    std::uint8_t authority, online, maxPrograms;
};
struct IptvMvlanMemberRec {
    std::uint16_t port, ont, vlan, mvlan, userIndex;
    std::uint8_t authority, maxPrograms;
};
struct IptvProfileEntryRec {
    std::uint16_t profile, program, mvlan;
    std::uint32_t first, last;
    std::uint8_t right;
    std::uint16_t duration, count, interval, preview;
};
struct IptvPreviewRec {
    std::uint16_t index, duration, count, interval;
};
struct IptvControlRec {
    std::uint16_t userIndex, profile;
};
struct IptvControlDataRec {
    std::uint16_t profile, mvlan;
    std::uint32_t first, last;
    std::uint8_t right;
};

// Selections: 1 all (but 224.0.0.2), 2 by VLAN, 3 by group.
int copyIgmpEntry(IgmpEntryRec* recs, int cap, int* count, int sel, std::uint32_t key);
// 1 all, 2 by program index, 3 by multicast VLAN.
int copyIgmpProgram(IptvProgramRec* recs, int cap, int* count, int sel, std::uint32_t key);
// 1 all, 2 by VLAN.
int copyIgmpMatchGroup(IptvMatchGroupRec* recs, int cap, int* count, int sel, std::uint32_t key);
// 1 all, 2 by user index.
int copyIptvUser(IptvUserRec* recs, int cap, int* count, int sel, std::uint32_t key);
// 1 all, 2 by multicast VLAN.
int copyIptvMvlanMember(IptvMvlanMemberRec* recs, int cap, int* count, int sel, std::uint32_t key);
int copyIptvProfileIndex(std::uint16_t* recs, int cap, int* count);
int copyIptvProfile(IptvProfileEntryRec* recs, int cap, int* count, std::uint16_t profile);
// 1 all, 2 by preview index.
int copyIptvPreview(IptvPreviewRec* recs, int cap, int* count, int sel, std::uint32_t key);
int copyIptvControl(IptvControlRec* recs, int cap, int* count);
int copyIptvControlData(IptvControlDataRec* recs, int cap, int* count, std::uint16_t userIndex);

// ---- Join control in CTC mode, the ONU multicast OAM, the IPTV steps ----

// OAM kinds of qelIptvSendOam: 1 add and 2 delete for a message, 3 and 4
// delete for a control program, 5 delete for a membership.
enum : int { IPTV_OAM_ADD = 1, IPTV_OAM_DEL = 2, IPTV_OAM_DEL_PREVIEW = 3, IPTV_OAM_DEL_PROGRAM = 4,
             IPTV_OAM_DEL_MEMBER = 5 };
constexpr int IPTV_OAM_LEN = 60;

int qelIptvOntCtcEntryMode(std::uint32_t group, const IgmpMsg* msg, int kind, int type, int length);
std::uint8_t qelIptvCtcEntryAuthorityGet(std::uint8_t right, std::uint16_t port, std::uint16_t onu,
                                         std::uint16_t vlan, std::uint32_t group, std::uint16_t mvlan);
int qelIptvSendOam(const IgmpMsg* msg, int type, const IptvControlProgram* program, std::uint16_t mvlan,
                   const IptvMvlanMember* member, std::uint32_t group, std::uint16_t userVlan);
// Builds the 60-byte multicast control frame.
void iptv_oam_build(std::uint8_t* frame, int pon, bool add, std::uint16_t userVlan, std::uint16_t mvlan,
                    std::uint32_t group);

// The per-second steps of the timer thread (under qelIgmpMutex).
void iptv_expiry_step(std::uint32_t group, int port);
void iptv_control_watch_step();
void iptv_member_watch_step();
void iptv_preview_step();
void iptv_daily_preview_reset();
// Whether a watch or preview timer of the steps above runs.
bool iptv_timers_running();
