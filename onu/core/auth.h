// ONU authentication: the OLT's authentication mode, the per-PON LOID
// table, black list and white list (kept in oltCfg), the list of refused
// ONUs, and the MAC and LOID authentication of a new LLID with its CTC
// authentication exchange. Every read and write of the mode, the lists and
// the refused list happens under qelAuthDataMutex. Operations that take
// (slot, port) return 0 for success and 1 for failure unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "osal/list.h"
#include "osal/rule.h"

enum OnuAuthMode : std::uint8_t {
    AUTH_MODE_DISABLE = 0,
    AUTH_MODE_MAC = 1,      // white list
    AUTH_MODE_LOID = 2,     // not black-listed, then LOID
    AUTH_MODE_HYBRID = 3,   // not black-listed; white-listed pass, others by LOID
    AUTH_MODE_BLACK = 4,
    AUTH_MODE_WHITE = 5,
    AUTH_MODE_MANUAL = 6,   // only bound ONUs come online
};
constexpr std::uint8_t AUTH_MODE_MAX = AUTH_MODE_MANUAL;

// MacListEntry states.
constexpr std::uint32_t MAC_LIST_FREE = 0;
constexpr std::uint32_t MAC_LIST_BLACK = 3;
constexpr std::uint32_t MAC_LIST_WHITE = 4;

constexpr std::size_t LOID_LEN = 24;  // characters compared and kept
constexpr std::size_t LOID_PWD_LEN = 12;

// While not 0, a LOID that is online cannot authenticate a second ONU.
extern std::uint8_t QEL_LOID_CONFLICT_CHECK_ENABLE;

// Mode.
int qelOltCtcAuthModeGet(std::uint8_t slot, std::uint8_t port, std::uint8_t* mode);
// Drops the PON ports while the mode changes, so that every ONU registers
// again under the new mode.
int qelOltCtcAuthModeSet(std::uint8_t slot, std::uint8_t port, std::uint8_t mode);

// LOID table. LOIDs and passwords are NUL-terminated; a password may be null.
int qelOltCtcAuthLoidOnuAdd(std::uint8_t slot, std::uint8_t port, const char* loid,
                            const char* password);
int _qelOltAuthLoidDbOnuAdd(std::uint8_t slot, std::uint8_t port, const char* loid,
                            const char* password);
int qelOltCtcAuthLoidOnuDelete(std::uint8_t slot, std::uint8_t port, const char* loid,
                               const char* password);
int _qelOltAuthLoidDbOnuDelete(std::uint8_t slot, std::uint8_t port, const char* loid,
                               const char* password);
int qelOltCtcAuthLoidOnuCheck(std::uint8_t slot, std::uint8_t port, const char* loid,
                              const char* password);
int qelOltCtcAuthLoidOnuClear(std::uint8_t slot, std::uint8_t port);
// From *index on: the next used entry's LOID (25 bytes) and password (13
// bytes) and its index; 1 when none is left.
int qelOltAuthLoidDbOnuGetNext(std::uint8_t slot, std::uint8_t port, char* loid, char* password,
                               std::uint8_t* index);
// 0 when a LOID or password may be stored: storable text (below), and none
// of the listed punctuation at either end.
int qelOltAuthLoidStrCheck(const char* s);
// Whether n bytes may stand as a LOID or password in a command line: no
// control character, blank, DEL, double quote or comment sign '#'.
bool qelOltAuthLoidTextStorable(const char* s, std::size_t n);

