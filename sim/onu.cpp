#include "sim/onu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/host/bytes.h"

namespace sim {

namespace {

constexpr std::uint16_t kSlowProtocols = 0x8809;
constexpr std::uint8_t kOamSubtype = 0x03;
constexpr std::uint8_t kOrgSpecific = 0xFE;
constexpr std::size_t kHead = 22;
constexpr std::size_t kMinFrame = 60;

constexpr std::uint8_t kOuis[3][3] = {{0x11, 0x11, 0x11}, {0x0A, 0x7E, 0x3D}, {0x00, 0x0D, 0xB6}};

// Request and answer opcodes.
constexpr std::uint8_t kGetRequest = 0x01, kGetResponse = 0x02;
constexpr std::uint8_t kSetRequest = 0x03, kSetResponse = 0x04;
constexpr std::uint8_t kDownload = 0x06;                       // CTC
constexpr std::uint8_t kTkDownloadFirst = 0x0A, kTkDownloadLast = 0x0C;  // Teknovus

// OAMPDU codes and the ONU-authentication exchange.
constexpr std::uint8_t kInformation = 0x00;
constexpr std::uint8_t kAuth = 0x05;
constexpr std::uint8_t kAuthRequest = 0x01, kAuthAnswer = 0x02;
constexpr std::uint8_t kAuthSuccess = 0x03, kAuthFailure = 0x04;
constexpr std::size_t kOrgTlv = 50;  // in an Information OAMPDU
constexpr std::size_t kLoidLen = 24, kPasswordLen = 12;

// TLV branches as an ONU reads them.
constexpr std::uint8_t kAttr = 0x07, kAction = 0x09, kExtAttr = 0xC7, kExtAction = 0xC9;
constexpr std::uint8_t kPort20 = 0x36, kPort21 = 0x37, kTkObject = 0x06;
constexpr std::uint8_t kSetDone = 0x80;
constexpr std::size_t kMaxWidth = 253;  // the longest value one container carries here
constexpr std::size_t kMaxValue = 296;  // the longest value kept (the counters)
constexpr std::size_t kCounters32 = 136;  // counters in the 32-bit form

bool is_variable(std::uint8_t br) {
    return br == kAttr || br == kAction || br == kExtAttr || br == kExtAction;
}

Bytes text_field(const char* s, std::size_t n) {
    Bytes b(n, 0);
    std::memcpy(b.data(), s, std::min(n, std::strlen(s)));
    return b;
}

// Every variable an ONU holds, with the value it reports before anyone sets
// it; a variable not named here answers four zero bytes.
struct CatalogueVar {
    Dialect dialect;
    std::uint8_t branch;
    std::uint16_t leaf;
    const char* value;  // hex; "zN" is N zero bytes
};
constexpr CatalogueVar kCatalogue[] = {
    {Dialect::Ctc, kAction, 0x0005, "00000002"},    // UNI admin: enabled
    {Dialect::Ctc, kAction, 0x000B, ""},            // restart auto-negotiation
    {Dialect::Ctc, kAction, 0x000C, "00000002"},    // auto-negotiation: enabled
    {Dialect::Ctc, kAttr, 0x0139, "00000002"},      // FEC ability: supported
    {Dialect::Ctc, kAttr, 0x013A, "00000003"},      // FEC mode: disabled
    {Dialect::Ctc, kExtAttr, 0x0005, "1e0080e8138830d407d0"},  // optical diagnosis
    {Dialect::Ctc, kExtAttr, 0x0008, "z8"},         // holdover
    {Dialect::Ctc, kExtAttr, 0x0009, "z17"},        // management address
    {Dialect::Ctc, kExtAttr, 0x000A, "z105"},       // SNMP parameters
    {Dialect::Ctc, kExtAttr, 0x000D, "0301"},       // power-saving capability
    {Dialect::Ctc, kExtAttr, 0x000E, "z7"},         // power-saving configuration
    {Dialect::Ctc, kExtAttr, 0x000F, "z4"},         // protection parameters
    {Dialect::Ctc, kExtAttr, 0x0011, "01"},         // UNI link state: up
    {Dialect::Ctc, kExtAttr, 0x0012, "00"},         // flow control
    {Dialect::Ctc, kExtAttr, 0x0013, "00"},         // upstream policing: off
    {Dialect::Ctc, kExtAttr, 0x0014, "00"},         // POTS admin
    {Dialect::Ctc, kExtAttr, 0x0016, "00"},         // downstream rate limit: off
    {Dialect::Ctc, kExtAttr, 0x0017, "00000001"},   // loop detection: disabled
    {Dialect::Ctc, kExtAttr, 0x0018, "z4"},         // looped-port shutdown
    {Dialect::Ctc, kExtAttr, 0x0019, "0000012c"},   // MAC aging time: 300 s
    {Dialect::Ctc, kExtAttr, 0x001C, "0000"},       // MAC limit
    {Dialect::Ctc, kExtAttr, 0x0021, "00"},         // VLAN mode: transparent
    {Dialect::Ctc, kExtAttr, 0x0031, "z1"},         // classification and marking
    {Dialect::Ctc, kExtAttr, 0x0041, "03"},         // multicast VLANs: none
    {Dialect::Ctc, kExtAttr, 0x0042, "00"},         // multicast tag mode
    {Dialect::Ctc, kExtAttr, 0x0043, "00"},         // IGMP mode
    {Dialect::Ctc, kExtAttr, 0x0044, "030000"},     // multicast groups: none
    {Dialect::Ctc, kExtAttr, 0x0045, "00"},         // group limit
    {Dialect::Ctc, kExtAttr, 0x0061, "z72"},        // IAD information
    {Dialect::Ctc, kExtAttr, 0x0062, "z84"},        // voice global parameters
    {Dialect::Ctc, kExtAttr, 0x0063, "z84"},        // H.248 parameters
    {Dialect::Ctc, kExtAttr, 0x0064, "z32"},        // H.248 user TID
    {Dialect::Ctc, kExtAttr, 0x0065, "z27"},        // RTP TID configuration
    {Dialect::Ctc, kExtAttr, 0x0066, "z33"},        // RTP TID information
    {Dialect::Ctc, kExtAttr, 0x0067, "z45"},        // SIP parameters
    {Dialect::Ctc, kExtAttr, 0x0068, "z64"},        // SIP user
    {Dialect::Ctc, kExtAttr, 0x0069, "z2"},         // fax and modem
    {Dialect::Ctc, kExtAttr, 0x006A, "01"},         // IAD operation status: registered
    {Dialect::Ctc, kExtAttr, 0x006B, "z3"},         // POTS status
    {Dialect::Ctc, kExtAttr, 0x0081, "z6"},         // alarm admin
    {Dialect::Ctc, kExtAttr, 0x0082, "z10"},        // alarm thresholds
    {Dialect::Ctc, kExtAttr, 0x00B1, "000100000384"},  // statistics monitoring: off, 900 s
    {Dialect::Ctc, kExtAttr, 0x00B2, "z296"},       // current counters (37 x 64 bits)
    {Dialect::Ctc, kExtAttr, 0x00B3, "z296"},       // last period's counters
    {Dialect::Ctc, kExtAction, 0x0002, "z10"},      // sleep control
    {Dialect::Ctc, kExtAction, 0x0048, "00000001"}, // fast leave: disabled
    {Dialect::Ctc, kExtAction, 0x006C, "z4"},       // IAD operation
    {Dialect::Ctc, kExtAction, 0x0202, "z4"},       // multi-LLID
    {Dialect::Private, kExtAttr, 0x0013, "z5"},     // storm control
    {Dialect::Private, kExtAttr, 0x0101, "0007"},   // CATV: off, level class 7
    {Dialect::Private, kExtAttr, 0x0102, "01"},     // UNI isolation: not isolated
    {Dialect::Private, kExtAttr, 0x0103, "0000"},   // UNI MAC table page: empty, no more
    {Dialect::Private, kExtAttr, 0x0104, "00"},     // speed and duplex: auto
    {Dialect::Tk, kAttr, 0x00B8, "1f000100000000000000000408040201"},  // egress shaping: weighted fair, 0
    {Dialect::Tk, kAttr, 0x00B9, "00011f00000000"},  // ingress policing: all traffic, 0
    {Dialect::Tk, kAttr, 0x00C3, "00"},              // spanning tree: off
    {Dialect::Tk, kAttr, 0x00D5, "00"},              // UNI isolation: off
};

// Teknovus variables: firmware and hardware revision, a port's MAC table,
// the counter clear action, and the counters the two counter reads name.
constexpr std::uint16_t kTkFwRev = 0x0080, kTkHwRev = 0x0081, kTkMacTable = 0x00A4;
constexpr std::uint16_t kTkStatClear = 0x0088;
constexpr std::uint16_t kTkCounters[] = {
    0x000E, 0x0005, 0x0084, 0x0015, 0x0016, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B, 0x008C,
    0x008D, 0x0086, 0x0019, 0x0063, 0x0017, 0x0007, 0x0006, 0x0008, 0x0002, 0x0085, 0x0012,
    0x0013, 0x008E, 0x008F, 0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0062, 0x0098, 0x0097,
    0x0003, 0x0004, 0x000A, 0x000B};
constexpr std::size_t kTkMacItem = 22, kTkMacAt = 15;

bool is_tk_counter(std::uint16_t leaf) { return std::ranges::count(kTkCounters, leaf) > 0; }

// Counter variables answer in containers of 128 bytes (width 0) and the rest.
bool is_counters(const VarKey& key) {
    auto [dialect, branch, leaf, port] = key;
    return dialect == Dialect::Ctc && branch == kExtAttr && (leaf == 0x00B2 || leaf == 0x00B3);
}

Bytes catalogue_value(const char* text) {
    Bytes b;
    if (text[0] == 'z') return Bytes(std::strtoul(text + 1, nullptr, 10), 0);
    parse_hex(text, b);
    return b;
}

// Values an ONU reports before anyone sets them.
Bytes default_value(const Onu& onu, const VarKey& key) {
    auto [dialect, branch, leaf, port] = key;
    if (dialect == Dialect::Ctc && branch == kExtAttr) {
        switch (leaf) {
        case 0x0001: {  // serial number: vendor, model, MAC, hardware, software
            Bytes b;
            for (const Bytes& f : {text_field("QSIM", 4), text_field("SIM1", 4),
                                   Bytes(onu.mac.begin(), onu.mac.end()), text_field("HW-1.0", 8),
                                   text_field("SW-1.0.0", 16)})
                b.insert(b.end(), f.begin(), f.end());
            return b;
        }
        case 0x0002: return text_field("V1.0.0", 6);  // firmware version
        case 0x0003: return {0x51, 0x53, 0x00, 0x01, 0x01, 0x26, 0x12, 0x01};  // chipset
        case 0x0004: {  // capabilities, CTC 2.0 form: GE and FE counts and maps, POTS count
            auto first_bits = [](std::uint8_t n) { return std::uint8_t(n >= 8 ? 0xFF : (1u << n) - 1); };
            Bytes b(26, 0);
            b[1] = onu.ports.ge;
            b[2] = first_bits(onu.ports.ge);
            b[10] = onu.ports.fe;
            b[11] = first_bits(onu.ports.fe);
            b[19] = onu.ports.pots;
            return b;
        }
        case 0x0007: {  // capabilities: type, 1 LLID, the kinds of port it has, no battery
            Bytes b{0, 0, 0, 0, 1, 0, 0, 0, 0};
            const std::pair<std::uint8_t, std::uint8_t> kinds[] = {
                {0, onu.ports.ge}, {1, onu.ports.fe}, {2, onu.ports.pots}, {8, onu.ports.catv}};
            for (auto [type, count] : kinds) {
                if (count == 0) continue;
                b.insert(b.end(), {0, 0, 0, type, 0, count});
                ++b[8];
            }
            b.push_back(0);
            return b;
        }
        default: break;
        }
    }
    if (dialect == Dialect::Tk && branch == kAttr) {
        switch (leaf) {
        case kTkFwRev: return {0x01, 0x02, 0x1A};  // V1.2.1a
        case kTkHwRev: {  // the hardware revision number in bytes 16-17
            Bytes b(18, 0);
            b[17] = 0x12;
            return b;
        }
        default: break;
        }
        if (is_tk_counter(leaf)) return Bytes(8, 0);
    }
    for (const CatalogueVar& v : kCatalogue)
        if (v.dialect == dialect && v.branch == branch && v.leaf == leaf)
            return catalogue_value(v.value);
    return Bytes(4, 0);
}

// Variables whose requests carry an action byte: the multicast VLAN list
// (0 delete, 1 add, 2 clear, 3 list) and the multicast control entries
// (2 clear, 3 list).
constexpr std::uint16_t kMcVlans = 0x0041;
constexpr std::uint16_t kMcGroups = 0x0044;
constexpr std::size_t kMcVlansMax = 16;

bool is_mac_table(const VarKey& key) {
    auto [dialect, branch, leaf, port] = key;
    return dialect == Dialect::Private && branch == kExtAttr && leaf == 0x0103;
}

bool is_action_var(const VarKey& key) {
    auto [dialect, branch, leaf, port] = key;
    return dialect == Dialect::Ctc && branch == kExtAttr && (leaf == kMcVlans || leaf == kMcGroups);
}

// What a set of an action variable leaves stored: the list action byte,
// then the VLAN ids, or the control entries.
Bytes apply_action(const Onu& onu, const VarKey& key, const Bytes& v) {
    Bytes now = onu.value(key);
    if (v.empty()) return now;
    auto [dialect, branch, leaf, port] = key;
    if (leaf == kMcGroups) return v[0] == 2 ? default_value(onu, key) : now;
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 1; i + 1 < now.size(); i += 2) ids.push_back(get_be16(&now[i]));
    std::vector<std::uint16_t> given;
    for (std::size_t i = 1; i + 1 < v.size(); i += 2) given.push_back(get_be16(&v[i]));
    switch (v[0]) {
    case 0: std::erase_if(ids, [&](std::uint16_t id) { return std::ranges::count(given, id) > 0; }); break;
    case 1:
        for (std::uint16_t id : given)
            if (ids.size() < kMcVlansMax && std::ranges::count(ids, id) == 0) ids.push_back(id);
        break;
    case 2: ids.clear(); break;
    default: break;
    }
    Bytes out{3};
    for (std::uint16_t id : ids) out.insert(out.end(), {std::uint8_t(id >> 8), std::uint8_t(id)});
    return out;
}

// The voice variables a test gives as words: a POTS port's status, the
// IAD's information; and the IAD's status after an operation it was told.
constexpr std::uint16_t kIadInfo = 0x0061, kIadStatus = 0x006A, kPotsStatus = 0x006B;
constexpr std::uint16_t kIadOperation = 0x006C;
constexpr std::size_t kIadTextLen = 32;

void after_set(Onu& onu, const VarKey& key, const Bytes& v) {
    auto [dialect, branch, leaf, port] = key;
    if (dialect == Dialect::Tk && branch == kAction && leaf == kTkStatClear) {
        std::erase_if(onu.vars, [](const auto& kv) {
            auto [d, b, l, p] = kv.first;
            return d == Dialect::Tk && b == kAttr && is_tk_counter(l);
        });
        return;
    }
    if (dialect != Dialect::Ctc || branch != kExtAction || leaf != kIadOperation || v.empty())
        return;
    // Re-register, log off, reset: re-registration, logged off, reset.
    static constexpr std::uint8_t kStatus[] = {0, 3, 4};
    const std::uint8_t op = v.back();
    if (op < std::size(kStatus)) onu.vars[{dialect, kExtAttr, kIadStatus, 0}] = {kStatus[op]};
}

// The instance of the variables that follow it, as the request named it.
struct Instance {
    Bytes tlv;          // empty: ONU level
    std::uint16_t port = 0;
};

// Reads an instance TLV; the port is the key of the variables behind it.
bool read_instance(ByteReader& r, std::uint8_t br, Instance& inst) {
    const std::size_t at = r.pos;
    r.u8();
    r.u16();  // leaf
    const std::uint8_t width = r.u8();
    if (br == kPort20 && width == 1) inst.port = r.u8();
    else if (br == kPort21 && width == 4) { r.u8(); r.u8(); inst.port = r.u16(); }
    else if (br == kTkObject && width == 2) inst.port = r.u16();
    else if (br == kTkObject && width == 4) inst.port = std::uint16_t(r.u32());
    else return false;
    if (r.underflow) return false;
    inst.tlv.assign(r.buf.begin() + long(at), r.buf.begin() + long(r.pos));
    return true;
}

// The instance TLV as an answer carries it: the next port when asked to lie.
Bytes answer_instance(const Onu& onu, const Instance& inst, bool wrong) {
    Bytes t = inst.tlv;
    if (!(onu.wrong_instance || wrong) || t.empty()) return t;
    std::uint16_t p = std::uint16_t(inst.port + 1);
    if (t[0] == kPort20) t[4] = std::uint8_t(p);
    else put_be16(&t[t.size() - 2], p);
    return t;
}

std::optional<Dialect> dialect_of(const std::uint8_t* oui) {
    for (int i = 0; i < 3; ++i)
        if (std::memcmp(oui, kOuis[i], 3) == 0) return Dialect(i);
    return std::nullopt;
}

}  // namespace

