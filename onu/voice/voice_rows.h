// The rows of voice_ops.inc as named constants (`<operation>_row`), each
// checked when the build reads it, and the list of them all (kVoiceRows).
#pragma once

#define CTC_ROWS_FILE "onu/voice/voice_ops.inc"
#define CTC_ROWS_LIST kVoiceRows
#include "onu/ctc/ctc_rows.inc"
