// PON protection groups: two PON ports paired so that when the chip reports
// one of them active, traffic moves to it from its partner.
#pragma once

#include <cstdint>

constexpr int PSG_GROUP_NUM = 2;

struct PsgMember {
    std::int32_t port;
    std::int32_t device;
};
struct PsgGroup {
    std::int32_t used;  // 1 holds a pair
    PsgMember a, b;     // -1 while free
};
extern PsgGroup psg_grp[PSG_GROUP_NUM];

// Empties both groups and hands the PSG-active event to psg_demo_active.
void psg_demo_init();
// The new group's index, or -1.
int psg_demo_create(std::int32_t devA, std::int32_t portA, std::int32_t devB, std::int32_t portB);
int psg_demo_delete(int index);
void psg_demo_show();
// 0 when a group holds the port (the switch-over is made), -1 otherwise.
int psg_demo_active(std::uint16_t device, std::uint16_t port);
void psg_demo_switch(std::int32_t fromDev, std::int32_t fromPort, std::int32_t toDev,
                     std::int32_t toPort);
