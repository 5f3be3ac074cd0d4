// Start-up steps of switch features built elsewhere; each prints its own
// console line and returns 0 or 1.
#pragma once

int kpx_dhcpsnooping_init();
int kpx_fp_init();
int kpx_storm_control_init();
int kpx_igmpsnooping_init();
int kpx_trunk_init();
