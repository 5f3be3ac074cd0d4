// The chip's boot loader: after a reset it asks the host for its image by
// L2FTP (frame class 2) until the first block arrives, acknowledges every
// block, then checks the container (magic, length and its complement, each
// TLV entry's length and CRC) and boots it, or answers a bad one with an
// error frame and waits for the next reset.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sim/frame.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// The container as this chip's loader reads it (big-endian): magic at 0,
// a 12-byte name at 4, the firmware length at 16, the body length at 20 and
// its complement at 24; the body holds the firmware, then TLV entries.
constexpr std::uint32_t kMifMagic = 0x80FF7593;
constexpr std::uint32_t kMifHead = 28;
constexpr std::uint32_t kMifFwLenOff = 16;
constexpr std::uint32_t kTlvHead = 24;
constexpr std::uint32_t kTlvStartupCfg = 0x80000;
constexpr std::uint32_t kStartupCfgMagic = 0xFF938022;
constexpr std::size_t kImageMax = 0x580000;
constexpr std::uint32_t kBlockSize = 1024;

// L2FTP opcodes and the reasons of this loader's error frames.
enum : std::uint16_t { kL2Request = 1, kL2Data = 3, kL2Ack = 4, kL2Error = 5 };
enum : std::uint32_t { kLoaderBadImage = 1, kLoaderTooLarge = 4 };

// CRC-32 over the reflected polynomial 0xEDB88320 from 0, no final inversion.
std::uint32_t loader_crc32(std::span<const std::uint8_t> data);

struct ImageCheck {
    bool ok = false;
    std::string why;     // the first fault found
    std::uint32_t firmware = 0;
    unsigned tlvs = 0;
    bool startup_cfg = false;
};
ImageCheck check_image(std::span<const std::uint8_t> image);

enum class LoaderState { Firmware, Requesting, Receiving, Failed };

class Loader {
public:
    using SendFn = std::function<void(const Bytes&)>;
    Loader(std::uint32_t device, Mac mac, SendFn send);

    // The chip was reset: its loader runs and asks for the image.
    void enter(Clock::time_point now);
    bool active() const { return state_ != LoaderState::Firmware; }
    LoaderState state() const { return state_; }
    // One class-2 frame; true when it completed a good image (the chip boots).
    bool on_frame(const FrameHead& h, std::span<const std::uint8_t> payload);
    // Sends a due request; returns when the next one is due.
    std::optional<Clock::time_point> run_due(Clock::time_point now);
    // The host that sent the image.
    std::optional<Mac> host() const { return host_; }

    // Test controls: leave the next n blocks unacknowledged, or acknowledge
    // the next n with the previous block's number.
    void drop_acks(unsigned n) { drop_acks_ = n; }
    void wrong_acks(unsigned n) { wrong_acks_ = n; }
    // Once block n's acknowledgement (0: the last block's) is out, send this
    // transfer's request once more, as a request read only after that ack.
    void repeat_request_after(std::uint16_t n) {
        repeat_after_ = n;
        repeat_armed_ = true;
    }
    std::string status() const;
    const Bytes& image() const { return image_; }
    std::uint64_t block_count() const { return blocks_; }
    const std::vector<std::uint16_t>& block_lengths() const { return lengths_; }

private:
    void send(const Mac& dst, std::uint16_t opcode, std::span<const std::uint8_t> part);
    void ack(std::uint16_t block);
    bool finish();

    std::uint32_t device_;
    Mac mac_;
    SendFn send_;
    LoaderState state_ = LoaderState::Firmware;
    std::uint32_t transfer_id_ = 0;
    std::uint16_t expected_ = 1;
    Clock::time_point next_request_{};
    std::optional<Mac> host_;
    Bytes image_;
    std::vector<std::uint16_t> lengths_;  // data length of each new block, in order
    std::uint64_t requests_ = 0;
    std::uint64_t blocks_ = 0;        // data frames received
    std::uint64_t repeats_ = 0;       // data frames of a block already taken
    unsigned drop_acks_ = 0;
    unsigned wrong_acks_ = 0;
    std::uint16_t repeat_after_ = 0;
    bool repeat_armed_ = false;
    std::uint32_t host_error_ = 0;    // reason of the host's error frame
    std::string fault_;               // why the image was refused
    ImageCheck last_;
};

}  // namespace sim