Bytes Onu::value(const VarKey& key) const {
    auto it = vars.find(key);
    if (it != vars.end()) return it->second;
    // What a set to all ports wrote holds for each of them.
    auto [dialect, branch, leaf, port] = key;
    it = vars.find({dialect, branch, leaf, 0xFFFF});
    return it != vars.end() ? it->second : default_value(*this, key);
}

const VarFault* Onu::fault(Dialect d, std::uint8_t branch, std::uint16_t leaf) const {
    auto it = faults.find({d, branch, leaf});
    return it != faults.end() ? &it->second : nullptr;
}

OnuSet::OnuSet(int per_pon) {
    std::string err;
    for (std::uint16_t p = 0; p < 4; ++p)
        for (int l = 0; l < per_pon && l < 64; ++l) add(p, std::uint16_t(l), std::nullopt, err);
}

Mac OnuSet::default_mac(std::uint16_t port, std::uint16_t llid) {
    return {0x00, 0x0A, 0x5E, std::uint8_t(port), std::uint8_t(llid >> 8), std::uint8_t(llid)};
}

Onu* OnuSet::find(std::uint16_t port, std::uint16_t llid) {
    auto it = onus_.find({port, llid});
    return it == onus_.end() ? nullptr : &it->second;
}

const Onu* OnuSet::find(std::uint16_t port, std::uint16_t llid) const {
    auto it = onus_.find({port, llid});
    return it == onus_.end() ? nullptr : &it->second;
}

