// The switch configuration file's IPTV sections: users, multicast VLANs and
// IPTV control, as the command lines that give them back in the same order.
#include <cstdio>
#include <vector>

#include "config/iptv_save.h"
#include "config/iptv_snapshot.h"
#include "switch/igmp_cfg.h"
#include "switch/igmp_table.h"
#include "switch/iptv.h"

namespace {

// Default preview auto-reset time in seconds; 14400 would print as "4:0:0", so only another value
// writes the auto-reset line.
constexpr std::uint32_t kResetTimeDefault = 14400;
// Unknown-multicast policy value that writes the discard line; any other value writes nothing for
// the VLAN.
constexpr int kDropUnknown = 2;

// A block whose header is written before its first line, and "exit" only then.
struct LazyBlock {
    std::FILE* f;
    const char* header;
    bool open = false;
    // Prints the header once, before the first line, then the formatted line. Header and formats
    // carry their own CR LF.
    void line(const char* format, auto... args) {
        if (!open) std::fputs(header, f);
        open = true;
        std::fprintf(f, format, args...);
    }
    // Runs when the block leaves scope at the end of its function, so "exit" follows the last
    // line. A block that printed nothing leaves no trace in the file.
    ~LazyBlock() {
        if (open) std::fputs("exit\r\n", f);
    }
};

// One byte of an address held as a number, most significant first; 0xE0000001 gives 224 at shift
// 24 and 1 at shift 0, so it prints as 224.0.0.1.
unsigned b(std::uint32_t a, int shift) { return a >> shift & 0xFF; }

// The readers give a list newest first; written oldest first, the replay
// builds each list in the order it had.
template <class Rec>
std::vector<Rec> oldest_first(std::vector<Rec> v) {
    // Reverses the snapshot; a reader's [C, B, A] becomes [A, B, C].
    return std::vector<Rec>(v.rbegin(), v.rend());
}

}  // namespace

void qelIptvUserCfgSave(std::FILE* file) {
    if (!file) return;
    auto users =
        oldest_first(iptv_snapshot<IptvUserRec>([](IptvUserRec* r, int cap, int* n) { return copyIptvUser(r, cap, n, 1, 0); }));
    LazyBlock block{file, "btv\r\n"};
    // Users are added on PON ports only, the one form the command has.
    for (const IptvUserRec& u : users) {
        const char* auth = u.authority ? "auth" : "no-auth";
        // Only ports 17-20 are written, as PON port - 16, so port 18 becomes "pon 2". Users on
        // other ports are dropped, and with none left the "btv" header never appears.
        if (u.port >= 17 && u.port <= 20)
            block.line("igmp user add user-index %d pon %d ont %d vlan %d %s %d\r\n", u.index, u.port - 16, u.ont,
                       u.vlan, auth, u.maxPrograms);
    }
}

