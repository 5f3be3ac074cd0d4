/*
 * Turns one text line from the control socket into calls on a Chip and a one-line answer.
 * control_run splits the line into words and finds the first word in kCommands. It hands the
 * remaining words to that entry's handler, which checks them and then calls the chip or one of its
 * parts (loader, ONU set, forwarding database, board). A handler answers "ok", optionally followed
 * by words, or "error: " with a reason. The same table drives the help command and control_help,
 * so a new command needs only a handler and one entry. The handlers keep no state; every effect
 * lives in the chip.
 */
#include "sim/control.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chip/api_ids.h"

namespace sim {

namespace {

using Args = std::span<const std::string_view>;

// Words after "ok" are joined with a single space, so "ok" alone means the command returned
// nothing to report.
std::string ok(std::string_view rest = {}) {
    return rest.empty() ? "ok" : "ok " + std::string(rest);
}
std::string error(std::string_view what) { return "error: " + std::string(what); }

// Accepts exactly one word, lower-case "on" or "off"; anything else fails and leaves out
// unchanged, which the callers turn into their usage error.
bool on_off(Args a, bool& out) {
    if (a.size() != 1) return false;
    if (a[0] == "on") { out = true; return true; }
    if (a[0] == "off") { out = false; return true; }
    return false;
}

// An optional trailing API id, by name (olt_app_cfg_get) or number; -1
// when absent.
bool api_arg(Args a, std::size_t at, int& api) {
    // A missing word is not an error: -1 then reaches set_delay or set_result as "all API ids".
    api = -1;
    if (a.size() <= at) return true;
    if (a.size() != at + 1) return false;
    // A name is tried before a number, so a word that is both a known name and a number resolves
    // by name; a number above 0xFFFF, such as 70000, fails.
    if (std::int32_t id = chip_api_by_name(a[at]); id >= 0) {
        api = id;
        return true;
    }
    std::uint32_t v;
    if (!parse_number(a[at], v) || v > 0xFFFF) return false;
    api = int(v);
    return true;
}

std::string cmd_status(Chip& c, Args) { return ok(c.status()); }

// Each later word is either bit=N or record hex; bit= may repeat and the last one wins, and with
// no hex word the event carries an empty record.
std::string cmd_event(Chip& c, Args a) {
    std::uint32_t id;
    if (a.empty() || !parse_number(a[0], id)) return error("usage: event ID [HEX] [bit=N]");
    Bytes rec;
    std::optional<std::uint32_t> bit;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i].rfind("bit=", 0) == 0) {
            std::uint32_t b;
            if (!parse_number(a[i].substr(4), b)) return error("bad bit");
            bit = b;
        } else if (!parse_hex(a[i], rec)) {
            return error("bad record hex");
        }
    }
    std::string err;
    if (!c.raise_event(id, rec, bit, err)) return error(err);
    return ok();
}

// PORT must be 0 to 3 and LLID fit 16 bits; only a fourth word starting with len= is read, and
// without it -1 tells inject_packet to write the frame's own length.
std::string cmd_packet(Chip& c, Args a) {
    std::uint32_t port, llid, claimed = 0;
    Bytes frame;
    if (a.size() < 3 || !parse_number(a[0], port) || !parse_number(a[1], llid) || port > 3 || llid > 0xFFFF ||
        !parse_hex(a[2], frame))
        return error("usage: packet PORT LLID HEX [len=N]");
    bool lie = a.size() > 3 && a[3].rfind("len=", 0) == 0;
    // len= is parsed into claimed and then narrowed to int, so "len=5" writes 5 into the packet
    // header whatever the frame's real size.
    if (lie && !parse_number(a[3].substr(4), claimed)) return error("bad len");
    std::string err;
    if (!c.inject_packet(std::uint16_t(port), std::uint16_t(llid), frame, lie ? int(claimed) : -1, err))
        return error(err);
    return ok();
}

std::string cmd_control(Chip& c, Args) {
    std::string err;
    return c.send_control(err) ? ok() : error(err);
}

