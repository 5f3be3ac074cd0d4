// The operations of the generic shapes: the rows of ctc_ops.inc over the
// engine.
#include "onu/ctc/ctc.h"
#include "onu/ctc/ctc_rows.h"

#define CTC_ONU std::uint8_t slot, std::uint8_t pon, std::uint8_t onu, std::uint8_t port
#define CTC_ONU_ONLY std::uint8_t slot, std::uint8_t pon, std::uint8_t onu
#define CTC_SET(name, T, ...)                                      \
    std::uint8_t name(CTC_ONU, T value) {                          \
        return ctc_set(name##_row, {slot, pon, onu, port}, value); \
    }
#define CTC_ACTION(name, ...) \
    std::uint8_t name(CTC_ONU) { return ctc_action(name##_row, {slot, pon, onu, port}); }
#define CTC_GET(name, T, ...)                                               \
    std::uint8_t name(CTC_ONU, T* out) {                                    \
        return ctc_get(name##_row, {slot, pon, onu, port}, out, sizeof(T)); \
    }
#define CTC_CACHE_GET(name, T, ...)                                               \
    std::uint8_t name(CTC_ONU, T* out) {                                          \
        return ctc_cache_get(name##_row, {slot, pon, onu, port}, out, sizeof(T)); \
    }
#define CTC_ONU_SET(name, T, ...)                                   \
    std::uint8_t name(CTC_ONU_ONLY, T value) {                      \
        return ctc_set(name##_row, {slot, pon, onu, 0}, value);     \
    }
#define CTC_ONU_GET(name, T, ...)                                            \
    std::uint8_t name(CTC_ONU_ONLY, T* out) {                                \
        return ctc_get(name##_row, {slot, pon, onu, 0}, out, sizeof(T));     \
    }
#define CTC_ONU_CACHE_GET(name, T, ...)                                            \
    std::uint8_t name(CTC_ONU_ONLY, T* out) {                                      \
        return ctc_cache_get(name##_row, {slot, pon, onu, 0}, out, sizeof(T));     \
    }
#define CTC_OWN(name, ...)
#include "onu/ctc/ctc_ops.inc"
