/*
 * Checks a received image and runs the chip's end of the L2FTP boot transfer. enter starts a
 * transfer with a fresh id in Requesting; run_due then broadcasts a request every second until
 * on_frame takes block 1 and switches to Receiving. Each block in order is appended and
 * acknowledged to the host that sent the first data; a block shorter than kBlockSize ends the
 * transfer, and finish passes the image to check_image to reach Firmware or Failed. drop_acks_,
 * wrong_acks_ and repeat_armed_ make it drop or misnumber acks or send one extra request.
 */
#include "sim/loader.h"

#include <array>
#include <cstdio>

#include "platform/host/bytes.h"

namespace sim {

namespace {

constexpr auto kRequestEvery = std::chrono::milliseconds(1000);

std::array<std::uint32_t, 256> crc_table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Table for the reflected polynomial 0xEDB88320, one input byte per lookup.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
        t[i] = c;
    }
    return t;
}

const char* state_name(LoaderState s) {
    switch (s) {
    case LoaderState::Firmware: return "firmware";
    case LoaderState::Requesting: return "requesting";
    case LoaderState::Receiving: return "receiving";
    case LoaderState::Failed: return "failed";
    }
    return "?";
}

std::uint32_t g_transfer_seq = 0x51A70000;

}  // namespace

std::uint32_t loader_crc32(std::span<const std::uint8_t> data) {
    static const auto table = crc_table();
    // Starts from 0 with no final inversion, so an empty span gives 0.
    std::uint32_t crc = 0;
    for (std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

ImageCheck check_image(std::span<const std::uint8_t> img) {
    ImageCheck c;
    if (img.size() < kMifHead) { c.why = "short_image"; return c; }
    if (get_be32(img.data()) != kMifMagic) { c.why = "bad_magic"; return c; }
    // The body length at 20 must be followed by its complement at 24: a body of 100 needs
    // 0xFFFFFF9B there and an image of exactly kMifHead + 100 bytes; the 64-bit sum cannot wrap.
    const std::uint32_t body = get_be32(&img[20]);
    if (get_be32(&img[24]) != ~body) { c.why = "bad_length_complement"; return c; }
    if (std::uint64_t(body) + kMifHead != img.size()) { c.why = "length_mismatch"; return c; }
    c.firmware = get_be32(&img[kMifFwLenOff]);
    // Keeping the firmware inside the body keeps the TLV walk's start inside the image.
    if (c.firmware > body) { c.why = "bad_firmware_length"; return c; }
    std::size_t at = kMifHead + c.firmware;
    while (at < img.size()) {
        if (img.size() - at < kTlvHead) { c.why = "short_tlv"; return c; }
        const std::uint8_t* e = &img[at];
        const std::uint32_t len = get_be32(e + 16);
        // A TLV head has 3 in byte 0, type at 4, the value's CRC at 8, length at 16 and its
        // complement at 20; comparing the length with the bytes left avoids an overflowing sum.
        if (e[0] != 3 || get_be32(e + 20) != ~len || len > img.size() - at - kTlvHead) {
            c.why = "bad_tlv_head";
            return c;
        }
        auto value = img.subspan(at + kTlvHead, len);
        if (loader_crc32(value) != get_be32(e + 8)) { c.why = "bad_tlv_crc"; return c; }
        if (get_be32(e + 4) == kTlvStartupCfg) {
            // The startup configuration holds, in its first four bytes, the CRC of everything
            // after them, then its magic at 4.
            if (len < 16 || get_be32(&value[4]) != kStartupCfgMagic ||
                loader_crc32(value.subspan(4)) != get_be32(value.data())) {
                c.why = "bad_startup_cfg";
                return c;
            }
            c.startup_cfg = true;
        }
        ++c.tlvs;
        at += kTlvHead + len;
    }
    c.ok = true;
    return c;
}

Loader::Loader(std::uint32_t device, Mac mac, SendFn send)
    : device_(device), mac_(mac), send_(std::move(send)) {}

void Loader::enter(Clock::time_point now) {
    state_ = LoaderState::Requesting;
    // Each enter draws the next id, so frames of an earlier transfer stop matching.
    transfer_id_ = ++g_transfer_seq;
    expected_ = 1;
    // Makes the first run_due after enter send a request at once.
    next_request_ = now;
    host_.reset();
    image_.clear();
    lengths_.clear();
    blocks_ = repeats_ = requests_ = 0;
    host_error_ = 0;
    fault_.clear();
    last_ = ImageCheck{};
}

void Loader::send(const Mac& dst, std::uint16_t opcode, std::span<const std::uint8_t> part) {
    Bytes p(10 + part.size());
    ByteWriter w(p);
    w.u16(opcode);
    w.u16(std::uint16_t(device_));
    w.u16(0);
    w.u32(transfer_id_);
    w.bytes(part.data(), part.size());
    send_(make_frame(dst, mac_, kClassL2ftp, p));
}

void Loader::ack(std::uint16_t block) {
    if (drop_acks_) {
        --drop_acks_;
        return;
    }
    if (wrong_acks_) {
        --wrong_acks_;
        // A misnumbered ack names the block before: block 5 is acknowledged as 4.
        block = std::uint16_t(block - 1);
    }
    std::uint8_t b[2];
    put_be16(b, block);
    send(*host_, kL2Ack, b);
}

// Returns when the next request is due, for the caller's wait, or nothing outside Requesting.
std::optional<Clock::time_point> Loader::run_due(Clock::time_point now) {
    if (state_ != LoaderState::Requesting) return std::nullopt;
    if (now >= next_request_) {
        send(kAllHost, kL2Request, {});
        ++requests_;
        next_request_ = now + kRequestEvery;
    }
    return next_request_;
}

bool Loader::on_frame(const FrameHead& h, std::span<const std::uint8_t> p) {
    if (!active() || p.size() < 10) return false;
    ByteReader r(p);
    const std::uint16_t opcode = r.u16();
    r.u16();
    r.u16();
    const std::uint32_t xfer = r.u32();
    if (xfer != transfer_id_) return false;
    if (opcode == kL2Error) {
        // A host error fails a running transfer; while still requesting, the requests go on.
        host_error_ = r.u32();
        if (state_ == LoaderState::Receiving) state_ = LoaderState::Failed;
        return false;
    }
    if (opcode != kL2Data || state_ == LoaderState::Failed) return false;
    const std::uint16_t block = r.u16();
    const std::uint16_t len = r.u16();
    if (r.underflow || len > kBlockSize || r.left() < len) return false;
    ++blocks_;
    // The host is fixed by the first data frame of valid length, even one refused below for not
    // being block 1.
    if (!host_) host_ = h.src;
    if (state_ == LoaderState::Requesting) {
        if (block != 1) return false;
        state_ = LoaderState::Receiving;  // no more requests from here on
    }
    // With expected_ 4, a repeated block 3 and a stray block 9 both get ack 3.
    if (block != expected_) {
        ++repeats_;
        // A block already taken lost its ack: acknowledge it again. Any other
        // number is answered with the last block taken.
        ack(std::uint16_t(expected_ - 1));
        return false;
    }
    if (image_.size() + len > kImageMax) {
        fault_ = "image_too_large";
        state_ = LoaderState::Failed;
        std::uint8_t reason[4];
        put_be32(reason, kLoaderTooLarge);
        send(*host_, kL2Error, reason);
        return false;
    }
    // Data starts at 14, after the 10-byte head, the block number and the length.
    image_.insert(image_.end(), p.begin() + 14, p.begin() + 14 + len);
    lengths_.push_back(len);
    ++expected_;
    ack(block);
    // A short or empty block ends the image, so an image whose size is a multiple of kBlockSize
    // ends with an empty block.
    const bool last = len < kBlockSize;
    // An armed repeat fires once, after block repeat_after_, or after the last block when that is
    // 0.
    if (repeat_armed_ && (repeat_after_ == 0 ? last : block == repeat_after_)) {
        repeat_armed_ = false;
        send(kAllHost, kL2Request, {});
        ++requests_;
    }
    return last && finish();
}

bool Loader::finish() {
    last_ = check_image(image_);
    if (last_.ok) {
        state_ = LoaderState::Firmware;
        return true;
    }
    fault_ = last_.why;
    state_ = LoaderState::Failed;
    std::uint8_t reason[4];
    put_be32(reason, kLoaderBadImage);
    send(*host_, kL2Error, reason);
    std::fprintf(stderr, "olt-sim: loader refused the image: %s\n", fault_.c_str());
    return false;
}

std::string Loader::status() const {
    char b[320];
    // A line of space-separated key=value fields; an empty fault shows as "-".
    std::snprintf(b, sizeof b,
                  "loader=%s loader_requests=%llu blocks=%llu repeats=%llu image=%zu tlvs=%u cfg=%d "
                  "host_error=%u fault=%s",
                  state_name(state_), (unsigned long long)requests_, (unsigned long long)blocks_,
                  (unsigned long long)repeats_, image_.size(), last_.tlvs,
                  last_.startup_cfg ? 1 : 0, host_error_, fault_.empty() ? "-" : fault_.c_str());
    return b;
}

}  // namespace sim