// Takes two or three words; the third must be dst=MAC, and without it dst stays empty so the chip
// addresses its host.
std::string cmd_send(Chip& c, Args a) {
    std::uint32_t cls;
    if (a.size() < 2 || a.size() > 3 || !parse_number(a[0], cls) || cls > 0xFFFF)
        return error("usage: send CLASS HEX [dst=MAC]");
    Bytes payload;
    if (!parse_hex(a[1], payload)) return error("bad payload hex");
    std::optional<Mac> dst;
    if (a.size() == 3) {
        Mac m;
        if (a[2].rfind("dst=", 0) != 0 || !parse_mac(a[2].substr(4), m)) return error("bad dst");
        dst = m;
    }
    std::string err;
    return c.send_raw(std::uint16_t(cls), payload, dst, err) ? ok() : error(err);
}

// The on/off toggles only flip a flag on the chip; what each flag suppresses is decided in the
// chip's frame handling.
std::string cmd_silent(Chip& c, Args a) {
    bool on;
    if (!on_off(a, on)) return error("usage: silent on|off");
    c.set_silent(on);
    return ok();
}

std::string cmd_hello(Chip& c, Args a) {
    bool on;
    if (!on_off(a, on)) return error("usage: hello on|off");
    c.set_hello(on);
    return ok();
}

std::string cmd_autoctl(Chip& c, Args a) {
    bool on;
    if (!on_off(a, on)) return error("usage: autoctl on|off");
    c.set_auto_control(on);
    return ok();
}

// MS is required, the API id optional; "delay 0" with no API sets the delay of all answers back to
// zero.
std::string cmd_delay(Chip& c, Args a) {
    std::uint32_t ms;
    int api;
    if (a.empty() || !parse_number(a[0], ms) || !api_arg(a, 1, api))
        return error("usage: delay MS [API]");
    c.set_delay(api, ms);
    return ok();
}

std::string cmd_result(Chip& c, Args a) {
    static constexpr char kUsage[] = "usage: result N|off [API [port=PORT]]";
    // A last port=PORT narrows it to the API id's requests for that PON.
    std::optional<std::uint32_t> pon;
    if (a.size() == 3 && a[2].starts_with("port=")) {
        std::uint32_t p;
        if (!parse_number(a[2].substr(5), p) || p > 3) return error(kUsage);
        pon = p;
        // The port word is cut off before the rest is parsed, so api_arg sees at most N and API;
        // "result 5 NAME port=2" becomes pon 2, api NAME, r 5.
        a = a.first(2);
    }
    int api;
    std::uint32_t r = 0;
    // A port without an API id fails because api is -1; for "off" r stays 0 and is never used.
    if (a.empty() || !api_arg(a, 1, api) || (pon && api < 0) ||
        (a[0] != "off" && !parse_number(a[0], r)))
        return error(kUsage);
    c.set_result(api, a[0] == "off" ? std::nullopt : std::optional<std::uint32_t>(r), pon);
    return ok();
}

// Unlike reboot, reset goes through the boot loader, which asks the host for the image again.
std::string cmd_reset(Chip& c, Args) {
    c.reset();
    return ok();
}

std::string cmd_reboot(Chip& c, Args) {
    c.reboot();
    return ok();
}

// No arguments reports the loader's state; "repeat last" passes 0, which repeat_request_after
// takes as the last block.
std::string cmd_loader(Chip& c, Args a) {
    if (a.empty()) return ok(c.loader().status());
    std::uint32_t n = 0;
    if (a.size() == 2 && a[0] == "repeat" && a[1] == "last") {
        c.loader().repeat_request_after(0);
        return ok();
    }
    // drop and wrong take any 32-bit N; repeat needs N from 1 to 0xFFFF because the block number
    // is narrowed to 16 bits.
    if (a.size() != 2 || !parse_number(a[1], n) ||
        (a[0] != "drop" && a[0] != "wrong" && (a[0] != "repeat" || n == 0 || n > 0xFFFF)))
        return error("usage: loader [drop N|wrong N|repeat N|repeat last]");
    if (a[0] == "drop") c.loader().drop_acks(n);
    else if (a[0] == "wrong") c.loader().wrong_acks(n);
    else c.loader().repeat_request_after(std::uint16_t(n));
    return ok();
}

