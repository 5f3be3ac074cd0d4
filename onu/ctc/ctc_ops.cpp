// The operations of the generic shapes: the rows of ctc_ops.inc over the
// engine.
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"

#define CTC_SHAPES_DEFINE
#define CTC_ROWS_FILE "onu/ctc/ctc_ops.inc"
#include "onu/ctc/ctc_shapes.inc"
