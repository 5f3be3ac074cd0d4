// The static command tree: every mode file built in its row language, the modes mounted where
// they are typed, the root last.
#include <arpa/inet.h>
#include <array>
#include <cstdint>

#include "cli/engine/cli_engine.h"
#include "cli/engine/cli_session.h"
#include "cli/olt/cli_olt.h"
#include "cli/olt/cls_rule.h"
#include "cli/olt/debug.h"
#include "cli/olt/onu_igmp_vlan.h"
#include "cli/olt/onu_model.h"
#include "cli/olt/onu_port.h"
#include "cli/olt/onu_template.h"
#include "cli/olt/voice.h"
#include "cli/switch/cli_acl.h"
#include "config/cli_cfg.h"
#include "cli/switch/cli_debug.h"
#include "cli/switch/cli_dhcp.h"
#include "cli/switch/cli_igmp.h"
#include "cli/switch/cli_iptv.h"
#include "cli/switch/cli_knet.h"
#include "cli/switch/cli_log.h"
#include "cli/switch/cli_mac.h"
#include "cli/switch/cli_mode.h"
#include "cli/switch/cli_port.h"
#include "cli/switch/cli_rmon.h"
#include "cli/switch/cli_rstp.h"
#include "cli/switch/cli_settings.h"
#include "cli/switch/cli_snmp.h"
#include "cli/switch/cli_storm.h"
#include "cli/switch/cli_sys.h"
#include "cli/switch/cli_trunk.h"
#include "cli/switch/cli_vlan.h"
#include "cli/switch/cli_workmode.h"
#include "cli/tree/command.h"
#include "snmp/agent/trap.h"
#include "switch/acl.h"
#include "switch/dhcp_bind.h"
#include "switch/iptv.h"
#include "switch/mac.h"
#include "switch/swcfg.h"
#include "system/sysinfo.h"

// Inner modes first: a mode is mounted by the mode it is typed in.
#include "cli/tree/acl.inc"
#include "cli/tree/link.inc"
#include "cli/tree/pots.inc"
#include "cli/tree/uni.inc"
#include "cli/tree/onu.inc"
#include "cli/tree/olt.inc"
#include "cli/tree/switch_params.inc"
#include "cli/tree/swport.inc"
#include "cli/tree/trunk.inc"
#include "cli/tree/vlan.inc"
#include "cli/tree/mvlan.inc"
#include "cli/tree/btv.inc"
#include "cli/tree/onu_template.inc"
#include "cli/tree/root.inc"

constinit const CmdNode mRootCmdNode = cli_mode_root::kCliMode;

int cli_mode_exit(CliSession*, CmdLevel*, void*, int) { return CLI_EXIT_MODE; }
