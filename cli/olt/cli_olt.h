// OLT and ONU command actions that the command tree calls (the
// configuration sections they replay are written in config/olt_save.h). Each action takes the session first,
// then the command's values in the order of its parameters, then the
// presence of its optional ones; the conventions they share are in
// cli/olt/common.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "config/olt_save.h"

struct CliSession;
struct AclSlot;
struct EssClsRule;
struct OnuLinkRecord;

// Enters the OLT mode of a PON port: ModeData bytes 1 (slot) and 2 (PON).
// 0, or CLI_ERR_SILENT after its own message.
int qel_cli_enter_olt(CliSession* session, int slot, int pon);

// Hands the layers below the actions they call back (the switch's removal
// of OLT rules with a VLAN translation).
void cli_olt_register();

// ---------------------------------------------------------------- PON port
// Setters take the PON from the session's OLT mode; without their optional
// value they show the setting. Shows take slot 1 and the PON 1-4.
int qelCliOltAdminSet(CliSession* session, int state, int given);
int qelCliOltAdminGet(CliSession* session, int slot, int pon);
// Mode 0 or 1; without an interval 9996 ms.
int qelCliOltEncryptSet(CliSession* session, int mode, std::uint32_t interval, int given);
int qelCliOltEncryptGet(CliSession* session, int slot, int pon);
int qelCliOltP2pAdminSet(CliSession* session, int state, int given);
int qelCliOltP2pAdminGet(CliSession* session, int slot, int pon);
// Mode 0 disable, 1 one-shot, 2 periodical; `given` bit 0 the frequency, bit
// 1 the size (used only with the frequency).
int qelCliOltMpcpGrantSet(CliSession* session, int mode, int frequency, int size, int given);
int qelCliOltMpcpGateSet(CliSession* session, int size, int timer);
int qelCliOltMpcpGet(CliSession* session, int slot, int pon);
// Pool 1-4.
int qelCliOltVlanPoolSet(CliSession* session, int pool, int start, int end);
// "all" or one pool number as typed.
int qelCliOltVlanPoolGet(CliSession* session, int slot, int pon, const char* pool);

// ---------------------------------------------------------------- bridge
// The device's bridge record: with a value the field is set, without it
// shown.
int qelCliOltBridgeMacMoveSet(CliSession* session, int value, int given);
int qelCliOltBridgeMacLearningSet(CliSession* session, int value, int given);
int qelCliOltBridgeAgingTimeSet(CliSession* session, std::uint32_t seconds, int given);
int qelCliOltBridgeFdbFlush(CliSession* session);
int qelCliOltBridgeCfgGet(CliSession* session, int slot, int pon);
// The chip's forwarding entries of the PON's bound and online ONUs, link by
// link (of ONU `onu` 1-64 alone when `given`), with their ages, and their
// count; the single-MAC form lists only the entries of `mac` (6 bytes).
int qelCliOltBridgeMacTblGet(CliSession* session, int slot, int pon, int onu, int given);
int qelCliOltBridgeSingleMacGet(CliSession* session, int slot, int pon, const std::uint8_t* mac);

// ---------------------------------------------------------------- packet filters
// Filter 0 DHCP, 1 NetBIOS, 2 EOC MME, 3 RTK loopback: on takes the lowest
// free system ACL id for its deny rule, off gives it back; success prints
// nothing.
int qelCliOltPktFilterSet(CliSession* session, int filter, int value);
int qelCliOltPktFilterDHCPAdminSet(CliSession* session, int value);
int qelCliOltPktFilterNetbiosAdminSet(CliSession* session, int value);
int qelCliOltPktFilterEOCMMEAdminSet(CliSession* session, int value);
int qelCliOltPktFilter8036RtkLBAdminSet(CliSession* session, int value);
// Type 1-4 one filter, 0 all four.
int qelCliOltPktFilterShow(CliSession* session, int slot, int pon, int type);

// ---------------------------------------------------------------- QinQ
// The session's PON (switch/qinq.h): an S-VLAN in use is replaced after
// "y". Failures print "Enable QinQ fail." or "qinq vid was not exist.".
void qelCliOltQinQEnable(CliSession* session, int svlan, const char* cvlan, const char* uplink);
void qelCliOltQinQDisable(CliSession* session, int svlan);
// PON 1-4, or 0 for all.
void qelCliOltQinQShow(CliSession* session, int slot, int pon);

