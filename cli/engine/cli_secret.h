// The commands whose lines carry a secret (communities, LOID, SIP and PPPoE
// passwords), in one table: every echo of a typed or stored line (history,
// shows, logs) goes through it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a secret is shown as, whatever its length.
inline constexpr char CLI_SECRET_MASK[] = "********";

// The line with its secrets replaced: when its command words name a command
// of the table (each word any abbreviation of the keyword, the negation word
// aside), its words as the parser splits them (a quoted word whole, a
// comment left out), one blank between, those from the first word that may
// hold a secret on as one "********". That word is the first secret of the
// command's full form, or an earlier one for a shorter line or one whose
// words before the secrets do not fit their places. Words joined by a control byte keep only the first word.
// Any other line comes back as it is.
std::string CLI_SecretMasked(std::string_view line);

// Whether the line names a command of the table and holds the mask as a
// word from the first place a secret of any of its forms may take: a line
// recalled from history or pasted from a show, which would set the secret to
// the mask.
bool CLI_SecretMaskGiven(std::string_view line);

// The line's first word, ending at a blank or at `end`, then "********" when
// anything follows: a typed line whose words ran together where a control
// byte was dropped.
std::string CLI_SecretMaskedAfterFirstWord(std::string_view line, std::size_t end);
