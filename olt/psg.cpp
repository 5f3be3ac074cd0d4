// PON protection groups.
#include "olt/psg.h"

#include "chip/event.h"
#include "chip/receivers.h"
#include "osal/cs_time.h"

PsgGroup psg_grp[PSG_GROUP_NUM];

namespace {

// Member order is {port, device}, so a free group has both fields of both members at -1.
constexpr PsgGroup kFree{0, {-1, -1}, {-1, -1}};

bool is(const PsgMember& m, std::int32_t dev, std::int32_t port) {
    return m.port == port && m.device == dev;
}

}  // namespace

void psg_demo_init() {
    for (auto& g : psg_grp) g = kFree;
    chip_receivers.psg_demo_active = psg_demo_active;
}

int psg_demo_create(std::int32_t devA, std::int32_t portA, std::int32_t devB, std::int32_t portB) {
    // Refuses the pair if either end already belongs to a used group, whether as member a or b.
    for (const auto& g : psg_grp)
        if (g.used && (is(g.a, devA, portA) || is(g.b, devA, portA) || is(g.a, devB, portB) ||
                       is(g.b, devB, portB))) {
            cs_printf("\r\n Create failed, You specified PSG with wrong pon port and same dev.");
            return -1;
        }
    for (int i = 0; i < PSG_GROUP_NUM; ++i) {
        if (psg_grp[i].used) continue;
        // The same-port check runs only once a free group is found. With both groups used, the
        // call returns -1 without a message.
        if (portA == portB && devA == devB) {
            cs_printf("\r\n Create failed, You specified PSG with the same pon port and same dev.");
            return -1;
        }
        // The first port becomes member a and the second member b.
        psg_grp[i] = {1, {portA, devA}, {portB, devB}};
        return i;
    }
    return -1;
}

// Frees the index whether or not it was in use.
int psg_demo_delete(int index) {
    if (index < 0 || index >= PSG_GROUP_NUM) return -1;
    psg_grp[index] = kFree;
    return 0;
}

void psg_demo_show() {
    for (int i = 0; i < PSG_GROUP_NUM; ++i) {
        const PsgGroup& g = psg_grp[i];
        if (g.used)
            cs_printf("\r\n%5d %5d %5d %5d %5d", i, g.a.device, g.a.port, g.b.device, g.b.port);
        else
            cs_printf("\r\n%5d %5s %5s %5s %5s", i, "---", "---", "---", "---");
    }
    cs_printf("\r\n");
}

// Uses the first used group that holds the reported port and switches from its partner to it. For
// example, with group {dev 0 pon 0, dev 0 pon 1}, an event for dev 0 pon 1 switches from pon 0 to
// pon 1.
int psg_demo_active(std::uint16_t device, std::uint16_t port) {
    for (const auto& g : psg_grp) {
        if (!g.used) continue;
        const PsgMember* partner = is(g.a, device, port) ? &g.b : is(g.b, device, port) ? &g.a
                                                                                          : nullptr;
        if (!partner) continue;
        psg_demo_switch(partner->device, partner->port, device, port);
        cs_printf("\r\nPSG switch : From(dev-%d pon-%d) To(dev-%d pon-%d)", partner->device,
                  partner->port, device, port);
        return 0;
    }
    cs_printf("\r\n PSG switch failed(dev_id=%d , pon_port=%d)", device, port);
    return -1;
}

// The traffic move is the chip's own: nothing to do on the host.
void psg_demo_switch(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