// ---------------------------------------------------------------- ACLs
// Adds rule `id` (1-40) to the session's PON: direction 0 upstream or 1
// downstream, precedence, matching and action strings. An id in use is
// replaced only after "y". 0 when installed, else CLI_ERR_SILENT (the
// outcome is printed).
int qelCliOltAclAdd(CliSession* session, int id, int direction, int precedence,
                    const char* match, const char* action);
// Deletes rule `id`, or without it every user rule of the PON.
int qelCliOltAclDel(CliSession* session, int id, int given);
// The same on the session's link (its LLID); CLI_ERR_SILENT without output
// when the link does not exist.
int qelCliLinkAclAdd(CliSession* session, int id, int direction, int precedence,
                     const char* match, const char* action);
int qelCliLinkAclDel(CliSession* session, int id, int given);
// Shows rule `id`, or every rule in use, of a PON (slot 1, PON 1-4) or a link
// (ONU 1-64, link 1-8).
int qelCliShowOltAcl(CliSession* session, int slot, int pon, int id, int given);
int qelCliShowLinkAcl(CliSession* session, int slot, int pon, int onu, int link, int id,
                      int given);
// Deletes one slot's rule on the device and prints the outcome; 0 when
// deleted.
int qelCliAclSlotDel(CliSession* session, AclSlot* slot, std::uint16_t device, int id);
// Prints a rule's direction, precedence and strings.
int qelCliAclRulePrint(CliSession* session, const EssClsRule* rule);

// The lowest free system id (31-40) of the session's PON (qelOltAclSystemIdGet
// of olt/olt_db.h): 0, or 1 when all are in use (id not written).
int qelOltAclValidIdGet(CliSession* session, std::uint8_t* id);

// The PON's output TPID (the outer TPID of rules that push a tag): the
// setter sets switch ports 17-20 and the chip, and without a TPID shows it.
int qelOltOutputTpidSet(CliSession* session, int tpid, int given);
int qelOltOutputTpidGet(CliSession* session, int slot, int pon);


// ---------------------------------------------------------------- ONU admission
// The slot's authentication mode (root mode "auth ..."): the setters print
// their outcome; the list edits and shows first check that the mode uses the
// list ("Slot 1 current auth-mode is ..." otherwise). PONs as typed (1-8);
// the shows take the PON as text ("all", or one digit) and whether one was
// given. Every action returns 0.
int qelCliOltAuthModeGet(CliSession* session);
int qelCliOltAuthDisableModeSet(CliSession* session);
int qelCliOltAuthMacModeSet(CliSession* session);
int qelCliOltAuthLoidModeSet(CliSession* session);
int qelCliOltAuthHybridModeSet(CliSession* session);
int qelCliOltAuthBlacklistModeSet(CliSession* session);
int qelCliOltAuthWhitelistModeSet(CliSession* session);
int qelCliOltAuthManualModeSet(CliSession* session);
// The LOID goes into the first PON table that takes it; password may be null.
int qelCliOltAuthLoidOnuAdd(CliSession* session, const char* loid, const char* password);
int qelCliOltAuthLoidOnuDelete(CliSession* session, const char* loid, const char* password);
int qelCliOltAuthBlackListOnuAdd(CliSession* session, int pon, const std::uint8_t* mac);
int qelCliOltAuthBlackListOnuDelete(CliSession* session, int pon, const std::uint8_t* mac);
int qelCliOltAuthWhiteListOnuAdd(CliSession* session, int pon, const std::uint8_t* mac);
int qelCliOltAuthWhiteListOnuDelete(CliSession* session, int pon, const std::uint8_t* mac);
// LOID passwords show as "********".
int qelCliOltAuthLoidOnuShow(CliSession* session, const char* text, int given);
int qelCliOltAuthBlackListOnuShow(CliSession* session, const char* text, int given);
int qelCliOltAuthWhiteListOnuShow(CliSession* session, const char* text, int given);
// The refused ONUs; in manual mode the PON's unbound ONUs.
int qelCliOltAuthFailListShow(CliSession* session, const char* text, int given);