std::string cmd_stall(Chip& c, Args a) {
    std::uint32_t ms;
    // Capped at 600000 ms, ten minutes; the stall starts when this call returns, so the "ok"
    // answer still goes out before the chip stops.
    if (a.size() != 1 || !parse_number(a[0], ms) || ms > 600000) return error("usage: stall MS");
    c.stall(ms);
    return ok();
}

// count is the total number of acknowledgements ever received, while values lists only those the
// chip still keeps.
std::string cmd_acks(Chip& c, Args) {
    std::string s = "count=" + std::to_string(c.ack_count()) + " values=";
    bool first = true;
    for (auto v : c.acks()) {
        char b[12];
        // Values are bare hex without 0x, joined by commas; 12 bytes hold a comma, eight hex
        // digits and the terminator.
        std::snprintf(b, sizeof b, "%s%x", first ? "" : ",", v);
        s += b;
        first = false;
    }
    return ok(s);
}

std::string cmd_last_request(Chip& c, Args) {
    return ok("count=" + std::to_string(c.request_count()) + " msg=" + hex_text(c.last_request()));
}

// Exactly one word, so api_arg never leaves -1 here and the cast to 16 bits is exact; an API with
// no requests gives "count=0".
std::string cmd_requests(Chip& c, Args a) {
    int api;
    if (a.size() != 1 || !api_arg(a, 0, api)) return error("usage: requests API");
    const auto kept = c.requests_of(std::uint16_t(api));
    std::string s = "count=" + std::to_string(kept.size());
    for (const auto& r : kept) s += " " + hex_text(r);
    return ok(s);
}

std::string cmd_last_hello(Chip& c, Args) {
    return ok("count=" + std::to_string(c.hello_count()) + " payload=" + hex_text(c.last_hello()));
}

// "onu link PORT LLID up|down" raises the ONU's events; with the chip's
// ONU events on, "onu add" and "onu del" raise them too.
std::string cmd_onu(Chip& c, Args a) {
    // Reads PORT and LLID from the second and third words: port 0 to 3, LLID 0 to 0x7FFF.
    auto where = [&](std::uint16_t& port, std::uint16_t& llid) {
        std::uint32_t p, l;
        if (a.size() < 3 || !parse_number(a[1], p) || !parse_number(a[2], l) || p > 3 ||
            l > 0x7FFF)
            return false;
        port = std::uint16_t(p);
        llid = std::uint16_t(l);
        return true;
    };
    std::uint16_t port = 0, llid = 0;
    std::string err;
    if (!a.empty() && a[0] == "link") {
        if (!where(port, llid) || a.size() != 4 || (a[3] != "up" && a[3] != "down"))
            return error("usage: onu link PORT LLID up|down");
        return c.onu_link(port, llid, a[3] == "up", err) ? ok() : error(err);
    }
    const bool add = !a.empty() && a[0] == "add", del = !a.empty() && a[0] == "del";
    // The chip is told before onu_command deletes the ONU, so its link-down event can still be
    // raised from the ONU's data.
    if (del && where(port, llid)) c.onu_removing(port, llid);
    std::string answer = onu_command(c.onus(), a);
    // "down": added without its link coming up (onu link PORT LLID up later).
    if (add && answer == "ok" && where(port, llid)) c.onu_added(port, llid, a.size() > 3 && a.back() == "down");
    return answer;
}

