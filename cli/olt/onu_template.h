// The ONU templates: the system template (id 0) and the user templates,
// pushed to ONUs as one batch of settings when they come online; the
// actions of the template commands that edit them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "onu/core/template.h"

struct CliSession;

// ---------------------------------------------------------------- template mode
constexpr int ONU_TEMPLATE_USER_MAX = 256;  // the ids the commands take
// Stores the template the session's commands edit (ModeData bytes 4-5):
// 1-256 entering the template mode, 0 for a system-template command; 0.
int qel_cli_enter_onu_temp(CliSession* session, std::uint16_t id);
// The template of the session's mode (0 the system template).
std::uint16_t qelCliModeOnuTemp(CliSession* session);
// Whether a template name is one the saved capacity line gives back: 1-32
// characters, no blank, '#', '"' or control character.
bool qelOnuTempNameValid(const char* name);
// The ONU records (4 PONs x 64) whose template id is `id`.
int qelOnuTempUsers(std::uint16_t id);

// The setting actions edit the session's template and print their refusal
// ("Current template can not be used until configuring the capacity.", "Can
// not configure this port for current template." and the action's own);
// nothing on success, and nothing reaches an ONU. 0 when stored, else 1.
// Enumerations are the command tree's numbers.
int qelCliOnuTempConfCap(CliSession* session, int catvNum, int portNum, int potsNum, const char* name);
int qelCliOnuTempConfDel(CliSession* session, int id);
// ONU-wide.
int qelCliOnuTempCatvConfig(CliSession* session, int admin);          // 0 disable, 1 enable
int qelCliOnuTempFecConfig(CliSession* session, int admin);           // 2 enable, 3 disable
int qelCliOnuTempIgmpFastleaveConfig(CliSession* session, int state); // 1 disable, 2 enable
int qelCliOnuTempIgmpModeConfig(CliSession* session, int mode);       // 0, 1, 127
int qelCliOnuTempProtectConfig(CliSession* session, int admin);       // 0, 1
int qelCliOnuTempRstpConfig(CliSession* session, int admin);          // 0, 2
int qelCliOnuTempVoipPotsAdminConfig(CliSession* session, int pots, int admin);  // 0, 1
// Per UNI (1-24; the system template's commands pass 1).
int qelCliOnuUniTempAdminConfig(CliSession* session, int uni, int admin);      // 1, 2
int qelCliOnuUniTempAutoNegoConfig(CliSession* session, int uni, int admin);   // 1, 2
int qelCliOnuUniTempFlowctrlConfig(CliSession* session, int uni, int admin);   // 0, 1
int qelCliOnuUniTempLoopbackConfig(CliSession* session, int uni, int admin);   // 1, 2
int qelCliOnuUniTempLoopedConfig(CliSession* session, int uni, int admin);     // 0, 1
int qelCliOnuUniTempStatisticsConfig(CliSession* session, int uni, int status, std::uint32_t period);
int qelCliOnuUniTempEgressRateConfig(CliSession* session, int uni, std::uint32_t rate);
int qelCliOnuUniTempIngressRateConfig(CliSession* session, int uni, std::uint32_t rate);
int qelCliOnuUniTempMulticastMaxGroupConfig(CliSession* session, int uni, int groups);
int qelCliOnuUniTempMulticastTagNotStrip(CliSession* session, int uni);
int qelCliOnuUniTempMulticastTagStrip(CliSession* session, int uni);
// Switch rules 1 to k from k (multicast VLAN, user VLAN) pairs, 1-4.
int qelCliOnuUniTempMulticastTagSwitch(CliSession* session, int uni, int k, const std::uint16_t* pairs);
int qelCliOnuUniTempMulticastVlanConfig(CliSession* session, int uni, const char* list);
int qelCliOnuUniTempAgingTimeConfig(CliSession* session, int uni, std::uint32_t seconds);
int qelCliOnuUniTempVlanTransparentConfig(CliSession* session, int uni);
int qelCliOnuUniTempVlanTagConfig(CliSession* session, int uni, const char* tpid, int cos, int vlan);
int qelCliOnuUniTempVlanTrunkConfig(CliSession* session, int uni, const char* tpid, int cos, int vlan,
                                    const char* list);
// lists: four texts, a null one ending them.
int qelCliOnuUniTempVlanAggregationConfig(CliSession* session, int uni, const char* tpid, int cos,
                                          int vlan, const char* const* lists);
// lists: eight texts, a null one ending them.
int qelCliOnuUniTempVlanTranslateConfig(CliSession* session, int uni, const char* tpid, int cos,
                                        int vlan, const char* const* lists);
int qelCliOnuUniTempVlanPoolConfig(CliSession* session, int uni, int pool);
int qelCliOnuUniTempBridgeMacLimitSet(CliSession* session, int uni, int count);
int qelCliOnuUniTempBridgeAgeTimeSet(CliSession* session, int uni, int seconds);
int qelCliOnuUniTempQosEgressShappingSet(CliSession* session, int uni, std::uint32_t rate, int algorithm);
int qelCliOnuUniTempQosIngressPolicingSet(CliSession* session, int uni, std::uint32_t rate, int type);

// ---------------------------------------------------------------- application
// Which ONUs use which template, each pushed at once to the ONUs concerned
// that are online (the others get it at their next link-up). They act on the
// session's template, or on the id given (`given` bit 0); they print their
// refusal and nothing on success. 0 when applied, else 1.
int qelCliOnuTempApp2All(CliSession* session, int id, int given);
int qelCliOnuTempApp2Model(CliSession* session, const char* text);   // "0x" and 8 hex digits
int qelCliOnuTempApp2Vender(CliSession* session, const char* text);  // 1-4 characters
// ONUs of one PON (1-4): "all" or a list of ids 1-64.
int qelCliOnuTempApply(CliSession* session, int pon, const char* onus, int id, int given);
// The listed ONUs go back to template 0 (the system template).
int qelCliOnuTempNoApply(CliSession* session, int pon, const char* onus, int id, int given);
int qelCliOnuTempNoApplyModel(CliSession* session);
int qelCliOnuTempNoApplyVender(CliSession* session);

// ---------------------------------------------------------------- show
// Prints template id (0 the system template, else a user template).
int qelCliOnuTempShow(CliSession* session, int id);
