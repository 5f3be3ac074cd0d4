// The ONUs behind the chip, as olt-sim plays them: each ONU sits at (PON
// port, LLID), reads the extended OAM requests the host sends through the
// chip and answers them from its own variable store, in the dialect the
// request used (CTC, the system's private OAM, the Teknovus extension).
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "sim/frame.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// Dialects by their OUI.
enum class Dialect : std::uint8_t { Ctc, Private, Tk };

// A variable of the store: dialect, branch, leaf and the port it belongs to
// (0 for an ONU-level variable; 0xFFFF all ports).
using VarKey = std::tuple<Dialect, std::uint8_t, std::uint16_t, std::uint16_t>;

// A software download as the ONU sees it, in either dialect: the image its
// blocks made, in order, and how far the exchange went.
struct OnuDownload {
    Dialect dialect = Dialect::Ctc;
    std::string file;             // name of the CTC write request
    Bytes image;                  // the blocks' data, in order
    std::uint32_t blocks = 0;     // blocks taken
    std::uint32_t announced = 0;  // size the end of download named
    bool ended = false, activated = false, committed = false, aborted = false;
    // End-of-download requests still to answer busy (response code 1), and
    // activations still to refuse.
    unsigned end_busy = 0;
    unsigned activate_refuse = 0;
};

// How an ONU misbehaves for one variable (all its ports).
struct VarFault {
    bool silent = false;                     // a request naming it is not answered
    unsigned delay_ms = 0;                   // its answer leaves this late at least
    std::optional<std::uint8_t> indication;  // answered with this width instead
    bool short_answer = false;               // a get gets half its value
    bool wrong_instance = false;             // the answer names the next port
};
using VarId = std::tuple<Dialect, std::uint8_t, std::uint16_t>;

// How an ONU's registration stands: registered (Up); waiting to register
// (Waiting, see Chip::admit); taken down by a test until it links it up again
// (Down); deregistered by the host and trying again at retry_at (Retry).
enum class OnuLink : std::uint8_t { Waiting, Up, Down, Retry };

// After the host deregisters it, an ONU registers again this much later.
constexpr unsigned kOnuBackoffMs = 2000;

// The ports its capabilities name, by kind.
struct OnuPorts {
    std::uint8_t ge = 4, fe = 0, pots = 2, catv = 0;
};

struct Onu {
    std::uint16_t port = 0;
    std::uint16_t llid = 0;
    Mac mac{};
    OnuPorts ports;
    OnuLink link = OnuLink::Waiting;
    unsigned backoff_ms = kOnuBackoffMs;  // 0: it never registers again by itself
    Clock::time_point retry_at{};
    std::map<VarKey, Bytes> vars;  // values set or given; others have defaults
    std::map<VarId, VarFault> faults;

    // Misbehaviour a test asks for.
    bool silent = false;
    bool tk = false;  // answers the Teknovus extension OAM
    unsigned delay_min_ms = 0, delay_max_ms = 0;  // answers leave after this long
    std::optional<std::uint8_t> indication;       // every container answered with it
    bool wrong_instance = false;                  // answers name the next port
    bool private_oam = true;                      // answers the private OUI

    // The learned MAC table of a port as its pages: the entries a page
    // carries and claims, or a page that is not answered; a last page may
    // repeat for ever.
    struct MacPage {
        std::uint16_t carried = 0, claimed = 0;
        bool silent = false;
        bool forever = false;  // the last page, repeated with more data flagged
    };
    std::map<std::uint16_t, std::vector<MacPage>> mac_pages;
    std::map<std::uint16_t, std::size_t> mac_page_next;  // the page a "next" request gets

    // CTC version negotiation: the versions it names (none: it keeps
    // quiet), and the version the OLT confirmed.
    std::vector<std::uint8_t> ctc_versions{0x30, 0x21, 0x20};
    std::uint8_t ctc_confirmed = 0;
    // LOID authentication: what it answers, and the OLT's verdict
    // (0 none yet, 3 success, 4 failure).
    std::string loid, password;
    std::uint8_t auth_verdict = 0;

    OnuDownload download;

    std::uint64_t requests = 0;
    std::uint64_t answers = 0;
    // Frames the host sent while an answer to it was still to leave: two
    // requests outstanding at once.
    Clock::time_point answer_due{};
    std::uint64_t overlaps = 0;
    std::deque<Bytes> received;  // the last frames the host sent it, oldest first
    static constexpr std::size_t kReceivedKept = 256;
    static constexpr std::size_t kReceivedShown = 16;  // what "onu frames" lists by default

    // The value of a variable: what was set (for its port, or for all
    // ports), or its default.
    Bytes value(const VarKey& key) const;
    const VarFault* fault(Dialect d, std::uint8_t branch, std::uint16_t leaf) const;
};

// What the ONUs send back: an Ethernet frame from (port, LLID), due at a time.
struct OnuAnswer {
    Clock::time_point due;
    std::uint16_t port;
    std::uint16_t llid;
    Bytes frame;
};

class OnuSet {
public:
    // `per_pon` ONUs on each of the four PON ports, at LLIDs 0 to per_pon - 1.
    explicit OnuSet(int per_pon = 0);

    Onu* find(std::uint16_t port, std::uint16_t llid);
    const Onu* find(std::uint16_t port, std::uint16_t llid) const;
    bool add(std::uint16_t port, std::uint16_t llid, std::optional<Mac> mac, std::string& err);
    bool remove(std::uint16_t port, std::uint16_t llid);
    std::size_t size() const { return onus_.size(); }
    const std::map<std::pair<std::uint16_t, std::uint16_t>, Onu>& all() const { return onus_; }
    std::map<std::pair<std::uint16_t, std::uint16_t>, Onu>& all() { return onus_; }
    std::string list() const;
    // The back-off of every ONU, and of those added later.
    void set_backoff(unsigned ms);

    // An OAM frame the host sent to (port, LLID) through the chip; the
    // answers, if any, are appended to `out`.
    void on_frame(std::uint16_t port, std::uint16_t llid, std::span<const std::uint8_t> frame,
                  Clock::time_point now, std::vector<OnuAnswer>& out);

    // The default MAC of the ONU at (port, LLID).
    static Mac default_mac(std::uint16_t port, std::uint16_t llid);

private:
    void queue(Onu& onu, Bytes ans, Clock::time_point now, std::vector<OnuAnswer>& out,
               unsigned extra_ms = 0);
    void on_information(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                        std::vector<OnuAnswer>& out);
    void on_auth(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                 std::vector<OnuAnswer>& out);
    // Software download requests, CTC (opcode 6) and Teknovus (0x0A-0x0C).
    void on_download(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                     std::vector<OnuAnswer>& out);
    void on_tk_download(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                        std::vector<OnuAnswer>& out);

    std::map<std::pair<std::uint16_t, std::uint16_t>, Onu> onus_;
    unsigned backoff_ms_ = kOnuBackoffMs;
    std::mt19937 rng_{12345};
};

// The state of a download as "key=value" words.
std::string download_text(const OnuDownload& d);

// Parses the control words of the "onu" command and runs them.
std::string onu_command(OnuSet& onus, std::span<const std::string_view> args);

}  // namespace sim