// "fdb add PORT LLID MAC [vid=N] [age=N] [kind=N] [state=N]", "fdb del PORT
// LLID", "fdb clear", "fdb list".
std::string cmd_fdb(Chip& c, Args a) {
    static constexpr char kUsage[] =
        "usage: fdb add PORT LLID MAC [vid=N] [age=N] [kind=N] [state=N]|del PORT LLID|clear|list";
    // No arguments lists the table as "list" does.
    if (a.empty() || (a[0] == "list" && a.size() == 1)) return ok(c.fdb().list());
    if (a[0] == "clear" && a.size() == 1) {
        c.fdb().clear();
        return ok();
    }
    std::uint32_t port, llid;
    // LLID is limited to 511 here, tighter than the ONU commands' 0x7FFF.
    if (a.size() < 3 || !parse_number(a[1], port) || !parse_number(a[2], llid) || port > 3 ||
        llid > 511)
        return error(kUsage);
    // del answers the number of entries removed, which may be 0.
    if (a[0] == "del" && a.size() == 3)
        return ok(std::to_string(c.fdb().remove(std::uint16_t(port), std::uint16_t(llid))));
    FdbEntry e;
    e.port = std::uint16_t(port);
    e.llid = std::uint16_t(llid);
    if (a[0] != "add" || a.size() < 4 || !parse_mac(a[3], e.mac)) return error(kUsage);
    // Each option's value starts as the FdbEntry default, so an option left out keeps the default;
    // a repeated option takes its last value.
    struct Field {
        std::string_view name;
        std::uint32_t max;
        std::uint32_t value;
    };
    Field f[] = {{"vid=", 4095, e.vid}, {"age=", 0xFFFF, e.age}, {"kind=", 0xFF, e.kind},
                 {"state=", 0xFF, e.state}};
    for (std::size_t i = 4; i < a.size(); ++i) {
        Field* hit = nullptr;
        for (auto& x : f)
            if (a[i].starts_with(x.name)) hit = &x;
        // An unknown option or one above its maximum fails the whole command; nothing is added.
        if (!hit || !parse_number(a[i].substr(hit->name.size()), hit->value) || hit->value > hit->max)
            return error(kUsage);
    }
    e.vid = std::uint16_t(f[0].value);
    e.age = std::uint16_t(f[1].value);
    e.kind = std::uint8_t(f[2].value);
    e.state = std::uint8_t(f[3].value);
    return c.fdb().add(e) ? ok() : error("the table is full");
}

// After the version word changes, board_changed seeds the record store again so the records the
// host reads carry it.
std::string cmd_firmware(Chip& c, Args a) {
    std::uint32_t v;
    if (a.size() != 1 || !parse_version(a[0], v)) return error("usage: firmware A.B.C.D");
    c.board().firmware = v;
    c.board_changed();
    return ok();
}

// The whole word must be consumed by strtod: "3.3" passes, "3.3V" and an empty word fail.
bool parse_real(std::string_view text, double& out) {
    const std::string s(text);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return !s.empty() && end == s.c_str() + s.size();
}

std::string cmd_optics(Chip& c, Args a) {
    static constexpr char kUsage[] =
        "usage: optics PORT none|page HEX|module VENDOR PART REV SERIAL|measure TEMP VOLT BIAS TX RX";
    std::uint32_t port;
    if (a.size() < 2 || !parse_number(a[0], port) || port > 3) return error(kUsage);
    // The reference edits the board in place; each successful branch below ends in board_changed
    // so the record store sees the change.
    PonOptics& p = c.board().pon[port];
    if (a[1] == "none" && a.size() == 2) {
        p.page.reset();
    } else if (a[1] == "page" && a.size() == 3) {
        Bytes page;
        // A page shorter than kOpticsPageLen is zero-padded; "page 0102" gives bytes 01 02 and
        // zeros after.
        if (!parse_hex(a[2], page) || page.size() > kOpticsPageLen) return error("bad page hex");
        page.resize(kOpticsPageLen, 0);
        p.page = std::move(page);
    } else if (a[1] == "module" && a.size() == 6) {
        auto page = optics_page(a[2], a[3], a[4], a[5]);
        if (!page) return error("a text is too long for its field");
        p.page = std::move(*page);
    } else if (a[1] == "measure" && a.size() == 7) {
        // Values in order: temperature, voltage, bias, transmit and receive power; optics_status
        // rejects any the monitor cannot show.
        double v[5];
        for (int i = 0; i < 5; ++i)
            if (!parse_real(a[std::size_t(2 + i)], v[i])) return error(kUsage);
        auto status = optics_status(v[0], v[1], v[2], v[3], v[4]);
        if (!status) return error("a value is out of the monitor's range");
        p.status = std::move(*status);
    } else {
        return error(kUsage);
    }
    c.board_changed();
    return ok();
}

