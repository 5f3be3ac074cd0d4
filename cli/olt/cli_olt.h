// OLT and ONU command actions that the command tree calls.
#pragma once

struct CliSession;

// Enters the OLT mode of a PON port: ModeData bytes 1 (slot) and 2 (PON).
// 0, or CLI_ERR_SILENT after its own message.
int qel_cli_enter_olt(CliSession* session, int slot, int pon);

// Writes the ONU's configuration as command text (slot, PON and ONU 1-based;
// mode 2: the temporary file for showing); 0, or 1 when the ONU is not online
// or the file cannot be written.
int qelOnuConfigSave(int slot, int pon, int onu, int mode);
