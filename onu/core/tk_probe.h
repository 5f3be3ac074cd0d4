// The admission's vendor-extension check without a waiting worker: when an
// LLID's CTC negotiation succeeds, the firmware-revision get goes out with
// no request record (and without the LLID's outstanding flag); the answer
// processor or the request ageing settles the LLID's probe slot, and the
// identification waits until it has settled. The link-up reads the slot.
#pragma once

#include <cstdint>
#include <span>

enum class TkProbe : std::uint8_t { None, Pending, Answered, TimedOut };

// Sends the 34-byte revision get to the LLID and marks its slot pending;
// false (slot empty) when the chip refused the frame.
bool onu_tk_probe_send(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
// Empties the LLID's slot (its link came or went).
void onu_tk_probe_clear(std::uint16_t port, std::uint16_t llid);
TkProbe onu_tk_probe_state(std::uint16_t port, std::uint16_t llid);
// The slot's outcome, with the revision bytes of an answer (at most 64);
// the slot is emptied.
TkProbe onu_tk_probe_take(std::uint16_t port, std::uint16_t llid, std::uint8_t* count,
                          std::uint8_t* revision);
// A revision answer that no request record waited for (from its first
// container on, as long as its answer length): true when it settled a
// pending slot.
bool onu_tk_probe_answer(std::uint16_t port, std::uint16_t llid,
                         std::span<const std::uint8_t> answer);
// One ageing tick: a slot pending for its second tick times out. True while
// a slot is still pending.
bool onu_tk_probe_tick();