// Declared ahead because the table names cmd_help and cmd_help reads the table.
std::string cmd_help(Chip&, Args);

// Order here is the order help lists the commands and control_run searches them; the first entry
// with a matching name wins.
constexpr ControlCommand kCommands[] = {
    {"help", "", "list the commands", cmd_help},
    {"status", "", "state of the chip as key=value words", cmd_status},
    {"event", "ID [HEX] [bit=N]",
     "raise chip event ID with the record bytes HEX; the chip's own alternating "
     "sequence bit unless bit=N is given",
     cmd_event},
    {"packet", "PORT LLID HEX [len=N]",
     "send the Ethernet frame HEX to the host as a port packet from PON PORT and LLID "
     "(len=N: claim N bytes in the packet header)",
     cmd_packet},
    {"onu", "SUB PORT LLID ...",
     "the ONUs: list (each with link=up|waiting|down|retry); add PORT LLID [mac=MAC] [down] "
     "(down: its link stays down until onu link ... up); del PORT LLID; "
     "backoff [PORT LLID] MS (after the host deregisters it, an ONU registers again MS later; "
     "0: never, until onu link ... up; 2000 at start, or --onu-backoff; without PORT LLID "
     "every ONU's and of those added later); "
     "ports PORT LLID GE FE POTS CATV (the ports its capabilities name; 4 0 2 0 at start); "
     "silent PORT LLID on|off; "
     "delay PORT LLID MS [MAX_MS] (answers leave after MS, or at random up to MAX_MS); "
     "ind PORT LLID 0x86|0x87|off (answer every variable with that indication); "
     "instance PORT LLID wrong|right (answers name the next port); "
     "var PORT LLID [ctc|private|tk] BRANCH LEAF [PORT] HEX (set a variable); "
     "get PORT LLID [ctc|private|tk] BRANCH LEAF [PORT] (the variable's value in hex); "
     "fault PORT LLID [ctc|private|tk] BRANCH LEAF silent|delay MS|ind 0x86|0x87|short|"
     "instance|off (misbehave for that variable only: no answer, a late one, that "
     "indication, half the value, the next port named; off clears); "
     "frames PORT LLID [N] (the last N frames the host sent it, 16 unless given, at most 256, "
     "in hex, oldest first); "
     "overlaps PORT LLID (frames the host sent it while an answer was still due); "
     "ctc PORT LLID off|VER[,VER...] (the CTC versions its negotiation answer names); "
     "loid PORT LLID LOID [PASSWORD] (what it answers the LOID authentication with); "
     "download PORT LLID [image|busy N|refuse N] (its software download's state; or the "
     "image bytes it received, in hex; or busy answers "
     "to the next N end-of-download requests, or refusals of the next N activations); "
     "tk PORT LLID on|off (answer the Teknovus extension OAM, off by default); "
     "private PORT LLID on|off (answer the private OUI or ignore it, on by default); "
     "macs PORT LLID PORT N[/CLAIMED]|silent[,...][+]|off (the pages of a port's MAC table: "
     "the entries each carries and the count it claims, or no answer; a last page with + "
     "repeats for ever); "
     "pots PORT LLID POTS STATE SERVICE CODEC (the status POTS port POTS, 1 or 2, reports); "
     "iad PORT LLID MAC PROTOCOL VERSION TIME USERS (the IAD information it reports, - for "
     "an empty text; an IAD operation it accepts sets its IAD status); "
     "link PORT LLID up|down (up: it registers, with the ONU events on once its PON is "
     "enabled and its MPCP grants are on; down: its link goes down and stays down)",
     cmd_onu},
    {"fdb", "SUB ...",
     "the forwarding database the host searches: add PORT LLID MAC [vid=N] [age=N] [kind=N] "
     "[state=N] (an entry of the LLID's subscriber: VLAN 1, age counter 0 of 255, kind 0, "
     "state 1 unless given; the same MAC and VLAN again replaces it); del PORT LLID; clear; "
     "list (count and PORT/LLID/MAC/vid/age of each, in table order); a chip reset or a "
     "flush the host asks for empties it",
     cmd_fdb},
    {"control", "", "send the control message (restarts the event sequence at bit 0)",
     cmd_control},
    {"send", "CLASS HEX [dst=MAC]",
     "send a frame of class CLASS with payload HEX to the host (or to MAC)", cmd_send},
    {"autoctl", "on|off", "send the control message by itself once registered (default on)",
     cmd_autoctl},
    {"silent", "on|off", "stop answering hellos and requests, send nothing", cmd_silent},
    {"hello", "on|off", "answer the host's hellos or not (requests are still answered)",
     cmd_hello},
    {"delay", "MS [API]",
     "delay answers by MS milliseconds (of API id API only: its name or number)", cmd_delay},
    {"result", "N|off [API [port=PORT]]",
     "answer requests with result N (of API id API only: its name or number; with port=PORT "
     "only its requests whose key starts with PON port PORT)",
     cmd_result},
    {"reset", "",
     "reset the chip (as the board's GPIO does): records (but the board's), overrides and "
     "hello flag cleared, the boot loader asks the host for the image",
     cmd_reset},
    {"reboot", "", "restart the chip's firmware without its loader", cmd_reboot},
    {"loader", "[drop N|wrong N|repeat N|repeat last]",
     "the boot loader's state; or leave the next N blocks unacknowledged, or acknowledge "
     "them with the previous block's number, or send the transfer's request once more "
     "right after block N's acknowledgement (or the last block's), as a request the host "
     "reads late",
     cmd_loader},
    {"stall", "MS",
     "stop the whole chip for MS milliseconds after this answer: nothing is read or sent, "
     "frames and commands wait in their sockets (a chip process the machine does not run)",
     cmd_stall},
    {"acks", "", "event acknowledgements received (count and last values in hex)", cmd_acks},
    {"last-request", "", "the last request received: count and its message in hex",
     cmd_last_request},
    {"requests", "API",
     "the last requests (at most 32) of API id API (its name or number): their count and "
     "messages in hex, oldest first",
     cmd_requests},
    {"firmware", "A.B.C.D",
     "the firmware version word of the chip's persistent record (4.2.7.58 at start)",
     cmd_firmware},
    {"optics", "PORT SUB ...",
     "PON port PORT's optical module: none (an empty cage, read as 0xFF, as at start); "
     "page HEX (its page from byte 0, zeros after); module VENDOR PART REV SERIAL (an SFP "
     "page with those texts, space-padded in their fields); measure TEMP VOLT BIAS TX RX "
     "(what the power monitor measures: C, V, mA, dBm, dBm; 40 3.3 10 0 -10 at start)",
     cmd_optics},
    {"last-hello", "", "the last host hello: count and its payload in hex", cmd_last_hello},
};

// "quit" is appended although the table has no entry for it, so control_run answers it as unknown.
std::string cmd_help(Chip&, Args) {
    std::string s;
    for (const auto& c : kCommands) s += (s.empty() ? "" : " ") + std::string(c.name);
    return ok(s + " quit");
}

}  // namespace

std::span<const ControlCommand> control_commands() { return kCommands; }

// Each name with its arguments is padded to 22 columns so the help texts start in one column, as
// the quit line does.
std::string control_help() {
    std::string s;
    for (const auto& c : kCommands) {
        std::string head = std::string(c.name) + (c.args.empty() ? "" : " " + std::string(c.args));
        char b[40];
        std::snprintf(b, sizeof b, "  %-22s ", head.c_str());
        s += b;
        s += c.help;
        s += '\n';
    }
    s += "  quit                   end olt-sim\n";
    return s;
}

// Words are views into line, so they and the Args a handler gets stay valid only during this call.
std::string control_run(Chip& chip, std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    if (words.empty()) return error("empty command");
    for (const auto& c : kCommands)
        if (c.name == words[0]) return c.run(chip, Args(words).subspan(1));
    return error("unknown command " + std::string(words[0]));
}

}  // namespace sim
