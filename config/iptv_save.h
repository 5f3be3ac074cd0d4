// The IPTV sections of the switch configuration file.
#pragma once

#include <cstdio>

// Sections of the switch configuration file, written to the file writer's
// stream: the IPTV users ("btv" block, only when a user is on ports 17-24),
// one block per multicast VLAN (always written), and the IPTV control
// ("btv" block with the preview settings, preview profiles, profiles and
// bindings, only around a line).
void qelIptvUserCfgSave(std::FILE* file);
void qelMvlanCfgSave(std::FILE* file);
void qelIptvControlCfgSave(std::FILE* file);