// ONU ids bound by hand, in the session's OLT mode. ONU ids come as typed
// ("all" where the command takes it). Their table changes run as a job of
// the PON (onu/core/pool.h), so that they never meet the PON's life-cycle
// steps half way. 0, or CLI_ERR_SILENT after the refusal's message.
int qelCliOltOnuBind(CliSession* session, const char* id, const std::uint8_t* mac, const char* type);
// Binds every unbound ONU of the PON to the lowest free ids; prints nothing.
int qelCliOltOnuBindAll(CliSession* session);
int qelCliOltOfflineOnuAdd(CliSession* session, int id, const std::uint8_t* mac, int templateId);
// An online ONU is taken off only after "y".
int qelCliOltOfflineOnuDel(CliSession* session, const char* id);
int qelCliOltOnuNoBind(CliSession* session, const char* id);
// The bound ONU ids of a PON (as typed) with their state and template.
int qelCliOltOfflineOnuShow(CliSession* session, const char* pon);

// ---------------------------------------------------------------- ONU mode
// Enters the ONU mode: from the OLT mode the text is the ONU number (the ONU
// must be online), from any other mode an interface name "1/P:O". 0, or
// CLI_ERR_SILENT after its message.
int qel_cli_enter_onu(CliSession* session, const char* text);
// The actions of the ONU mode on its ONU. Setters print the ONU result line
// (a single blank on success); the others print only a failure. 0 on
// success, else CLI_ERR_SILENT.
// Addresses first octet high; priority 5 unless `given` bit 0.
int qelCliOnuManageSet(CliSession* session, std::uint32_t ip, std::uint32_t mask,
                       std::uint32_t gateway, int cvlan, int svlan, int priority, int given);
int qelCliOnuManageDel(CliSession* session);
// At most 64 characters, no '"' or control character.
int qelCliOnuInfoSet(CliSession* session, const char* text);
// Version 1 v1, 2 v2c; communities of at most 32 characters.
int qelCliOnuSnmpParameterSet(CliSession* session, int version, std::uint32_t trapHost,
                              int trapPort, int snmpPort, const char* readCommunity,
                              const char* writeCommunity);
int qelCliOnuMultiLLidSet(CliSession* session, int count);
// "Please wait..." when the reset went out.
int qelCliOnuReboot(CliSession* session);
int qelCliOnuDeregister(CliSession* session);
int qelCliOnuDisactive(CliSession* session);
int qelCliOnuActive(CliSession* session);
// The ONU's upgrade from a TFTP server; blocks until the download ends.
int qelCliOnuOneUpdate(CliSession* session, const char* server, const char* file);
// Removes the link files and resets the ONU (a vendor-extension ONU clears
// its stored settings first).
int qelCliOnuDefault(CliSession* session);
int qelCliOnuStatClear(CliSession* session);
// "save": "OK!" or "Fail...".
int qelCliOnuConfigSave(CliSession* session);
// "system update onu": upgrades the ONUs of the named model (any case) and of
// the models that take its image.
int qelCliOnuUpdate(CliSession* session, const char* server, const char* file, const char* type);
// The OLT mode's refused ONUs: "all" or the code "0xSPII" of one.
int qelCliResetIllLegalOnu(CliSession* session, const char* text);
int qelCliDeregisterIllLegalOnu(CliSession* session, const char* text);

// ---------------------------------------------------------------- link mode
// Enters the link mode: ModeData byte 4 the link 1-8 (0 stores nothing);
// whether the ONU has the link is not checked.
int qel_cli_enter_link(CliSession* session, int link);
// The session's link: "Set slot S olt P onu O link L ... successfuly." or
// "... failed." (then CLI_ERR_SILENT).
int qelCliOltLinkUpSlaSet(CliSession* session, std::uint32_t fir, std::uint32_t cir,
                          std::uint32_t pir, int weight);
// Burst in units of 256 bytes.
int qelCliOltLinkDnSlaSet(CliSession* session, std::uint32_t pir, std::uint32_t burst,
                          int weight);
int qelCliOltLinkMacLearningSet(CliSession* session, int count);
// 0 whatever the outcome.
int qelCliOltLinkEncryptSet(CliSession* session, int enable);
// Reports of slot 1, PON 1-4, ONU 1-64, link 1-8.
int qelCliOltLinkSlaGet(CliSession* session, int slot, int pon, int onu, int link);
int qelCliOltLinkMacLearningGet(CliSession* session, int slot, int pon, int onu, int link);
int qelCliOltLinkEncryptGet(CliSession* session, int slot, int pon, int onu, int link);
// The PON port's chip versions and LLID counts (slot 1, PON 1-4).
int qelShowOltAttr(CliSession* session, int slot, int pon);

