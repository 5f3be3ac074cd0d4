// The voice operations of the generic shapes: the rows of voice_ops.inc
// over the engine.
#include "onu/voice/voice.h"
#include "onu/voice/voice_rows.h"

#define CTC_SHAPES_DEFINE
#define CTC_ROWS_FILE "onu/voice/voice_ops.inc"
#include "onu/ctc/ctc_shapes.inc"