void OnuSet::set_backoff(unsigned ms) {
    backoff_ms_ = ms;
    for (auto& [where, onu] : onus_) onu.backoff_ms = ms;
}

bool OnuSet::add(std::uint16_t port, std::uint16_t llid, std::optional<Mac> mac,
                 std::string& err) {
    if (port > 3 || llid > 0x7FFF) { err = "no such PON port or LLID"; return false; }
    if (find(port, llid)) { err = "an ONU is there already"; return false; }
    Onu o;
    o.port = port;
    o.llid = llid;
    o.mac = mac.value_or(default_mac(port, llid));
    o.backoff_ms = backoff_ms_;
    onus_.emplace(std::make_pair(port, llid), std::move(o));
    return true;
}

bool OnuSet::remove(std::uint16_t port, std::uint16_t llid) { return onus_.erase({port, llid}) > 0; }

std::string OnuSet::list() const {
    std::string s;
    static constexpr const char* kLinkNames[] = {"waiting", "up", "down", "retry"};
    for (const auto& [k, o] : onus_) {
        char b[160];
        std::snprintf(b, sizeof b, "%s%u/%u=%s,requests=%llu,answers=%llu,ctc=%02x,auth=%u,link=%s",
                      s.empty() ? "" : " ", k.first, k.second, mac_text(o.mac).c_str(),
                      (unsigned long long)o.requests, (unsigned long long)o.answers,
                      o.ctc_confirmed, o.auth_verdict, kLinkNames[int(o.link)]);
        s += b;
    }
    return s;
}

