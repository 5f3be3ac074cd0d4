// The rows of ctc_ops.inc as named constants (`<operation>_row`), each
// checked when the build reads it, and the list of them all.
#pragma once

#include "onu/ctc/ctc_op.h"

#define CTC_ROW(fn, kind_, ...)                                               \
    inline constexpr CtcOp fn##_row{.name = #fn, .kind = kind_, __VA_ARGS__}; \
    static_assert(ctc_row_ok(fn##_row), "bad row: " #fn);
#define CTC_SET(name, T, ...) CTC_ROW(name, CtcKind::Set, __VA_ARGS__)
#define CTC_ACTION(name, ...) CTC_ROW(name, CtcKind::Action, __VA_ARGS__)
#define CTC_GET(name, T, ...) CTC_ROW(name, CtcKind::Get, __VA_ARGS__)
#define CTC_CACHE_GET(name, T, ...) CTC_ROW(name, CtcKind::CacheGet, __VA_ARGS__)
#define CTC_ONU_SET(name, T, ...) CTC_ROW(name, CtcKind::Set, __VA_ARGS__)
#define CTC_ONU_GET(name, T, ...) CTC_ROW(name, CtcKind::Get, __VA_ARGS__)
#define CTC_ONU_CACHE_GET(name, T, ...) CTC_ROW(name, CtcKind::CacheGet, __VA_ARGS__)
#define CTC_OWN(fn, ...)                                       \
    inline constexpr CtcOp fn##_row{.name = #fn, __VA_ARGS__}; \
    static_assert(ctc_row_ok(fn##_row), "bad row: " #fn);
#include "onu/ctc/ctc_ops.inc"
#undef CTC_SET
#undef CTC_ACTION
#undef CTC_GET
#undef CTC_CACHE_GET
#undef CTC_ONU_SET
#undef CTC_ONU_GET
#undef CTC_ONU_CACHE_GET
#undef CTC_OWN
#undef CTC_ROW

#define CTC_SET(name, T, ...) &name##_row,
#define CTC_ACTION(name, ...) &name##_row,
#define CTC_GET(name, T, ...) &name##_row,
#define CTC_CACHE_GET(name, T, ...) &name##_row,
#define CTC_ONU_SET(name, T, ...) &name##_row,
#define CTC_ONU_GET(name, T, ...) &name##_row,
#define CTC_ONU_CACHE_GET(name, T, ...) &name##_row,
#define CTC_OWN(name, ...) &name##_row,
inline constexpr const CtcOp* kCtcRows[] = {
#include "onu/ctc/ctc_ops.inc"
};
#undef CTC_SET
#undef CTC_ACTION
#undef CTC_GET
#undef CTC_CACHE_GET
#undef CTC_OWN
#undef CTC_ONU_SET
#undef CTC_ONU_GET
#undef CTC_ONU_CACHE_GET
