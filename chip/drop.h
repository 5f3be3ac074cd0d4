// Frames and records the chip channel drops for a reason. Every such drop
// leaves through chip_drop(): the reason is counted and logged, at most one
// line per reason a second (the lines held back are counted in the next).
#pragma once

#include <cstdint>

enum class ChipDrop : std::uint8_t {
    FrameShort,          // shorter than the frame header
    FrameInternalClass,  // a class only the host queues itself (the hello tick)
    FrameStranger,       // a message, transfer or packet from an unregistered chip
    FrameUnknownClass,   // a class nobody handles
    EssShort,            // an ESS message shorter than its header
    RspUnmatched,        // a response no waiting request matches
    EventShort,          // an event message shorter than its header
    EventUnknownChip,    // an event of a chip without a record
    EventUnhandled,      // an event id without a handler
    ControlShort,        // a control message shorter than its fields
    ControlUnknownChip,  // a control message of a chip without a record
    HelloBadPort,        // a hello on another management port
    HelloShort,          // a hello shorter than its fields
    HelloNotForUs,       // a hello for another host
    PortPktShort,        // a port packet shorter than its header
    PortPktUnclaimed,    // a port packet no receive callback took
    L2ftpBadPort,        // a transfer frame on another management port
    L2ftpShort,          // a transfer frame shorter than its header
    L2ftpNoOltRecord,    // an acknowledgement or error of a chip without a record
    L2ftpNoOnuRecord,    // an ONU transfer opcode of an unknown ONU
    L2ftpUnexpected,     // an opcode the host does not take
    RxQueueFull,         // a frame from the link the receive queue had no room for
    Count
};

// Counts `reason` and logs it rate-limited (a few reasons whose line is the
// transfer's own log it every time); `value` is shown where the reason's
// text has a place for it.
void chip_drop(ChipDrop reason, std::uint32_t value = 0);

// Drops counted since the start.
std::uint64_t chip_drop_count(ChipDrop reason);
const char* chip_drop_name(ChipDrop reason);
// Counts and log limits back to zero, as at start.
void chip_drop_reset();

// Prints every reason with its count on the console (a debug dump).
void chip_drop_dump();
