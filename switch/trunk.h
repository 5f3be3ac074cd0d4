// Trunks of the uplinks: GE index 0-3 is switch port 21-24.
#pragma once

// The first member of trunk t (0 or 1) whose link is up and which is
// enabled; -1 when there is none or t is 2 or more.
int trunkGetMasterPort(int t);
// 1 when GE index i is a member of trunk t, else 0.
int isTrunkGroup(int t, int i);
// The trunk GE index i belongs to; -1 when none.
int trunkGetPortTrunkId(int i);
