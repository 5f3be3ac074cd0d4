// The rows of tk_ops.inc as named constants (`<operation>_row`), each
// checked when the build reads it, and the list of them all (kTkRows).
#pragma once

#include "onu/vendor/tk.h"

#define CTC_ROWS_FILE "onu/vendor/tk_ops.inc"
#define CTC_ROWS_LIST kTkRows
#include "onu/ctc/ctc_rows.inc"
