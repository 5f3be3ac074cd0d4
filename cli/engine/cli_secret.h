// The commands whose lines carry a secret (communities, LOID, SIP and PPPoE
// passwords), in one table: every echo of a typed or stored line (history,
// shows, logs) goes through it.
#pragma once

#include <string>
#include <string_view>

// What a secret is shown as, whatever its length.
inline constexpr char CLI_SECRET_MASK[] = "********";

// The line with its secret replaced: when its first words name a command of
// the table (each word any abbreviation of the keyword), its words as the
// parser splits them (a quoted word whole), one blank between, those from
// the secret on as one "********". Any other line comes back as it is.
std::string CLI_SecretMasked(std::string_view line);