void OnuSet::queue(Onu& onu, Bytes ans, Clock::time_point now, std::vector<OnuAnswer>& out,
                   unsigned extra_ms) {
    ans.resize(std::max(ans.size(), kMinFrame));
    unsigned ms = onu.delay_min_ms;
    if (onu.delay_max_ms > ms)
        ms = std::uniform_int_distribution<unsigned>(ms, onu.delay_max_ms)(rng_);
    ms = std::max(ms, extra_ms);
    ++onu.answers;
    const Clock::time_point due = now + std::chrono::milliseconds(ms);
    onu.answer_due = std::max(onu.answer_due, due);
    out.push_back({due, onu.port, onu.llid, std::move(ans)});
}

// The CTC negotiation: an offer gets the ONU's own TLV back, a confirmation
// (TLV length 7) is only noted.
void OnuSet::on_information(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                            std::vector<OnuAnswer>& out) {
    if (f.size() < kOrgTlv + 7 || f[kOrgTlv] != kOrgSpecific ||
        std::memcmp(&f[kOrgTlv + 2], kOuis[0], 3) != 0)
        return;
    ++onu.requests;
    if (f[kOrgTlv + 1] == 7) {
        onu.ctc_confirmed = f[kOrgTlv + 6];
        return;
    }
    if (onu.silent || onu.ctc_versions.empty()) return;
    Bytes ans(f.begin(), f.begin() + kOrgTlv);
    std::memcpy(ans.data() + 6, onu.mac.data(), 6);
    // Its own information block is the local one.
    std::swap_ranges(ans.begin() + 18, ans.begin() + 34, ans.begin() + 34);
    ans.push_back(kOrgSpecific);
    ans.push_back(std::uint8_t(7 + 4 * onu.ctc_versions.size()));
    ans.insert(ans.end(), kOuis[0], kOuis[0] + 3);
    ans.push_back(1);
    ans.push_back(onu.ctc_versions.front());
    for (std::uint8_t v : onu.ctc_versions) {
        ans.insert(ans.end(), kOuis[0], kOuis[0] + 3);
        ans.push_back(v);
    }
    queue(onu, std::move(ans), now, out);
}

// The ONU-authentication exchange: a request gets the LOID and password,
// the verdict is noted.
void OnuSet::on_auth(Onu& onu, std::span<const std::uint8_t> f, Clock::time_point now,
                     std::vector<OnuAnswer>& out) {
    if (f.size() < kHead + 1) return;
    ++onu.requests;
    const std::uint8_t code = f[kHead];
    if (code == kAuthSuccess || code == kAuthFailure) {
        onu.auth_verdict = code;
        return;
    }
    if (code != kAuthRequest || onu.silent) return;
    Bytes ans(f.begin(), f.begin() + kHead);
    std::memcpy(ans.data() + 6, onu.mac.data(), 6);
    ans.push_back(kAuthAnswer);
    ans.push_back(0x00);
    ans.push_back(0x25);
    ans.push_back(0x01);
    const Bytes loid = text_field(onu.loid.c_str(), kLoidLen);
    const Bytes pwd = text_field(onu.password.c_str(), kPasswordLen);
    ans.insert(ans.end(), loid.begin(), loid.end());
    ans.insert(ans.end(), pwd.begin(), pwd.end());
    queue(onu, std::move(ans), now, out);
}

