// The OLT files' sections (slot 1, PON 1-4) and the authentication file's
// text, each from the data it saves, and the link files' ACL lines. Each
// writer takes the open file; 1 without a file, else 0 unless stated.
#pragma once

#include <cstddef>
#include <cstdio>

#include "olt/ess_cls.h"

struct OnuLinkRecord;

// The admin section (settings that differ from their defaults) and the
// statistics-alarm section.
int qelCliOltAdminSave(std::FILE* file, int slot, int pon);
int qelCliOltAlarmSave(std::FILE* file, int slot, int pon);
// Lines for the bridge settings that differ from move and learning on,
// aging 300 s.
int qelCliOltBridgeSave(std::FILE* file, int slot, int pon);
// The packet filters that are on.
int qelCliOltPktFilterSave(std::FILE* file, int slot, int pon);
// One "qinq enable" line per entry.
int qelCliOltQinQSave(std::FILE* file, int slot, int pon);

// The add command of rule `id`, in the OLT and link modes' own words, as the
// replay reads it back; its length without the NUL.
int qelOltAclLine(char* out, std::size_t size, int id, const EssClsRule& rule);
// The PON's user rules and the output TPID.
int qelCliOltAclSave(std::FILE* file, int slot, int pon);
// A link's rules into its open link file (OLT, ONU, link 1-based); before the
// first rule the position lines not written yet ("olt", "onu" while
// *onuHeader is 0, then "link" while *linkHeader is 0), setting the flags.
// 1 without a file or record, else 0.
int qelCliLinkAclSave(std::FILE* file, const OnuLinkRecord* record, int* onuHeader,
                      int* linkHeader, int olt, int onu, int link);

// The authentication modes' words in the commands and the file, by mode.
inline constexpr const char* OLT_AUTH_MODE_WORDS[] = {
    "disable", "ctc-mode mac", "ctc-mode loid", "ctc-mode hybrid", "blacklist", "whitelist", "manual",
};
// The authentication file's text (slot 1): the mode and the lists it uses;
// LOID passwords in clear, the only form the replay takes. 1 without a file,
// when the mode cannot be read or is unknown; else 0.
int qelCliOltAuthSave(std::FILE* file, int slot);
// The binding section (slot 1, PON 1-4): in manual mode one "bind onu-id"
// line per bound ONU id. 1 without a file or when the mode cannot be read;
// else 0.
int qelCliOltOnuBindSave(std::FILE* file, int slot, int pon);