// Black and white lists (MACs of 6 bytes).
int qelOltBlackListOnuAdd(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int qelOltWhiteListOnuAdd(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int qelOltBlackListOnuDelete(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int qelOltWhiteListOnuDelete(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int _qelOltBlackListDbOnuAdd(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int _qelOltWhiteListDbOnuAdd(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int _qelOltBlackListDbOnuDelete(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int _qelOltWhiteListDbOnuDelete(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
// 0 when the MAC is on that port's list, else 1.
int qelOltBlackListOnuAuthCheck(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int qelOltWhiteListOnuAuthCheck(std::uint8_t slot, std::uint8_t port, const std::uint8_t* mac);
int qelOltBlackListOnuClear(std::uint8_t slot, std::uint8_t port);
int qelOltWhiteListOnuClear(std::uint8_t slot, std::uint8_t port);
int qelOltBlackListDbOnuGetNext(std::uint8_t slot, std::uint8_t port, std::uint8_t* mac,
                                std::uint8_t* index);
int qelOltWhiteListDbOnuGetNext(std::uint8_t slot, std::uint8_t port, std::uint8_t* mac,
                                std::uint8_t* index);
// 0 when the MAC is on that list of any PON port, else 1.
int qelOltAuthCheckAllBlackList(const std::uint8_t* mac);
int qelOltAuthCheckAllWhiteList(const std::uint8_t* mac);

// ---------------------------------------------------------------- the settings' rules
// The values the authentication commands and tables take: those the authentication file's lines
// hold and their replay takes. A text's rule is its length (a MAC's, its six octets). Each check
// is side-effect free (the values, then the mode the list needs); each entry setter runs its
// check, then the list operation above, which stays unchecked for internal callers.
// The mode: 0-5 as authMethodV2 takes them, 6 manual (set by its command only).
inline constexpr SettingRule kAuthModeRule{"auth mode", 0, AUTH_MODE_MAX};
// The PON of a black or white list entry (`auth blacklist add <oltID> onu <MAC>`).
inline constexpr SettingRule kAuthListPonRule{"auth blacklist whitelist add", 1, 4};
inline constexpr SettingRule kAuthMacRule{"auth blacklist whitelist add onu", 6, 6};
// The list a MAC of every PON goes to: the black list's mode or the white list's.
inline constexpr SettingRule kAuthMacListRule{"auth blacklist whitelist enable", AUTH_MODE_BLACK,
                                              AUTH_MODE_WHITE};
inline constexpr SettingRule kAuthLoidRule{"auth ctc-mode add-loid", 1, LOID_LEN};
inline constexpr SettingRule kAuthLoidPasswordRule{"auth ctc-mode add-loid password", 0,
                                                   LOID_PWD_LEN};

enum class AuthList : std::uint8_t { Black, White };

// The mode as authMethodV2 and the mode commands set it; a failed change answers Failed.
RuleResult qelOltAuthModeCheck(long mode);
RuleResult qelOltAuthModeSet(long mode);
// A mode's line as the commands print it, the mode's show and the refusal of a table the mode
// does not use, a blank line after it ("Slot 1 current auth-mode is <mode>.\r\n"); null for no
// mode.
const char* qelOltAuthModeText(long mode);
// Taken when the slot's mode uses the list (MAC, hybrid or the list's own mode) or the LOID table
// (LOID, hybrid); else a state refusal with the mode's text.
RuleResult qelOltAuthListModeCheck(AuthList list);
RuleResult qelOltAuthLoidModeCheck();
// A black or white list entry: a MAC a list keeps (no group address, not all zero), then the
// mode using the list.
RuleResult qelOltAuthMacCheck(AuthList list, const std::uint8_t* mac);
// The same with the entry's PON (1-4). The add and delete answer Failed, without a text, when
// the list refuses (full, or the MAC not there).
RuleResult qelOltAuthListCheck(AuthList list, long pon, const std::uint8_t* mac);
RuleResult qelOltAuthListAdd(AuthList list, long pon, const std::uint8_t* mac);
RuleResult qelOltAuthListDelete(AuthList list, long pon, const std::uint8_t* mac);
// A LOID or LOID password text by its rule: its length, then the characters the file's line
// can carry (qelOltAuthLoidStrCheck).
RuleResult qelOltAuthLoidTextCheck(const SettingRule& rule, std::string_view text);
// A LOID entry (the password may be null): its texts, then a mode using the LOID table. The add
// puts it into the first PON's table that takes it; Failed, without a text, when none does.
RuleResult qelOltAuthLoidCheck(const char* loid, const char* password);
RuleResult qelOltAuthLoidAdd(const char* loid, const char* password);

// A refused ONU. The offered password is not kept, only whether one was
// offered.
struct OnuAuthFailEntry {
    std::uint8_t device;
    std::uint8_t port;
    std::uint16_t llid;
    std::uint8_t mac[6];
    char loid[25];  // offered LOID; empty for a MAC refusal
    std::uint8_t pwdGiven;
    std::uint16_t countdown;  // 360 at every refusal, counted down by the block polling
    std::uint8_t seq;         // the port's refusal counter when the entry was made
    std::uint8_t tries;
};
struct OnuAuthFailNode {
    QelListNode links;
    OnuAuthFailEntry entry;
};
constexpr std::uint32_t AUTH_FAIL_LIST_MAX = 512;
constexpr std::uint16_t AUTH_FAIL_COUNTDOWN = 360;

extern QelList onuAuthFailList;
extern std::uint8_t onuAuthFailSeq[8];  // by device x 4 + port

int qelOnuLoidAuthFailNodeFind(const std::uint8_t* mac, OnuAuthFailNode** node);
int qelOnuLoidAuthFailNodeCreate(OnuAuthFailNode** node);
// 1 when the list is full; the node is then freed.
int qelOnuLoidAuthFailNodeAdd(OnuAuthFailNode* node);
int qelOnuLoidAuthFailNodeDel(OnuAuthFailNode* node);
// 0 when the MAC is listed, else 1.
int qelOnuFoundInAuthFailList(const std::uint8_t* mac);
int qelDelOnuFromAuthFailListIfNeed(const std::uint8_t* mac);
// Copies every entry in list order; room for AUTH_FAIL_LIST_MAX entries.
int qelOnuAuthFailListGet(OnuAuthFailEntry* buf, std::uint16_t* count);
int qelOnuLoidAuthFailNodeInit();

int qelOnuLoidAuthBlockAdd(std::uint8_t device, std::uint8_t port, std::uint16_t llid,
                           const std::uint8_t* mac);
int qelOnuLoidAuthBlockDel(std::uint8_t device, std::uint8_t port, std::uint16_t llid,
                           const std::uint8_t* mac);
void qelOnuLoidAuthBlockPolling();

// MAC authentication results.
enum OnuMacAuthResult : std::uint8_t {
    MAC_AUTH_REFUSED = 0,
    MAC_AUTH_ADMITTED = 1,
    MAC_AUTH_BY_LOID = 2,  // the LOID authentication decides
};
// LOID authentication results.
enum OnuLoidAuthResult : std::uint8_t { LOID_AUTH_ADMITTED = 1, LOID_AUTH_REFUSED = 2 };
// LOID table check results.
enum OnuLoidCheckResult : std::uint8_t {
    LOID_CHECK_OK = 1,
    LOID_CHECK_PWD_WRONG = 3,
    LOID_CHECK_ONLINE = 4,
    LOID_CHECK_UNKNOWN = 5,
};

constexpr std::size_t AUTH_ANSWER_LEN = 37;  // type, LOID (24), password (12)

std::uint8_t qelOnuMacAuthHandle(std::uint8_t slot, std::uint8_t pon, std::uint16_t llid,
                                 const std::uint8_t* mac);
// loid (25 bytes) and password (13 bytes) are written when an answer came.
std::uint8_t qelOnuLoidAuthHandle(std::uint8_t slot, std::uint8_t pon, std::uint16_t llid,
                                  const std::uint8_t* mac, char* loid, char* password);
// Checks the ONU's answer (type, LOID, password) and tells it the verdict:
// 0 success sent, -1 failure sent or nothing could be sent.
int olt_auth_response(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                      const std::uint8_t* answer, const std::uint8_t* mac, char* loid,
                      char* password);
// The 36 bytes after the type: LOID at out[0], password at out[25].
int qelOnuLoidRspParse(const std::uint8_t* in, char* out);
std::uint8_t qelOltCtcAuthLoidAuthCheck(std::uint16_t device, std::uint16_t port,
                                        std::uint16_t llid, const std::uint8_t* mac,
                                        const char* loid, const char* password);
// Records a refused ONU and sends its notification; 1 when no entry could
// be made.
int qelOnuInvaildOnuRecord(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                           const std::uint8_t* mac, const char* loid, const char* password);
// Releases the LOID entry held by the lost LLID's MAC; 0 when one was.
int qelOnuLoidAuthDeregHandle(std::uint16_t device, std::uint16_t port, std::uint16_t llid,
                              const std::uint8_t* mac);

// Deregisters the ONU with this MAC on the first PON port that has it (the
// link-up push's); 0 done, 1 on none.
std::uint8_t qelAllOltDeregisterOnuMac(const std::uint8_t* mac);