void qelMvlanCfgSave(std::FILE* file) {
    if (!file) return;
    // Zero entries are empty slots. Each non-zero VLAN always gets its block, closed by the "exit"
    // below, even with nothing inside.
    for (std::uint16_t vlan : gMultiVlan) {
        if (!vlan) continue;
        std::fprintf(file, "multicast-vlan %d\r\n", vlan);
        // The VLAN's match-mode and IGMP-mode bytes have no command: not written.
        if (qelIgmpSnoopingDropUnknownGet(vlan) == kDropUnknown)
            std::fputs("igmp multicast-unknown policy discard\r\n", file);
        std::uint32_t routers = 0;
        // The result is not checked; routers starts at 0, so if the call leaves it untouched no
        // router-port lines follow.
        qelIgmpRouterGet(vlan, &routers);
        for (int n = 1; n <= 4; ++n)
            if (routers & 1u << (n + 20)) std::fprintf(file, "igmp router-port ge%d\r\n", n);
        auto groups = oldest_first(iptv_snapshot<IptvMatchGroupRec>(
            [&](IptvMatchGroupRec* r, int cap, int* n) { return copyIgmpMatchGroup(r, cap, n, 2, vlan); }));
        for (const IptvMatchGroupRec& g : groups)
            std::fprintf(file, "igmp match group ip %u.%u.%u.%u to-ip %u.%u.%u.%u\r\n", b(g.first, 24),
                         b(g.first, 16), b(g.first, 8), b(g.first, 0), b(g.last, 24), b(g.last, 16), b(g.last, 8),
                         b(g.last, 0));
        auto programs = oldest_first(iptv_snapshot<IptvProgramRec>(
            [&](IptvProgramRec* r, int cap, int* n) { return copyIgmpProgram(r, cap, n, 3, vlan); }));
        for (const IptvProgramRec& p : programs) {
            std::uint32_t a = p.first, z = p.last;
            if (a == z)
                std::fprintf(file, "igmp program add program-index %d ip %u.%u.%u.%u\r\n", p.index, b(a, 24),
                             b(a, 16), b(a, 8), b(a, 0));
            else if (a < z)
                std::fprintf(file, "igmp program add program-index %d range ip %u.%u.%u.%u to-ip %u.%u.%u.%u\r\n",
                             p.index, b(a, 24), b(a, 16), b(a, 8), b(a, 0), b(z, 24), b(z, 16), b(z, 8), b(z, 0));
        }
        auto members = oldest_first(iptv_snapshot<IptvMvlanMemberRec>(
            [&](IptvMvlanMemberRec* r, int cap, int* n) { return copyIptvMvlanMember(r, cap, n, 2, vlan); }));
        for (const IptvMvlanMemberRec& m : members) std::fprintf(file, "igmp member user-index %d\r\n", m.userIndex);
        std::fputs("exit\r\n", file);
    }
}

void qelIptvControlCfgSave(std::FILE* file) {
    if (!file) return;
    LazyBlock block{file, "btv\r\n"};
    std::uint8_t preview = qelIptvPreviewGet();
    // 1 needs no line; 0 writes "disable" and any other value "enable".
    if (preview != 1) block.line("igmp preview %s\r\n", preview ? "enable" : "disable");
    std::uint32_t t = qelIptvPreviwTimeGet();
    if (t != kResetTimeDefault)
        block.line("igmp preview auto-reset-time %d:%d:%d\r\n", static_cast<int>(t / 3600),
                   static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
    auto previews =
        oldest_first(iptv_snapshot<IptvPreviewRec>([](IptvPreviewRec* r, int cap, int* n) { return copyIptvPreview(r, cap, n, 1, 0); }));
    for (const IptvPreviewRec& p : previews)
        block.line("igmp preview-profile add preview-index %d duration %d interval %d count %d\r\n", p.index,
                   p.duration, p.interval, p.count);
    auto profiles =
        oldest_first(iptv_snapshot<std::uint16_t>([](std::uint16_t* r, int cap, int* n) { return copyIptvProfileIndex(r, cap, n); }));
    for (std::uint16_t profile : profiles) {
        // Each profile's add line comes before its entries, and is written even when the profile
        // has none.
        block.line("igmp profile add profile-index %d\r\n", profile);
        auto entries = oldest_first(iptv_snapshot<IptvProfileEntryRec>(
            [&](IptvProfileEntryRec* r, int cap, int* n) { return copyIptvProfile(r, cap, n, profile); }));
        for (const IptvProfileEntryRec& e : entries) {
            // A right of 1 is "watch", 2 is preview, and any other value is written as
            // "forbidden".
            if (e.right != 2)
                block.line("igmp profile profile-index %d add program-index %d %s\r\n", profile, e.program,
                           e.right == 1 ? "watch" : "forbidden");
            else if (e.preview >= IPTV_PREVIEW_NONE)  // the default times
                block.line("igmp profile profile-index %d add program-index %d preview\r\n", profile, e.program);
            else
                block.line("igmp profile profile-index %d add program-index %d preview %d\r\n", profile, e.program,
                           e.preview);
        }
    }
    auto controls =
        oldest_first(iptv_snapshot<IptvControlRec>([](IptvControlRec* r, int cap, int* n) { return copyIptvControl(r, cap, n); }));
    // Bindings come after the profiles, so the replay has created each profile a binding names
    // before it reaches the binding.
    for (const IptvControlRec& c : controls)
        block.line("igmp control bind user-index %d profile-index %d\r\n", c.userIndex, c.profile);
}