void OnuSet::on_frame(std::uint16_t port, std::uint16_t llid, std::span<const std::uint8_t> frame,
                      Clock::time_point now, std::vector<OnuAnswer>& out) {
    Onu* onu = find(port, llid);
    if (!onu) return;
    if (now < onu->answer_due) ++onu->overlaps;
    onu->received.emplace_back(frame.begin(), frame.end());
    if (onu->received.size() > Onu::kReceivedKept) onu->received.pop_front();
    ByteReader r(frame);
    Mac olt;
    r.skip(6);
    r.bytes(olt.data(), 6);
    if (r.u16() != kSlowProtocols || r.u8() != kOamSubtype) return;
    r.u16();  // flags
    const std::uint8_t code = r.u8();
    if (code == kInformation) return on_information(*onu, frame, now, out);
    if (code != kOrgSpecific || r.left() < 4) return;
    const auto dialect = dialect_of(frame.data() + 18);
    r.skip(3);
    const std::uint8_t opcode = r.u8();
    if (dialect == Dialect::Ctc && opcode == kAuth) return on_auth(*onu, frame, now, out);
    if (dialect == Dialect::Ctc && opcode == kDownload) return on_download(*onu, frame, now, out);
    // A CTC ONU does not speak the Teknovus extension unless told to.
    if (dialect == Dialect::Tk && !onu->tk) return;
    if (dialect == Dialect::Tk && opcode >= kTkDownloadFirst && opcode <= kTkDownloadLast)
        return on_tk_download(*onu, frame, now, out);
    if (!dialect || (opcode != kGetRequest && opcode != kSetRequest)) return;
    ++onu->requests;
    if (onu->silent || (*dialect == Dialect::Private && !onu->private_oam)) return;

    Bytes ans(kMaxFrame - kHeadLen - 9, 0);  // what one port packet carries
    ByteWriter a(ans);
    a.bytes(olt.data(), 6);
    a.bytes(onu->mac.data(), 6);
    a.u16(kSlowProtocols);
    a.u8(kOamSubtype);
    a.u16(0x0050);
    a.u8(kOrgSpecific);
    a.bytes(kOuis[int(*dialect)], 3);
    a.u8(opcode == kGetRequest ? kGetResponse : kSetResponse);

    Instance inst;
    Bytes context_sent;
    bool any = false;
    unsigned extra_ms = 0;
    while (r.left() > 0) {
        const std::uint8_t br = r.buf[r.pos];
        if (br == 0) break;
        if (br == kPort20 || br == kPort21 || br == kTkObject) {
            if (!read_instance(r, br, inst)) return;
            continue;
        }
        if (!is_variable(br)) return;
        r.u8();
        const std::uint16_t leaf = r.u16();
        const VarKey key{*dialect, br, leaf, inst.port};
        const VarFault* fault = onu->fault(*dialect, br, leaf);
        if (fault && fault->silent) return;
        if (fault) extra_ms = std::max(extra_ms, fault->delay_ms);
        const std::optional<std::uint8_t> ind =
            fault && fault->indication ? fault->indication : onu->indication;
        Bytes t = answer_instance(*onu, inst, fault && fault->wrong_instance);
        // A Teknovus answer names its object once, before its first container.
        if (*dialect == Dialect::Tk && t == context_sent) t.clear();
        else if (*dialect == Dialect::Tk) context_sent = t;
        auto container_head = [&] {
            a.bytes(t.data(), t.size());
            a.u8(br);
            a.u16(leaf);
        };
        if (opcode != kSetRequest && is_mac_table(key)) {
            // The page byte: 0 the first page, 1 the next.
            const std::uint8_t which = r.u8();
            if (r.underflow) return;
            const auto pages = onu->mac_pages.find(inst.port);
            if (pages != onu->mac_pages.end()) {
                std::size_t& next = onu->mac_page_next[inst.port];
                if (which == 0) next = 0;
                const std::size_t at = next++;
                const std::vector<Onu::MacPage>& all = pages->second;
                const bool forever = !all.empty() && all.back().forever;
                Onu::MacPage pg;
                if (at < all.size()) pg = all[at];
                else if (forever) pg = all.back();
                if (pg.silent) return;
                container_head();
                a.u8(std::uint8_t(2 + 16 * pg.carried));  // a width, never 0x86 or 0x87
                a.u8(std::uint8_t(at + 1 < all.size() || forever ? 1 : 0));
                a.u8(std::uint8_t(pg.claimed));
                for (std::uint16_t i = 0; i < pg.carried; ++i) {
                    Bytes e(16, 0);
                    // 02:00:00:PP:II:II, every fourth static
                    const std::uint16_t n = std::uint16_t(at * 256 + i);
                    e[4] = 0x02;
                    e[7] = std::uint8_t(inst.port);
                    e[8] = std::uint8_t(n >> 8);
                    e[9] = std::uint8_t(n);
                    e[12] = std::uint8_t(i % 4 == 3 ? 1 : 0);
                    a.bytes(e.data(), e.size());
                }
                if (a.overflow) return;
                any = true;
                continue;
            }
        }
        if (opcode != kSetRequest && *dialect == Dialect::Tk && br == kAttr &&
            leaf == kTkMacTable) {
            // Items of 22 bytes, the address at 15, as many as the port's
            // first MAC table page carries; an empty table answers 0x80.
            const auto pages = onu->mac_pages.find(inst.port);
            const std::uint16_t n =
                pages != onu->mac_pages.end() && !pages->second.empty() ? pages->second[0].carried : 0;
            if (n == 0) {
                container_head();
                a.u8(0x80);
            }
            for (std::uint16_t i = 0; i < n; ++i) {
                if (i == 0) container_head();
                else {
                    a.u8(br);
                    a.u16(leaf);
                }
                Bytes item(kTkMacItem - 4, 0);
                const std::size_t m = kTkMacAt - 4;
                item[m] = 0x02;
                item[m + 3] = std::uint8_t(inst.port);
                item[m + 4] = std::uint8_t(i >> 8);
                item[m + 5] = std::uint8_t(i);
                a.u8(std::uint8_t(item.size()));
                a.bytes(item.data(), item.size());
            }
            if (a.overflow) return;
            any = true;
            continue;
        }
        if (opcode != kSetRequest && is_action_var(key)) {
            r.skip(r.u8());  // a get's action byte
            if (r.underflow) return;
        }
        if (opcode == kSetRequest) {
            // Every width is a length here, as the host sends them; a
            // Teknovus action's 0x80 carries nothing.
            const std::uint8_t width = r.u8();
            Bytes v(*dialect == Dialect::Tk && width >= 0x80 ? 0 : width);
            if (!v.empty()) r.bytes(v.data(), v.size());
            if (r.underflow) return;
            // A set of the counters clears them.
            if (!ind && is_counters(key)) onu->vars.erase(key);
            else if (!ind) onu->vars[key] = is_action_var(key) ? apply_action(*onu, key, v) : v;
            if (!ind && std::get<3>(key) == 0xFFFF) {
                // A set to all ports replaces what each port held.
                auto [kd, kb, kl, kp] = key;
                auto it = onu->vars.lower_bound({kd, kb, kl, 0});
                while (it != onu->vars.end() && it->first < VarKey{kd, kb, kl, 0xFFFF}) it = onu->vars.erase(it);
            }
            if (!ind) after_set(*onu, key, v);
            container_head();
            a.u8(ind.value_or(kSetDone));
        } else if (ind) {
            container_head();
            a.u8(*ind);
        } else {
            Bytes v = onu->value(key);
            if (fault && fault->short_answer) v.resize(v.size() / 2);
            // Counters go in 128-byte containers (width 0), then the rest;
            // 34 words given make the 32-bit form (width 0x80, then 8 bytes).
            const std::size_t chunk = is_counters(key) ? 128 : kMaxWidth;
            const std::uint8_t full = v.size() == kCounters32 ? 0x80 : 0x00;
            std::size_t at = 0;
            do {
                const std::size_t n = std::min(chunk, v.size() - at);
                // The instance once, before the first container.
                if (at == 0) container_head();
                else {
                    a.u8(br);
                    a.u16(leaf);
                }
                a.u8(chunk == 128 && n == 128 ? full : std::uint8_t(n));
                a.bytes(v.data() + at, n);
                at += n;
            } while (at < v.size());
        }
        if (r.underflow || a.overflow) return;
        any = true;
    }
    if (!any) return;
    ans.resize(a.size());
    queue(*onu, std::move(ans), now, out, extra_ms);
}

