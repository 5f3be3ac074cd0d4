// The rows of ctc_ops.inc as named constants (`<operation>_row`), each
// checked when the build reads it, and the list of them all (kCtcRows).
#pragma once

#define CTC_ROWS_FILE "onu/ctc/ctc_ops.inc"
#define CTC_ROWS_LIST kCtcRows
#include "onu/ctc/ctc_rows.inc"