// ---------------------------------------------------------------- UNI mode
// Enters the UNI mode: ModeData byte 4 the UNI 1-24, refused ("no such
// uni...", CLI_ERR_SILENT) above the ONU's UNI count; 0 stores nothing.
int qel_cli_enter_onu_uni(CliSession* session, int uni);
// The session's UNI; each prints the ONU result line, 0 on success, else
// CLI_ERR_SILENT. States as the commands deliver them: admin, auto-nego,
// loop detection and statistics 1 disable / 2 enable; flow control and
// looped 0 / 1.
// At most 64 characters, no '"' or control character.
int qelCliOnuUniInfoSet(CliSession* session, const char* text);
int qelCliOnuUniAdminSet(CliSession* session, int state);
int qelCliOnuUniAutoNegSet(CliSession* session, int state);
int qelCliOnuFlowCtrlSet(CliSession* session, int state);
int qelCliOnuUniLoopbackSet(CliSession* session, int state);
int qelCliOnuUniLoopedSet(CliSession* session, int state);
// Rates in kbit/s, 0 removes the limit.
int qelCliOnuUniEgressRateSet(CliSession* session, std::uint32_t rate);
int qelCliOnuUniIngressRateSet(CliSession* session, std::uint32_t rate);
int qelCliOnuUniAgingTime(CliSession* session, std::uint32_t seconds);
// Returns the output call's result.
int qelCliOnuUniReautoNeg(CliSession* session);
// Statistics monitoring of the ONU mode's PON interface and of the UNI (the
// history statistics for vendor-extension ONUs); period in seconds.
int qelCliOnuPonStatisticsSet(CliSession* session, int state, std::uint32_t period);
int qelCliOnuUniStatisticsSet(CliSession* session, int state, std::uint32_t period);
// Root reports: the PON as typed, ONU 1-64, UNI 1-24; the statistics reports
// take UNI 0 for the ONU's PON interface.
int qelCliOnuUniAttributeShow(CliSession* session, const char* pon, int onu, int uni);
int qelCliOnuAllUniAttributeShow(CliSession* session, const char* pon, int onu);
int qelCliOnuUniStatisticsShow(CliSession* session, const char* pon, int onu, int uni);
int qelCliOnuUniCurrentPeriodStatisticsShow(CliSession* session, const char* pon, int onu,
                                            int uni);
int qelCliOnuUniLastPeriodStatisticsShow(CliSession* session, const char* pon, int onu, int uni);
int qelCliOnuUniAgingTimeShow(CliSession* session, const char* pon, int onu, int uni);
int qelCliOnuUniInfoShow(CliSession* session, const char* pon, int onu, int uni);

// ---------------------------------------------------------------- ONU reports
// Root-mode reports take the PON as typed and the ONU 1-64; a failed read
// prints its ONU result line.
int qelCliOnlineOnuShow(CliSession* session, const char* pon);
// The online list's rows of PON 1-4 (header first); how many.
int qelCliOnlineOnuFormat(CliSession* session, int pon);
int qelCliAllOnuOpticalShow(CliSession* session, const char* pon);
int qelCliOnuCapShow(CliSession* session, const char* pon, int onu);
int qelCliOnuSnShow(CliSession* session, const char* pon, int onu);
int qelCliOnuOpticalShow(CliSession* session, const char* pon, int onu);
int qelCliOnuSleepControlShow(CliSession* session, const char* pon, int onu);
int qelCliOnuMngIpShow(CliSession* session, const char* pon, int onu);
int qelCliOnuMngSnmpConfigShow(CliSession* session, const char* pon, int onu);
int qelCliOnuInfoShow(CliSession* session, const char* pon, int onu);
// Refused ONUs of PON 1-4, or of all four.
int qelCliIllLegalOnuInfoShow(CliSession* session, int pon);
int qelCliIllLegalOnuInfoShowAll(CliSession* session);
// Where the MAC (6 bytes) is bound.
int qelCliOnuFindByMac(CliSession* session, const std::uint8_t* mac);
// The 64 LLID states of PON 1-4.
int qelCliOnuStateShow(CliSession* session, int pon);
// The PON port's optics (slot 1, PON 1-4) and each online ONU's estimate.
int qelCliShowOltOpm(CliSession* session, int slot, int pon);