namespace {

std::string err_text(std::string_view what) { return "error: " + std::string(what); }

}  // namespace

std::string onu_command(OnuSet& onus, std::span<const std::string_view> a) {
    if (a.empty())
        return err_text(
            "usage: onu list|add|del|link|backoff|ports|silent|delay|ind|instance|var|get|fault|frames|"
            "ctc|loid|tk|private|macs|pots|iad|overlaps|"
            "download ...");
    if (a[0] == "list") return "ok " + onus.list();
    if (a[0] == "backoff" && a.size() == 2) {
        // onu backoff MS: every ONU's, and of the ONUs added later
        std::uint32_t ms;
        if (!parse_number(a[1], ms)) return err_text("usage: onu backoff [PORT LLID] MS");
        onus.set_backoff(ms);
        return "ok";
    }
    std::uint32_t port, llid;
    if (a.size() < 3 || !parse_number(a[1], port) || !parse_number(a[2], llid) || port > 3 || llid > 0x7FFF)
        return err_text("usage: onu " + std::string(a[0]) + " PORT LLID ...");
    auto rest = a.subspan(3);
    const auto p = std::uint16_t(port), l = std::uint16_t(llid);
    if (a[0] == "add") {
        std::optional<Mac> mac;
        for (std::string_view w : rest) {
            Mac m;
            if (w == "down") continue;  // the control socket's word
            if (w.rfind("mac=", 0) != 0 || !parse_mac(w.substr(4), m))
                return err_text("usage: onu add PORT LLID [mac=MAC] [down]");
            mac = m;
        }
        std::string err;
        return onus.add(p, l, mac, err) ? "ok" : err_text(err);
    }
    if (a[0] == "del") return onus.remove(p, l) ? "ok" : err_text("no such ONU");
    Onu* onu = onus.find(p, l);
    if (!onu) return err_text("no such ONU");
    if (a[0] == "tk") {
        if (rest.size() != 1 || (rest[0] != "on" && rest[0] != "off"))
            return err_text("usage: onu tk PORT LLID on|off");
        onu->tk = rest[0] == "on";
        return "ok";
    }
    if (a[0] == "private") {
        if (rest.size() != 1 || (rest[0] != "on" && rest[0] != "off"))
            return err_text("usage: onu private PORT LLID on|off");
        onu->private_oam = rest[0] == "on";
        return "ok";
    }
    if (a[0] == "macs") {
        // onu macs PORT LLID INSTANCE N[/CLAIMED]|silent[,...][+]|off: the
        // pages of a port's MAC table
        static const std::string usage =
            "usage: onu macs PORT LLID INSTANCE N[/CLAIMED]|silent[,...][+]|off";
        std::uint32_t at;
        if (rest.size() != 2 || !parse_number(rest[0], at) || at > 0xFFFF) return err_text(usage);
        if (rest[1] == "off") {
            onu->mac_pages.erase(std::uint16_t(at));
            return "ok";
        }
        std::vector<Onu::MacPage> pages;
        std::string_view t = rest[1];
        while (!t.empty()) {
            const auto comma = t.find(',');
            std::string_view one = t.substr(0, comma);
            Onu::MacPage pg;
            // A last "N+" repeats for ever.
            if (comma == std::string_view::npos && one.ends_with('+')) {
                pg.forever = true;
                one.remove_suffix(1);
            }
            const auto slash = one.find('/');
            std::uint32_t n = 0, claimed = 0;
            if (one == "silent") pg.silent = true;
            else if (!parse_number(one.substr(0, slash), n) || n > 87 ||
                     (slash != std::string_view::npos &&
                      (!parse_number(one.substr(slash + 1), claimed) || claimed > 255)))
                return err_text(usage);
            pg.carried = std::uint16_t(n);
            pg.claimed = std::uint16_t(slash == std::string_view::npos ? n : claimed);
            pages.push_back(pg);
            t = comma == std::string_view::npos ? std::string_view{} : t.substr(comma + 1);
        }
        onu->mac_pages[std::uint16_t(at)] = pages;
        return "ok";
    }
    if (a[0] == "silent") {
        if (rest.size() != 1 || (rest[0] != "on" && rest[0] != "off"))
            return err_text("usage: onu silent PORT LLID on|off");
        onu->silent = rest[0] == "on";
        return "ok";
    }
    if (a[0] == "delay") {
        std::uint32_t lo, hi;
        if (rest.empty() || rest.size() > 2 || !parse_number(rest[0], lo) ||
            (rest.size() == 2 && !parse_number(rest[1], hi)))
            return err_text("usage: onu delay PORT LLID MS [MAX_MS]");
        onu->delay_min_ms = lo;
        onu->delay_max_ms = rest.size() == 2 ? hi : lo;
        return "ok";
    }
    if (a[0] == "ind") {
        std::uint32_t v;
        if (rest.size() != 1) return err_text("usage: onu ind PORT LLID 0x86|0x87|off");
        if (rest[0] == "off") onu->indication.reset();
        else if (parse_number(rest[0], v) && v >= 0x80 && v <= 0xFF) onu->indication = std::uint8_t(v);
        else return err_text("usage: onu ind PORT LLID 0x86|0x87|off");
        return "ok";
    }
    if (a[0] == "instance") {
        if (rest.size() != 1 || (rest[0] != "wrong" && rest[0] != "right"))
            return err_text("usage: onu instance PORT LLID wrong|right");
        onu->wrong_instance = rest[0] == "wrong";
        return "ok";
    }
    if (a[0] == "ctc") {
        // onu ctc PORT LLID off|VER[,VER...]: the versions its answer names
        if (rest.size() != 1) return err_text("usage: onu ctc PORT LLID off|VER[,VER...]");
        std::vector<std::uint8_t> vs;
        if (rest[0] != "off") {
            std::string_view t = rest[0];
            while (!t.empty()) {
                const auto comma = t.find(',');
                std::uint32_t v;
                if (!parse_number(t.substr(0, comma), v) || v > 0xFF)
                    return err_text("usage: onu ctc PORT LLID off|VER[,VER...]");
                vs.push_back(std::uint8_t(v));
                t = comma == std::string_view::npos ? std::string_view{} : t.substr(comma + 1);
            }
        }
        onu->ctc_versions = vs;
        return "ok";
    }
    if (a[0] == "loid") {
        // onu loid PORT LLID LOID [PASSWORD]: the credentials it answers with
        if (rest.empty() || rest.size() > 2 || rest[0].size() > kLoidLen ||
            (rest.size() == 2 && rest[1].size() > kPasswordLen))
            return err_text("usage: onu loid PORT LLID LOID [PASSWORD] (24 and 12 characters)");
        onu->loid = std::string(rest[0]);
        onu->password = rest.size() == 2 ? std::string(rest[1]) : std::string();
        return "ok";
    }
    if (a[0] == "download") {
        // onu download PORT LLID [image|busy N|refuse N]: the download's
        // state, or the image bytes received in hex, or busy answers to the
        // next N end-of-download requests, or refusals of the next N
        // activations
        std::uint32_t n;
        if (rest.empty()) return "ok " + download_text(onu->download);
        if (rest.size() == 1 && rest[0] == "image") return "ok " + hex_text(onu->download.image);
        if (rest.size() != 2 || (rest[0] != "busy" && rest[0] != "refuse") ||
            !parse_number(rest[1], n))
            return err_text("usage: onu download PORT LLID [image|busy N|refuse N]");
        (rest[0] == "busy" ? onu->download.end_busy : onu->download.activate_refuse) = n;
        return "ok";
    }
    if (a[0] == "pots") {
        // onu pots PORT LLID POTS STATE SERVICE CODEC: what the POTS port
        // (its OAM port number, 1 or 2) reports as its status
        static const std::string usage = "usage: onu pots PORT LLID POTS STATE SERVICE CODEC";
        std::uint32_t n[4];
        if (rest.size() != 4) return err_text(usage);
        for (std::size_t i = 0; i < 4; ++i)
            if (!parse_number(rest[i], n[i]) || n[i] > (i == 0 ? 0xFFFFu : 0xFFu))
                return err_text(usage);
        onu->vars[{Dialect::Ctc, kExtAttr, kPotsStatus, std::uint16_t(n[0])}] = {
            std::uint8_t(n[1]), std::uint8_t(n[2]), std::uint8_t(n[3])};
        return "ok";
    }
    if (a[0] == "iad") {
        // onu iad PORT LLID MAC PROTOCOL VERSION TIME USERS: the IAD's
        // information ("-" an empty text)
        static const std::string usage =
            "usage: onu iad PORT LLID MAC PROTOCOL VERSION TIME USERS";
        Mac m;
        std::uint32_t protocol, users;
        if (rest.size() != 5 || !parse_mac(rest[0], m) || !parse_number(rest[1], protocol) ||
            protocol > 0xFF || rest[2].size() > kIadTextLen || rest[3].size() > kIadTextLen ||
            !parse_number(rest[4], users) || users > 0xFF)
            return err_text(usage);
        Bytes v(m.begin(), m.end());
        v.push_back(std::uint8_t(protocol));
        for (std::string_view t : {rest[2], rest[3]}) {
            const std::string text = t == "-" ? std::string() : std::string(t);
            const Bytes f = text_field(text.c_str(), kIadTextLen);
            v.insert(v.end(), f.begin(), f.end());
        }
        v.push_back(std::uint8_t(users));
        onu->vars[{Dialect::Ctc, kExtAttr, kIadInfo, 0}] = v;
        return "ok";
    }
    // [ctc|private|tk] BRANCH LEAF: the variable a command names.
    auto variable = [&](Dialect& d, std::uint32_t& br, std::uint32_t& leaf) {
        d = Dialect::Ctc;
        if (!rest.empty() && (rest[0] == "ctc" || rest[0] == "private" || rest[0] == "tk")) {
            d = rest[0] == "ctc" ? Dialect::Ctc : rest[0] == "private" ? Dialect::Private : Dialect::Tk;
            rest = rest.subspan(1);
        }
        const bool ok = rest.size() >= 2 && parse_number(rest[0], br) &&
                        parse_number(rest[1], leaf) && br <= 0xFF && leaf <= 0xFFFF;
        if (ok) rest = rest.subspan(2);
        return ok;
    };
    Dialect d;
    std::uint32_t br, leaf, inst = 0;
    if (a[0] == "var") {
        // onu var PORT LLID [ctc|private|tk] BRANCH LEAF [INSTANCE] HEX
        Bytes v;
        const bool ok = variable(d, br, leaf) && (rest.size() == 1 || rest.size() == 2) &&
                        (rest.size() == 1 || (parse_number(rest[0], inst) && inst <= 0xFFFF)) &&
                        parse_hex(rest.back(), v) && v.size() <= kMaxValue;
        if (!ok) return err_text("usage: onu var PORT LLID [ctc|private|tk] BRANCH LEAF [INSTANCE] HEX");
        onu->vars[{d, std::uint8_t(br), std::uint16_t(leaf), std::uint16_t(inst)}] = v;
        return "ok";
    }
    if (a[0] == "get") {
        // onu get PORT LLID [ctc|private|tk] BRANCH LEAF [INSTANCE]: the value it holds
        const bool ok = variable(d, br, leaf) && rest.size() <= 1 &&
                        (rest.empty() || (parse_number(rest[0], inst) && inst <= 0xFFFF));
        if (!ok) return err_text("usage: onu get PORT LLID [ctc|private|tk] BRANCH LEAF [INSTANCE]");
        return "ok " + hex_text(onu->value({d, std::uint8_t(br), std::uint16_t(leaf), std::uint16_t(inst)}));
    }
    if (a[0] == "fault") {
        // onu fault PORT LLID [ctc|private|tk] BRANCH LEAF
        //   silent|delay MS|ind 0x86|0x87|short|instance|off
        static const std::string usage =
            "usage: onu fault PORT LLID [ctc|private|tk] BRANCH LEAF "
            "silent|delay MS|ind 0x86|0x87|short|instance|off";
        if (!variable(d, br, leaf) || rest.empty()) return err_text(usage);
        const VarId id{d, std::uint8_t(br), std::uint16_t(leaf)};
        if (rest[0] == "off" && rest.size() == 1) {
            onu->faults.erase(id);
            return "ok";
        }
        const VarFault* had = onu->fault(d, std::uint8_t(br), std::uint16_t(leaf));
        VarFault f = had ? *had : VarFault{};
        std::uint32_t n;
        if (rest[0] == "silent" && rest.size() == 1) f.silent = true;
        else if (rest[0] == "short" && rest.size() == 1) f.short_answer = true;
        else if (rest[0] == "instance" && rest.size() == 1) f.wrong_instance = true;
        else if (rest[0] == "delay" && rest.size() == 2 && parse_number(rest[1], n)) f.delay_ms = n;
        else if (rest[0] == "ind" && rest.size() == 2 && parse_number(rest[1], n) && n >= 0x80 && n <= 0xFF)
            f.indication = std::uint8_t(n);
        else return err_text(usage);
        onu->faults[id] = f;
        return "ok";
    }
    if (a[0] == "frames") {
        // onu frames PORT LLID [N]: the last N frames the host sent it (16
        // unless given, at most the 256 kept), oldest first
        std::uint32_t n = Onu::kReceivedShown;
        if (rest.size() > 1 || (rest.size() == 1 && (!parse_number(rest[0], n) || n > Onu::kReceivedKept)))
            return err_text("usage: onu frames PORT LLID [N] (N at most 256)");
        std::string s = "ok";
        const std::size_t skip = onu->received.size() - std::min<std::size_t>(n, onu->received.size());
        for (std::size_t i = skip; i < onu->received.size(); ++i) s += " " + hex_text(onu->received[i]);
        return s;
    }
    if (a[0] == "backoff") {
        // onu backoff PORT LLID MS: how long after a deregistration it registers again
        std::uint32_t ms;
        if (rest.size() != 1 || !parse_number(rest[0], ms)) return err_text("usage: onu backoff [PORT LLID] MS");
        onu->backoff_ms = ms;
        return "ok";
    }
    if (a[0] == "ports") {
        // onu ports PORT LLID GE FE POTS CATV: the ports its capabilities name
        std::uint32_t n[4];
        for (std::size_t i = 0; i < 4; ++i)
            if (rest.size() != 4 || !parse_number(rest[i], n[i]) || n[i] > 64)
                return err_text("usage: onu ports PORT LLID GE FE POTS CATV (each 0 to 64)");
        onu->ports = {std::uint8_t(n[0]), std::uint8_t(n[1]), std::uint8_t(n[2]), std::uint8_t(n[3])};
        return "ok";
    }
    if (a[0] == "overlaps") {
        // onu overlaps PORT LLID: frames that came while an answer was due
        if (!rest.empty()) return err_text("usage: onu overlaps PORT LLID");
        return "ok " + std::to_string(onu->overlaps);
    }
    return err_text("unknown onu command " + std::string(a[0]));
}

}  // namespace sim
