// The VLAN modes of a UNI and the multicast (IGMP) settings of an ONU and
// its UNIs: the command actions, their reports, and the text of what the
// ONU answers (kept apart from the session so that it can be checked alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct CliSession;

// ---------------------------------------------------------------- UNI VLAN modes (UNI mode)
// Each builds the VLAN mode record and sends it; the ONU result line is
// printed, 0 for success, else CLI_ERR_SILENT. Refused input prints why and
// sends nothing (0 is returned, the output call's result).
int qelCliOnuUniVlanTransparent(CliSession* session);
int qelCliOnuUniVlanTag(CliSession* session, const char* tpid, int cos, int vlan);
int qelCliOnuUniVlanTrunk(CliSession* session, const char* tpid, int cos, int vlan,
                          const char* list);
// `lists` holds 8 texts, a null for one not given.
int qelCliOnuUniVlanExchange(CliSession* session, const char* tpid, int cos, int vlan,
                             const char* const* lists);
// `lists` holds 4 texts, a null for one not given.
int qelCliOnuUniVlanAggregate(CliSession* session, const char* tpid, int cos, int vlan,
                              const char* const* lists);
// Root: the UNI's VLAN mode as the ONU reports it.
int qelCliOnuUniVlanShow(CliSession* session, const char* pon, int onu, int uni);

// The report's lines of a VLAN mode record read from the ONU: `rec` holds
// `size` bytes, the width byte first; nothing past them is read.
void qelUniVlanReport(const std::uint8_t* rec, std::size_t size,
                      const std::function<void(const char*)>& line);

// ---------------------------------------------------------------- IGMP (ONU mode)
int qelCliOnuIgmpMulticastGroupClear(CliSession* session);
// 1 disable, 2 enable.
int qelCliOnuIgmpFastleaveSet(CliSession* session, int state);
// 0 snooping, 1 controllable, 127 pass-through.
int qelCliOnuIgmpModeSet(CliSession* session, int mode);

// ---------------------------------------------------------------- IGMP (UNI mode)
int qelCliOnuUniMulticastMaxGroupSet(CliSession* session, int groups);
int qelCliOnuUniMulticastTagNotStrip(CliSession* session);
int qelCliOnuUniMulticastTagStrip(CliSession* session);
// `rules` pairs of multicast VLAN and user VLAN, 1-4 of them.
int qelCliOnuUniMulticastTagSwitch(CliSession* session, int rules, const std::uint16_t* pairs);
// Action 1 add, 2 delete (a list), 3 clear (no list).
int qelCliOnuUniMulticastVlanSet(CliSession* session, const char* list, int action);

// ---------------------------------------------------------------- IGMP reports (root)
int qelCliOnuMulticastListShow(CliSession* session, const char* pon, int onu);
int qelCliOnuIgmpConfigShow(CliSession* session, const char* pon, int onu);
int qelCliOnuUniIgmpConfigShow(CliSession* session, const char* pon, int onu, int uni);

// The group report's lines of the ONU's multicast control entries: `buf`
// holds the `size` bytes received (control type, entry count, then entries
// of UNI, VLAN and MAC); only whole entries received are shown. Nothing is
// printed for a count of 0 (the caller says there is no record).
void qelOnuMcGroupReport(const std::uint8_t* buf, std::size_t size,
                         const std::function<void(const char*)>& line);
