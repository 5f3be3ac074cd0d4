// Record layouts of the chip API ids and the conversions they drive.
#include "chip/xlat.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <utility>

namespace {

struct ChipApiRow {
    const char* op;
    ChipApiKind kind;
    std::int16_t key_len;
    std::int16_t data_len;
    std::int8_t count_word;
    std::uint8_t count_unit;
    const char* record;
    const char* key;
    std::uint8_t flags = 0;
};

// Columns: operation, kind, key bytes (-1 any words), data bytes (-1 open),
// count word, bytes per count, record layout, key layout (null: words).
constexpr ChipApiRow kRows[CHIP_API_ID_COUNT] = {
    {"olt_sys_ptp_cfg_get", ChipApiKind::Get, 0, 36, -1, 0, "u8 x2, u16 x17", nullptr},  // 0
    {"olt_sys_ptp_cfg_set", ChipApiKind::Set, 4, 36, -1, 0, "as id 0", nullptr},  // 1
    {"olt_sys_cfg_get", ChipApiKind::Get, 0, 12, -1, 0, "u8 x12", nullptr},  // 2
    {"olt_sys_cfg_set", ChipApiKind::Set, 4, 12, -1, 0, "as id 2", nullptr},  // 3
    {"olt_sys_mirr_ptn_get", ChipApiKind::Get, 4, 8, -1, 0, "u8 x2, u16, u8 x4", nullptr},  // 4
    {"olt_sys_mirr_ptn_set", ChipApiKind::Set, 4, 8, -1, 0, "as id 4", nullptr},  // 5
    {"olt_sys_mirr_get", ChipApiKind::Get, 4, 24, -1, 0, "u16, 2 x {u16, u8 x4}, u16, u8 x2, u16, u8 x4", nullptr},  // 6
    {"olt_sys_mirr_set", ChipApiKind::Set, 8, 24, -1, 0, "as id 6", nullptr},  // 7
    {"olt_sys_lag_get", ChipApiKind::Get, 0, 8, -1, 0, "u8 x8", nullptr},  // 8
    {"olt_sys_lag_set", ChipApiKind::Set, 0, 8, -1, 0, "as id 8", nullptr},  // 9
    {"olt_sys_redirect_get", ChipApiKind::Get, 4, 2, -1, 0, "u16", nullptr},  // 10
    {"olt_sys_redirect_set", ChipApiKind::Set, 4, 2, -1, 0, "as id 10", nullptr},  // 11
    {"olt_mpcp_cfg_set", ChipApiKind::Set, 8, 32, -1, 0, "u8 x2, u16 x4, u8 x2, u16 x2, u8 x8, u16, u8 x4, u16", nullptr},  // 12
    {"olt_mpcp_cfg_get", ChipApiKind::Get, 4, 32, -1, 0, "as id 12", nullptr},  // 13
    {"olt_mpcp_dereg_mac_set", ChipApiKind::Set, 8, 6, -1, 0, "u8 x6", nullptr},  // 14
    {"olt_mpcp_dereg_llid_set", ChipApiKind::Set, 12, 0, -1, 0, "", nullptr},  // 15
    {"olt_app_cfg_get", ChipApiKind::Get, 0, 4, -1, 0, "u8 x4", nullptr},  // 16
    {"olt_app_cfg_set", ChipApiKind::Set, 4, 4, -1, 0, "as id 16", nullptr},  // 17
    {"olt_app_oam_loop_set", ChipApiKind::Set, 12, 0, -1, 0, "", nullptr},  // 18
    {"olt_app_oam_send", ChipApiKind::Set, 12, 0, 2, 1, "u8 xn", nullptr},  // 19
    {"olt_te_cfg_get", ChipApiKind::Get, 0, 40, -1, 0, "u8 x10, u16 x3, u8 x4, u16, u8 x14, u16 x2", nullptr},  // 20
    {"olt_te_cfg_set", ChipApiKind::Set, 4, 40, -1, 0, "as id 20", nullptr},  // 21
    {"olt_te_wred_drop_get", ChipApiKind::Get, 4, 128, -1, 0, "u8 x128", nullptr},  // 22
    {"olt_te_wred_drop_set", ChipApiKind::Set, 4, 128, -1, 0, "as id 22", nullptr},  // 23
    {"olt_te_port_rate_get", ChipApiKind::Get, 4, 168, -1, 0, "21 x RateRecord", nullptr},  // 24
    {"olt_te_port_rate_set", ChipApiKind::Set, 8, 168, -1, 0, "21 x RateRecord", nullptr},  // 25
    {"olt_te_to_cpu_rate_get", ChipApiKind::Get, 8, 8, -1, 0, "RateRecord", nullptr},  // 26
    {"olt_te_to_cpu_rate_set", ChipApiKind::Set, 8, 8, -1, 0, "RateRecord", nullptr},  // 27
    {"olt_te_mirr_rate_get", ChipApiKind::Get, 0, 40, -1, 0, "5 x RateRecord", nullptr},  // 28
    {"olt_te_mirr_rate_set", ChipApiKind::Set, 4, 40, -1, 0, "5 x RateRecord", nullptr},  // 29
    {"olt_te_grp_police_get", ChipApiKind::Get, 4, 8, -1, 0, "RateRecord", nullptr},  // 30
    {"olt_te_grp_police_set", ChipApiKind::Set, 4, 8, -1, 0, "RateRecord", nullptr},  // 31
    {"olt_te_isp_trtcm_get", ChipApiKind::Get, 4, 16, -1, 0, "2 x RateRecord", nullptr},  // 32
    {"olt_te_isp_trtcm_set", ChipApiKind::Set, 4, 16, -1, 0, "2 x RateRecord", nullptr},  // 33
    {"olt_te_flow_trtcm_get", ChipApiKind::Get, 4, 16, -1, 0, "2 x RateRecord", nullptr},  // 34
    {"olt_te_flow_trtcm_set", ChipApiKind::Set, 4, 16, -1, 0, "2 x RateRecord", nullptr},  // 35
    {"olt_te_port_spec_get", ChipApiKind::Get, 4, 64, -1, 0, "u8 x64", nullptr},  // 36
    {"olt_te_port_spec_set", ChipApiKind::Set, 8, 64, -1, 0, "as id 36", nullptr},  // 37
    {"olt_llid_stats_get", ChipApiKind::Get, 8, 80, -1, 0, "2 x {u64, u32 x6}, u32 x2, u8 x8", nullptr},  // 38
    {"olt_llid_ingress_behavior_get", ChipApiKind::Get, 8, 24, -1, 0, "u8 x10, 3 x {u16, u8 x2}, u16", nullptr},  // 39
    {"olt_llid_ingress_behavior_set", ChipApiKind::Set, 12, 24, -1, 0, "as id 39", nullptr},  // 40
    {"olt_vlan_fib_get", ChipApiKind::Get, 8, 24, -1, 0, "u16 x2, u8 x6, u16, u8 x8, u16, u8 x2", nullptr},  // 41
    {"olt_vlan_fib_set", ChipApiKind::Set, 12, 24, -1, 0, "as id 41", nullptr},  // 42
    {"olt_vlan_isp_get", ChipApiKind::Get, 4, 12, -1, 0, "u16, u8 x10", nullptr},  // 43
    {"olt_vlan_isp_set", ChipApiKind::Set, 8, 12, -1, 0, "as id 43", nullptr},  // 44
    {"olt_vlan_nni_table_get", ChipApiKind::Get, 8, 26, -1, 0, "u8 x4, u16, u8 x8, u16 x2, u8 x8", nullptr},  // 45
    {"olt_vlan_nni_table_set", ChipApiKind::Set, 12, 26, -1, 0, "as id 45", nullptr},  // 46
    {"olt_vlan_port_bmp_get", ChipApiKind::Get, 4, 4, -1, 0, "u32", nullptr},  // 47
    {"olt_vlan_port_bmp_set", ChipApiKind::Set, 4, 4, -1, 0, "as id 47", nullptr},  // 48
    {"olt_vlan_qinq_nni_svid_get", ChipApiKind::Get, 4, 2, -1, 0, "u16", nullptr},  // 49
    {"olt_vlan_qinq_nni_svid_set", ChipApiKind::Set, 4, 2, -1, 0, "as id 49", nullptr},  // 50
    {"olt_vlan_qinq_dn_get", ChipApiKind::Get, 8, 4, -1, 0, "u32", nullptr},  // 51
    {"olt_vlan_qinq_dn_set", ChipApiKind::Set, 8, 4, -1, 0, "as id 51", nullptr},  // 52
    {"olt_vlan_qinq_dn_range_get", ChipApiKind::Get, 4, 8, -1, 0, "u16 x4", nullptr},  // 53
    {"olt_vlan_qinq_dn_range_set", ChipApiKind::Set, 4, 8, -1, 0, "as id 53", nullptr},  // 54
    {"olt_vlan_qinq_up_get", ChipApiKind::Get, 8, 36, -1, 0, "9 x {u8 x2, u16}", nullptr},  // 55
    {"olt_vlan_qinq_up_set", ChipApiKind::Set, 12, 36, -1, 0, "as id 55", nullptr},  // 56
    {"olt_vlan_pon_sd_table_get", ChipApiKind::Get, 4, 28, -1, 0, "u16, u8 x4, u16, u8 x8, u16 x2, u8 x8", nullptr},  // 57
    {"olt_vlan_pon_sd_table_set", ChipApiKind::Set, 8, 28, -1, 0, "as id 57", nullptr},  // 58
    {"olt_vlan_pon_md_table_get", ChipApiKind::Get, 12, 34, -1, 0, "u8 x4, u16 x2, u8 x4, u16, u8 x8, u16 x2, u8 x8", nullptr},  // 59
    {"olt_vlan_pon_md_table_set", ChipApiKind::Set, 16, 34, -1, 0, "as id 59", nullptr},  // 60
    {"olt_vlan_cfg_get", ChipApiKind::Get, 0, 48, -1, 0, "u8 x4, u16 x7, u8 x20, u16 x2, u8 x6", nullptr},  // 61
    {"olt_vlan_cfg_set", ChipApiKind::Set, 4, 48, -1, 0, "as id 61", nullptr},  // 62
    {"olt_port_pon_stats_get", ChipApiKind::Get, 4, 160, -1, 0, "u32 x6, u64, u32 x15, u8 x4, u64, u32 x13, u8 x4", nullptr},  // 63
    {"olt_port_ingress_behavior_get", ChipApiKind::Get, 4, 54, -1, 0, "u8 x52, u16", nullptr},  // 64
    {"olt_port_ingress_behavior_set", ChipApiKind::Set, 8, 54, -1, 0, "as id 64", nullptr},  // 65
    {"olt_port_egress_behavior_get", ChipApiKind::Get, 4, 8, -1, 0, "u8 x8", nullptr},  // 66
    {"olt_port_egress_behavior_set", ChipApiKind::Set, 8, 8, -1, 0, "as id 66", nullptr},  // 67
    {"olt_port_pon_mac_get", ChipApiKind::Get, 4, 36, -1, 0, "u16 x2, u8 x20, u16 x2, u8 x8", nullptr},  // 68
    {"olt_port_pon_mac_set", ChipApiKind::Set, 8, 36, -1, 0, "as id 68", nullptr},  // 69
    {"olt_port_pon_phy_get", ChipApiKind::Get, 4, 12, -1, 0, "u8 x12", nullptr},  // 70
    {"olt_port_pon_phy_set", ChipApiKind::Set, 8, 12, -1, 0, "as id 70", nullptr},  // 71
    {"olt_port_ge_mac_get", ChipApiKind::Get, 4, 22, -1, 0, "u16, u8 x12, u16 x2, u8 x4", nullptr},  // 72
    {"olt_port_ge_mac_set", ChipApiKind::Set, 8, 22, -1, 0, "as id 72", nullptr},  // 73
    {"olt_port_ge_phy_get", ChipApiKind::Get, 4, 20, -1, 0, "u8 x8, u32 x3", nullptr},  // 74
    {"olt_port_ge_phy_set", ChipApiKind::Set, 8, 20, -1, 0, "as id 74", nullptr},  // 75
    {"olt_port_ge_stats_get", ChipApiKind::Get, 4, 160, -1, 0, "u32 x33, u8 x4, u64 x3", nullptr},  // 76
    {"olt_port_xaui_mac_get", ChipApiKind::Get, 4, 28, -1, 0, "u16, u8 x14, u16 x2, u8 x2, u16, u8 x4", nullptr},  // 77
    {"olt_port_xaui_mac_set", ChipApiKind::Set, 8, 28, -1, 0, "as id 77", nullptr},  // 78
    {"olt_port_xaui_stats_get", ChipApiKind::Get, 4, 328, -1, 0, "u64 x41", nullptr},  // 79
    {"olt_port_pon_laser_get", ChipApiKind::Get, 4, 4, -1, 0, "u8 x4", nullptr},  // 80
    {"olt_port_pon_laser_set", ChipApiKind::Set, 8, 4, -1, 0, "as id 80", nullptr},  // 81
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u8 x4, u16, u8 x6, u16 x4", nullptr},  // 82
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 82", nullptr},  // 83
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u8 x10, u16, u8 x2, u16, u8 x4, u32 x2", nullptr},  // 84
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 84", nullptr},  // 85
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u8 x2, u16 x3", nullptr},  // 86
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 86", nullptr},  // 87
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "4 x {u8 x4, u16}", nullptr},  // 88
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 88", nullptr},  // 89
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 90
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 91
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 92
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 93
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x8", nullptr},  // 94
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x8", nullptr},  // 95
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x8", nullptr},  // 96
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x8", nullptr},  // 97
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 98
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u32, u16 x2, u8 x2, u16, u32 x128, u16 x128", nullptr},  // 99
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u32, u16 x2, u8 x2, u16, u32 x128, u16 x128", nullptr},  // 100
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x10, u8 x2, u16 x577", nullptr},  // 101
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x10, u8 x2, u16 x577", nullptr},  // 102
    {"olt_qos_cfg_get", ChipApiKind::Get, 0, 3, -1, 0, "u8 x3", nullptr},  // 103
    {"olt_qos_cfg_set", ChipApiKind::Set, 4, 3, -1, 0, "as id 103", nullptr},  // 104
    {"olt_qos_8021p_get", ChipApiKind::Get, 12, 0, 2, 4, "u8 x4n", nullptr},  // 105
    {"olt_qos_8021p_set", ChipApiKind::Set, 12, 0, 2, 4, "u8 x4n", nullptr},  // 106
    {"olt_qos_8021p_te_remark_get", ChipApiKind::Get, 8, 0, 1, 4, "u8 x4n", nullptr},  // 107
    {"olt_qos_8021p_te_remark_set", ChipApiKind::Set, 8, 0, 1, 4, "u8 x4n", nullptr},  // 108
    {"olt_qos_dscp_get", ChipApiKind::Get, 12, 0, 2, 8, "u8 x8n", nullptr},  // 109
    {"olt_qos_dscp_set", ChipApiKind::Set, 12, 0, 2, 8, "u8 x8n", nullptr},  // 110
    {"olt_qos_dscp_te_remark_get", ChipApiKind::Get, 8, 0, 1, 4, "u8 x4n", nullptr},  // 111
    {"olt_qos_dscp_te_remark_set", ChipApiKind::Set, 8, 0, 1, 4, "u8 x4n", nullptr},  // 112
    {"olt_qos_tc_get", ChipApiKind::Get, 12, 0, 2, 8, "u8 x8n", nullptr},  // 113
    {"olt_qos_tc_set", ChipApiKind::Set, 12, 0, 2, 8, "u8 x8n", nullptr},  // 114
    {"olt_qos_tc_te_remark_get", ChipApiKind::Get, 8, 0, 1, 4, "u8 x4n", nullptr},  // 115
    {"olt_qos_tc_te_remark_set", ChipApiKind::Set, 8, 0, 1, 4, "u8 x4n", nullptr},  // 116
    {"olt_qos_te_remark_enable_get", ChipApiKind::Get, 4, 1, -1, 0, "u8", nullptr},  // 117
    {"olt_qos_te_remark_enable_set", ChipApiKind::Set, 4, 1, -1, 0, "as id 117", nullptr},  // 118
    {"olt_qos_cos_remap_get", ChipApiKind::Get, 8, 0, 1, 4, "u8 x4n", nullptr},  // 119
    {"olt_qos_cos_remap_set", ChipApiKind::Set, 8, 0, 1, 4, "u8 x4n", nullptr},  // 120
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 121
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 121", nullptr},  // 122
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u32 x10", nullptr},  // 123
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 123", nullptr},  // 124
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u32", nullptr},  // 125
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 125", nullptr},  // 126
    {"olt_l2_fdb_cfg_get", ChipApiKind::Get, 0, 44, -1, 0, "u8 x16, u32 x5, u16, u8 x4, u16", nullptr},  // 127
    {"olt_l2_fdb_cfg_set", ChipApiKind::Set, 4, 44, -1, 0, "as id 127", nullptr},  // 128
    {"olt_l2_fdb_port_limit_get", ChipApiKind::Get, 4, 4, -1, 0, "u32", nullptr},  // 129
    {"olt_l2_fdb_port_limit_set", ChipApiKind::Set, 4, 4, -1, 0, "as id 129", nullptr},  // 130
    {"olt_l2_fdb_port_counter_get", ChipApiKind::Get, 4, 4, -1, 0, "u32", nullptr},  // 131
    {"olt_l2_fdb_port_counter_set", ChipApiKind::Set, 4, 4, -1, 0, "as id 131", nullptr},  // 132
    {"olt_l2_fdb_sub_limit_get", ChipApiKind::Get, 4, 4, -1, 0, "u32", nullptr},  // 133
    {"olt_l2_fdb_sub_limit_set", ChipApiKind::Set, 4, 4, -1, 0, "as id 133", nullptr},  // 134
    {"olt_l2_fdb_sub_counter_get", ChipApiKind::Get, 4, 4, -1, 0, "u32", nullptr},  // 135
    {"olt_l2_fdb_sub_counter_set", ChipApiKind::Set, 4, 4, -1, 0, "as id 135", nullptr},  // 136
    {"olt_l2_fdb_flush_set", ChipApiKind::Set, 4, 22, -1, 0, "u8 x6, u16 x6, u8 x4", nullptr},  // 137
    {"olt_l2_fdb_table_get", ChipApiKind::Get, 4, 26, -1, 0, "u16, FdbEntry", nullptr},  // 138
    {"olt_l2_fdb_adv_get", ChipApiKind::Get, 10, 24, -1, 0, "FdbEntry", "u32, u8 x6"},  // 139
    {"olt_l2_fdb_entry_get", ChipApiKind::Get, 24, 24, -1, 0, "FdbEntry", "FdbEntry"},  // 140
    {"olt_l2_fdb_entry_add", ChipApiKind::Set, 0, 24, -1, 0, "FdbEntry", nullptr},  // 141
    {"olt_l2_fdb_entry_del", ChipApiKind::Set, 0, 24, -1, 0, "FdbEntry", nullptr},  // 142
    {"olt_pkt_cfg_get", ChipApiKind::Get, 0, 130, -1, 0, "u8 x12, u16 x2, u8 x24, u16, u8 x12, u16 x3, u8 x10, u16, u8 x16, 2 x {u16, u8 x2, u16}, u8 x18, u16 x6", nullptr},  // 143
    {"olt_pkt_cfg_set", ChipApiKind::Set, 4, 130, -1, 0, "as id 143", nullptr},  // 144
    {"olt_auth_whitelist_mode_get", ChipApiKind::Get, 4, 1, -1, 0, "u8", nullptr},  // 145
    {"olt_auth_whitelist_mode_set", ChipApiKind::Set, 4, 1, -1, 0, "as id 145", nullptr},  // 146
    {"olt_auth_whitelist_add", ChipApiKind::Set, 4, 6, -1, 0, "u8 x6", nullptr},  // 147
    {"olt_auth_whitelist_del", ChipApiKind::Set, 4, 6, -1, 0, "u8 x6", nullptr},  // 148
    {"olt_auth_blacklist_add", ChipApiKind::Set, 4, 6, -1, 0, "u8 x6", nullptr},  // 149
    {"olt_auth_blacklist_del", ChipApiKind::Set, 4, 6, -1, 0, "u8 x6", nullptr},  // 150
    {"olt_auth_flush_set", ChipApiKind::Set, 8, 0, -1, 0, "", nullptr},  // 151
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 152
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x6", nullptr},  // 153
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 153", nullptr},  // 154
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x3, u8 x2, u32 x12", nullptr},  // 155
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u8 x6, u16 x2, u8 x2, u16 x41", nullptr},  // 156
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 156", nullptr},  // 157
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 158
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 158", nullptr},  // 159
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x4, u32 x6", nullptr},  // 160
    {"olt_sched_cfg_get", ChipApiKind::Get, 0, 20, -1, 0, "u8 x20", nullptr},  // 161
    {"olt_sched_cfg_set", ChipApiKind::Set, 4, 20, -1, 0, "as id 161", nullptr},  // 162
    {"olt_sched_port_stats_get", ChipApiKind::Get, 4, 40, -1, 0, "u8 x16, u32 x6", nullptr},  // 163
    {"olt_sched_port_cfg_get", ChipApiKind::Get, 4, 32, -1, 0, "u8 x4, u16 x2, u8 x8, 2 x RateRecord", nullptr},  // 164
    {"olt_sched_port_cfg_set", ChipApiKind::Set, 8, 32, -1, 0, "u8 x4, u16 x2, u8 x8, 2 x RateRecord", nullptr},  // 165
    {"olt_sched_onu_cfg_get", ChipApiKind::Get, 8, 656, -1, 0, "u8 x4, RateRecord, u8 x2, u16, 32 x {SchedSubCfg, u8 x8}", nullptr},  // 166
    {"olt_sched_onu_cfg_set", ChipApiKind::Set, 8, 656, -1, 0, "u8 x4, RateRecord, u8 x2, u16, 32 x {SchedSubCfg, u8 x8}", nullptr},  // 167
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u8 x8, u32", nullptr},  // 168
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 168", nullptr},  // 169
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 170
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 171
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 172
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u8 x6, u16", nullptr},  // 173
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 173", nullptr},  // 174
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 175
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u32 x4", nullptr},  // 176
    {"olt_cls_cfg_get", ChipApiKind::Get, 0, 64, -1, 0, "u16 x31, u8 x2", nullptr},  // 177
    {"olt_cls_cfg_set", ChipApiKind::Set, 4, 64, -1, 0, "as id 177", nullptr},  // 178
    {"olt_cls_s_rule_get", ChipApiKind::Get, 12, 260, -1, 0, "ClsRule", nullptr},  // 179
    {"olt_cls_s_rule_set", ChipApiKind::Set, 16, 260, -1, 0, "ClsRule", nullptr},  // 180
    {"olt_cls_g_rule_get", ChipApiKind::Get, 4, 260, -1, 0, "ClsRule", nullptr},  // 181
    {"olt_cls_g_rule_set", ChipApiKind::Set, 8, 260, -1, 0, "ClsRule", nullptr},  // 182
    {"olt_crypto_llid_enable_get", ChipApiKind::Get, 8, 2, -1, 0, "u8 x2", nullptr},  // 183
    {"olt_crypto_llid_enable_set", ChipApiKind::Set, 12, 0, -1, 0, "", nullptr},  // 184
    {"olt_crypto_pon_dbg_get", ChipApiKind::Get, 4, 4, -1, 0, "u32", nullptr},  // 185
    {"olt_crypto_pon_cfg_get", ChipApiKind::Get, 4, 12, -1, 0, "u8 x4, u32 x2", nullptr},  // 186
    {"olt_crypto_pon_cfg_set", ChipApiKind::Set, 8, 12, -1, 0, "as id 186", nullptr},  // 187
    {"olt_p2p_cfg_get", ChipApiKind::Get, 0, 10, -1, 0, "u8 x10", nullptr},  // 188
    {"olt_p2p_cfg_set", ChipApiKind::Set, 4, 10, -1, 0, "as id 188", nullptr},  // 189
    {"olt_p2p_entry_get", ChipApiKind::Get, 8, 12, -1, 0, "u8 x10, u16", nullptr},  // 190
    {"olt_p2p_entry_set", ChipApiKind::Set, 12, 12, -1, 0, "as id 190", nullptr},  // 191
    {"olt_om_opm_trigger_set", ChipApiKind::Set, 4, 24, -1, 0, "u16, u8 x2, u16 x2, u8 x4, u32, u16 x2, u8 x4", nullptr},  // 192
    {"olt_om_opm_cancel_set", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 193
    {"olt_om_opm_status_get", ChipApiKind::Get, 4, 56, -1, 0, "u16 x18, u32 x5", nullptr},  // 194
    {"olt_om_lol_mode_set", ChipApiKind::Set, 12, 8, -1, 0, "u16, u8 x2, u16 x2", nullptr},  // 195
    {"olt_om_lao_mode_set", ChipApiKind::Set, 4, 16, -1, 0, "u32, u8 x2, u16, u8 x8", nullptr},  // 196
    {"olt_dba_upstream_sla_cfg_get", ChipApiKind::Get, 8, 16, -1, 0, "u32 x3, u16 x2", nullptr},  // 197
    {"olt_dba_upstream_sla_cfg_set", ChipApiKind::Set, 8, 16, -1, 0, "as id 197", nullptr},  // 198
    {"olt_sub_cfg_get", ChipApiKind::Get, 0, 12, -1, 0, "u8 x2, u16 x5", nullptr},  // 199
    {"olt_sub_cfg_set", ChipApiKind::Set, 4, 12, -1, 0, "as id 199", nullptr},  // 200
    {"olt_sub_ingress_behavior_get", ChipApiKind::Get, 4, 52, -1, 0, "u8 x2, u16, u8 x10, u16, u8 x22, u16, u8 x10, u16", nullptr},  // 201
    {"olt_sub_ingress_behavior_set", ChipApiKind::Set, 8, 52, -1, 0, "as id 201", nullptr},  // 202
    {"olt_sub_egress_behavior_get", ChipApiKind::Get, 4, 10, -1, 0, "u16, u8 x2, u16, u8 x4", nullptr},  // 203
    {"olt_sub_egress_behavior_set", ChipApiKind::Set, 8, 10, -1, 0, "as id 203", nullptr},  // 204
    {"olt_sub_pon_def_get", ChipApiKind::Get, 4, 2, -1, 0, "u16", nullptr},  // 205
    {"olt_sub_pon_def_set", ChipApiKind::Set, 4, 2, -1, 0, "as id 205", nullptr},  // 206
    {"olt_sub_up_rule_get", ChipApiKind::Get, 4, 24, -1, 0, "SubUpRule", nullptr},  // 207
    {"olt_sub_up_rule_set", ChipApiKind::Set, 4, 24, -1, 0, "SubUpRule", nullptr},  // 208
    {"olt_sub_dn_rule_zone_get", ChipApiKind::Get, 4, 2, -1, 0, "u8 x2", nullptr},  // 209
    {"olt_sub_dn_rule_zone_set", ChipApiKind::Set, 4, 2, -1, 0, "as id 209", nullptr},  // 210
    {"olt_sub_dn_rule_add", ChipApiKind::Set, 4, 28, -1, 0, "SubDnRule", nullptr},  // 211
    {"olt_sub_dn_rule_del", ChipApiKind::Set, 4, 28, -1, 0, "SubDnRule", nullptr},  // 212
    {"olt_sub_dn_rule_get", ChipApiKind::Get, 116, 28, -1, 0, "SubDnRule", "u32, SubDnRule, u8 x84"},  // 213
    {"olt_sub_dn_rule_get_next", ChipApiKind::Get, 32, 28, -1, 0, "SubDnRule", "u32, SubDnRule"},  // 214
    {"olt_sub_vlan_rule_get", ChipApiKind::Get, 48, 12, -1, 0, "SubVlanRule", "SubVlanRule, u8 x36"},  // 215
    {"olt_sub_vlan_rule_add", ChipApiKind::Set, 0, 12, -1, 0, "SubVlanRule", nullptr},  // 216
    {"olt_sub_vlan_rule_del", ChipApiKind::Set, 0, 12, -1, 0, "SubVlanRule", nullptr},  // 217
    {"olt_sub_vlan_rule_get_next", ChipApiKind::Get, 12, 12, -1, 0, "SubVlanRule", "SubVlanRule"},  // 218
    {"olt_sub_rule_clr", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 219
    {"olt_port_xaui_phy_get", ChipApiKind::Get, 4, 12, -1, 0, "u8 x12", nullptr},  // 220
    {"olt_port_xaui_phy_set", ChipApiKind::Set, 8, 12, -1, 0, "as id 220", nullptr},  // 221
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u16 x2", nullptr},  // 222
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "as id 222", nullptr},  // 223
    {"olt_mgmt_pers_get", ChipApiKind::Get, 0, 32, -1, 0, "u32, u8 x8, u32 x4, u8 x4", nullptr},  // 224
    {"olt_mgmt_sys_reset", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 225
    {"olt_mgmt_gpio_cfg_get", ChipApiKind::Get, 0, 32, -1, 0, "u8 x32", nullptr},  // 226
    {"olt_mgmt_gpio_cfg_set", ChipApiKind::Set, 4, 32, -1, 0, "as id 226", nullptr},  // 227
    {"olt_mgmt_gpio_data_get", ChipApiKind::Get, 0, 4, -1, 0, "u8 x4", nullptr},  // 228
    {"olt_mgmt_gpio_data_set", ChipApiKind::Set, 8, 0, -1, 0, "", nullptr},  // 229
    {"olt_mgmt_gpio_int_get", ChipApiKind::Get, 0, 4, -1, 0, "u8 x4", nullptr},  // 230
    {"olt_mgmt_gpio_int_set", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 231
    {"olt_mgmt_mem32_get", ChipApiKind::Get, 8, 1024, -1, 0, "u32 x256", nullptr},  // 232
    {"olt_mgmt_mem32_set", ChipApiKind::Set, 8, 1024, -1, 0, "as id 232", nullptr},  // 233
    {"olt_dba_cfg_get", ChipApiKind::Get, 4, 12, -1, 0, "u8 x4, u32 x2", nullptr},  // 234
    {"olt_dba_cfg_set", ChipApiKind::Set, 4, 12, -1, 0, "as id 234", nullptr},  // 235
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", ""},  // 236
    {"olt_te_wred_stats_get", ChipApiKind::Get, 8, 0, 1, 2, "u16 xn", nullptr},  // 237
    {"olt_te_port_stats_get", ChipApiKind::Get, 4, 336, -1, 0, "21 x PoliceStats", nullptr},  // 238
    {"olt_te_to_cpu_stats_get", ChipApiKind::Get, 8, 16, -1, 0, "u64 x2", nullptr},  // 239
    {"olt_te_grp_stats_get", ChipApiKind::Get, 4, 16, -1, 0, "u64 x2", nullptr},  // 240
    {"olt_te_isp_stats_get", ChipApiKind::Get, 4, 32, -1, 0, "u64 x3, u32 x2", nullptr},  // 241
    {"olt_te_flow_stats_get", ChipApiKind::Get, 4, 32, -1, 0, "u64 x3, u32 x2", nullptr},  // 242
    {"olt_app_oam_info_get", ChipApiKind::Get, 8, 44, -1, 0, "u8 x38, u16, u8 x4", nullptr},  // 243
    {"olt_app_oam_stats_get", ChipApiKind::Get, 8, 136, -1, 0, "u64 x17", nullptr},  // 244
    {"olt_app_oam_stats_clear", ChipApiKind::Set, 12, 0, -1, 0, "", nullptr},  // 245
    {"olt_l2_fdb_srch_get", ChipApiKind::Get, 0, 24, -1, 0, "u8 x4, u16 x8, u8 x4", nullptr},  // 246
    {"olt_l2_fdb_srch_set", ChipApiKind::Set, 0, 24, -1, 0, "as id 246", nullptr},  // 247
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 248
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 249
    {"olt_mgmt_cfg_u32_get", ChipApiKind::Get, 8, 4, -1, 0, "u32", nullptr},  // 250
    {"olt_mgmt_cfg_raw_get", ChipApiKind::Get, 16, 6, 2, 1, "u32, u16, u8 xn", nullptr},  // 251
    {"olt_mgmt_i2c_read", ChipApiKind::Get, 16, 0, 3, 1, "u8 xn", nullptr},  // 252
    {"olt_mgmt_i2c_write", ChipApiKind::Set, 16, 0, 3, 1, "u8 xn", nullptr},  // 253
    {"olt_app_oam_info_set", ChipApiKind::Set, 8, 44, -1, 0, "u8 x38, u16, u8 x4", nullptr},  // 254
    {"olt_app_ptp_gps_cfg_get", ChipApiKind::Get, 0, 4, -1, 0, "u8 x4", nullptr},  // 255
    {"olt_app_ptp_gps_cfg_set", ChipApiKind::Set, 0, 4, -1, 0, "as id 255", nullptr},  // 256
    {"olt_l2_fdb_srch_entry_get", ChipApiKind::Get, 8, 4, 1, 24, "u16, u16, m x FdbEntry", nullptr},  // 257
    {"olt_llid_ingress_behavior_mset", ChipApiKind::Set, 20, 24, -1, 0, "u8 x10, 3 x {u16, u8 x2}, u16", nullptr},  // 258
    {"olt_cls_s_rule_mset", ChipApiKind::Set, 20, 260, -1, 0, "ClsRule", nullptr},  // 259
    {"olt_sub_egress_behavior_mset", ChipApiKind::Set, 16, 10, -1, 0, "u16, u8 x2, u16, u8 x4", nullptr},  // 260
    {"olt_sub_ingress_behavior_mset", ChipApiKind::Set, 16, 52, -1, 0, "u8 x2, u16, u8 x10, u16, u8 x22, u16, u8 x10, u16", nullptr},  // 261
    {"olt_evt_cfg_get", ChipApiKind::Get, 0, 36, -1, 0, "u16 x16, u8 x4", nullptr},  // 262
    {"olt_evt_cfg_set", ChipApiKind::Set, 4, 36, -1, 0, "as id 262", nullptr},  // 263
    {"olt_mgmt_mdio_data_get", ChipApiKind::Get, 8, 2, -1, 0, "u16", nullptr},  // 264
    {"olt_mgmt_mdio_data_set", ChipApiKind::Set, 8, 2, -1, 0, "as id 264", nullptr},  // 265
    {"olt_om_opm_trigger_get", ChipApiKind::Get, 4, 24, -1, 0, "u16, u8 x2, u16 x2, u8 x4, u32, u16 x2, u8 x4", nullptr},  // 266
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u32, u8 x2, u16, u8 x8", nullptr},  // 267 (laser-always-on mode get; no operation)
    {"olt_om_lol_mode_get", ChipApiKind::Get, 12, 8, -1, 0, "u16, u8 x2, u16 x2", nullptr},  // 268
    {"olt_mgmt_sys_disable", ChipApiKind::Set, 0, 0, -1, 0, "", nullptr},  // 269
    {"olt_mgmt_sys_enable", ChipApiKind::Set, 0, 0, -1, 0, "", nullptr},  // 270
    {"olt_app_oam_pon_giveup", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 271
    {"olt_app_oam_llid_giveup", ChipApiKind::Set, 4, 16, -1, 0, "u32 x4", nullptr},  // 272
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "", nullptr},  // 273
    {"olt_app_oam_pon_activate", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 274
    {"olt_sys_log_get", ChipApiKind::Get, 4, 0, -1, 0, "", nullptr},  // 275
    {"olt_crypto_llid_key_get", ChipApiKind::Get, 12, 16, -1, 0, "u8 x16", nullptr},  // 276
    {"olt_crypto_llid_key_set", ChipApiKind::Set, 12, 16, -1, 0, "as id 276", nullptr},  // 277
    {"olt_crypto_llid_sw_enable_get", ChipApiKind::Get, 8, 4, -1, 0, "u32", nullptr},  // 278
    {"olt_crypto_llid_sw_enable_set", ChipApiKind::Set, 8, 4, -1, 0, "as id 278", nullptr},  // 279
    {"olt_app_crypto_cfg_get", ChipApiKind::Get, 4, 4, -1, 0, "u8 x2, u16", nullptr},  // 280
    {"olt_app_crypto_cfg_set", ChipApiKind::Set, 4, 4, -1, 0, "as id 280", nullptr},  // 281
    {"olt_app_crypto_llid_enable_get", ChipApiKind::Get, 8, 4, -1, 0, "u32", nullptr},  // 282
    {"olt_app_crypto_llid_enable_set", ChipApiKind::Set, 8, 4, -1, 0, "as id 282", nullptr},  // 283
    {"olt_crypto_llid_key_active_id_get", ChipApiKind::Get, 8, 1, -1, 0, "u8", nullptr},  // 284
    {"olt_app_ptp_8021as_trigger_set", ChipApiKind::Set, 0, 28, -1, 0, "u16 x2, u32 x2, u16 x6, u32", nullptr},  // 285
    {"olt_app_ptp_pon_cfg_get", ChipApiKind::Get, 4, 48, -1, 0, "u32 x4, u8 x8, u16 x2, u8 x4, f64, u64", nullptr},  // 286
    {"olt_app_ptp_pon_cfg_set", ChipApiKind::Set, 8, 48, -1, 0, "u32 x4, u8 x8, u16 x2, u8 x4, f64, u64", nullptr},  // 287
    {"olt_mpcp_mac_llid_get", ChipApiKind::Get, 8, 6, -1, 0, "u8 x6", nullptr},  // 288
    {"olt_mpcp_mac_llid_set", ChipApiKind::Set, 8, 6, -1, 0, "as id 288", nullptr},  // 289
    {"olt_mpcp_mac_llid_pon_get", ChipApiKind::Get, 4, 768, -1, 0, "u8 x768", nullptr},  // 290
    {"olt_mpcp_mac_llid_flush_set", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 291
    {"olt_mgmt_frame_ddr_test", ChipApiKind::Get, 8, 0, -1, 0, "", nullptr},  // 292
    {"olt_mgmt_syslog_enable", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 293
    {"olt_mgmt_flash_test", ChipApiKind::Set, 0, 0, -1, 0, "", nullptr},  // 294
    {"olt_sys_clock_reset", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 295
    {"olt_sys_clock_get", ChipApiKind::Get, 0, 4, -1, 0, "u32", nullptr},  // 296
    {"olt_mgmt_ddr_training_cfg_get", ChipApiKind::Get, 0, 8, -1, 0, "u16, u8 x4, u16", nullptr},  // 297
    {"olt_mgmt_frame_ddr_loopback_test", ChipApiKind::Set, 0, 0, -1, 0, "", nullptr},  // 298
    {nullptr, ChipApiKind::Open, -1, -1, -1, 0, "u32 x4", nullptr},  // 299
    {"olt_sys_ptp_gps_trigger_set", ChipApiKind::Set, 0, 0, -1, 0, "", nullptr},  // 300
    {"olt_sys_ptp_latch_get", ChipApiKind::Get, 0, 8, -1, 0, "u32 x2", nullptr, kXlatRecordOnAnswerOnly},  // 301
    {"olt_sys_ptp_adjust_set", ChipApiKind::Set, 0, 8, -1, 0, "u32 x2", nullptr},  // 302
    {"olt_sys_ctrl_get", ChipApiKind::Get, 0, 4, -1, 0, "u32", nullptr},  // 303
    {"olt_sys_ctrl_set", ChipApiKind::Set, 4, 0, -1, 0, "", nullptr},  // 304
    {"olt_vlan_nni_table_mset", ChipApiKind::Set, 16, 26, -1, 0, "u8 x4, u16, u8 x8, u16 x2, u8 x8", nullptr},  // 305
};

constexpr LayoutSubRecord kSubRecords[] = {
    {"RateRecord", 8, -1, {{{256, "u16, u16, u32"}, {-1, nullptr}}}},
    {"SchedSubCfg", 12, -1, {{{256, "u16, u8 x2, RateRecord"}, {-1, nullptr}}}},
    {"FdbEntry", 24, -1, {{{256, "u8 x8, u16, u8 x2, u16, u8 x8, u16"}, {-1, nullptr}}}},
    {"PoliceStats", 16, -1, {{{256, "u64, u64"}, {-1, nullptr}}}},
    {"ClsVlan", 12, -1, {{{256, "u8 x4, u32, u8 x2, u16"}, {-1, nullptr}}}},
    {"ClsFib", 28, -1, {{{256, "u8 x2, u16, u8 x12, u16, u8 x2, u16, u8 x6"}, {-1, nullptr}}}},
    {"SubVlanRule", 12, -1, {{{256, "u8 x2, u16, u16, u8 x2, u16, u16"}, {-1, nullptr}}}},
    // Byte 0 selects the form of the two address fields at 40 and 60.
    {"ClsKey", 100, 0,
     {{{1, "u8 x4, u32, u8 x20, u16, u16, u8 x8, 2 x {u16 x8, u8 x4}, u16 x4, u8 x4, u32, u32"},
       {256, "u8 x4, u32, u8 x20, u16, u16, u8 x8, 2 x {u32, u8 x16}, u16 x4, u8 x4, u32, u32"},
       {-1, nullptr}}}},
    // Byte 1 is the rule type.
    {"ClsRule", 260, 1,
     {{{0, "u8 x4, ClsKey, u8 x100, ClsFib, ClsFib"},
       {3, "u8 x4, ClsKey, u8 x100, ClsFib, ClsFib"},
       {1, "u8 x4, ClsKey, ClsKey, ClsFib, ClsFib"},
       {2, "u8 x4, 16 x ClsVlan, u8 x8, ClsFib, ClsFib"},
       {256, "u8 x204, ClsFib, ClsFib"}}}},
    // Byte 12 is the rule type; packed (u16 at 5 for type 1).
    {"SubUpRule", 24, 12,
     {{{0, "u16, u8 x10, u8 x8, u16, u16"},
       {1, "u8 x2, u16, u8, u16, u8, u32, u8 x8, u16, u16"},
       {2, "u8 x2, u16, u8 x2, u16, u8 x2, u16, u8 x8, u16, u16"},
       {3, "u16 x4, u8 x4, u8 x8, u16, u16"},
       {256, "u8 x12, u8 x8, u16, u16"}}}},
    // Byte 17 is the rule type.
    {"SubDnRule", 28, 17,
     {{{0, "u16 x3, u8 x6, u32, u8 x10, u16"},
       {1, "u16 x2, u8 x2, u16 x2, u8 x2, u32, u8 x10, u16"},
       {2, "u16 x2, u8 x4, u16 x2, u8 x2, u16, u8 x10, u16"},
       {3, "u16 x6, u8 x4, u8 x10, u16"},
       {256, "u8 x16, u8 x10, u16"}}}},
};

// "as id N": the record layout of row N.
constexpr const char* as_ref(std::string_view ref) {
    int id = 0;
    if (!ref.starts_with("id ") || !layout_detail::to_num(ref.substr(3), id) ||
        id >= int(CHIP_API_ID_COUNT))
        return nullptr;
    return kRows[id].record;
}

constexpr LayoutScope kScope{kSubRecords, &as_ref};

struct Compiled {
    LayoutSet set{kScope};
    std::array<RecordLayout, CHIP_API_ID_COUNT> record;
    std::array<RecordLayout, CHIP_API_ID_COUNT> key;
    Compiled() {
        for (std::size_t id = 0; id < CHIP_API_ID_COUNT; ++id) {
            record[id] = set.compile(kRows[id].record);
            if (kRows[id].key) key[id] = set.compile(kRows[id].key);
        }
    }
};

const Compiled& compiled() {
    static const Compiled c;
    return c;
}

inline void swap_word(std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) std::reverse(p, p + 4);
}

void xlat_request(ChipApiId id, void* buf, std::uint32_t key_len, std::uint32_t data_len) {
    if (!buf) return;
    auto* b = static_cast<std::uint8_t*>(buf);
    const auto& c = compiled();
    if (key_len) {
        if (!kRows[id].key)
            for (std::uint32_t i = 0; i + 4 <= key_len; i += 4) swap_word(b + i);
        else
            c.key[id].to_wire(b, key_len);
    }
    if (data_len == 0 || (kRows[id].flags & kXlatRecordOnAnswerOnly)) return;
    c.record[id].to_wire(b + key_len, data_len);
}

void xlat_response(ChipApiId id, void* rec, std::uint32_t, std::uint32_t data_len) {
    if (!rec || data_len == 0) return;
    compiled().record[id].to_host(static_cast<std::uint8_t*>(rec), data_len);
}

template <std::size_t I>
void hton_fn(void* b, std::uint32_t k, std::uint32_t d) { xlat_request(I, b, k, d); }
template <std::size_t I>
void ntoh_fn(void* b, std::uint32_t k, std::uint32_t d) { xlat_response(I, b, k, d); }

template <std::size_t I>
constexpr SdkXlatEntry make_entry() {
    const ChipApiRow& r = kRows[I];
    return {&hton_fn<I>, &ntoh_fn<I>, r.op, r.kind, r.key_len, r.data_len,
            r.count_word, r.count_unit, r.record, r.key, r.flags};
}

template <std::size_t... I>
constexpr std::array<SdkXlatEntry, CHIP_API_ID_COUNT + 1> make_table(std::index_sequence<I...>) {
    return {make_entry<I>()..., SdkXlatEntry{nullptr, nullptr, nullptr, ChipApiKind::Open,
                                             -1, -1, -1, 0, "", nullptr, 0}};
}

void* sub_conv(std::string_view name, void* p, bool to_wire) {
    if (!p) return p;
    if (const RecordLayout* l = compiled().set.sub_record(name)) {
        auto* b = static_cast<std::uint8_t*>(p);
        if (to_wire) l->to_wire(b, std::size_t(l->size()));
        else l->to_host(b, std::size_t(l->size()));
    }
    return p;
}

}  // namespace

const std::array<SdkXlatEntry, CHIP_API_ID_COUNT + 1> g_sdk_xlat_table =
    make_table(std::make_index_sequence<CHIP_API_ID_COUNT>{});

std::int64_t chip_api_data_len(ChipApiId id, std::span<const std::uint32_t> key_words) {
    if (id >= CHIP_API_ID_COUNT) return -1;
    const auto& r = kRows[id];
    if (r.data_len < 0) return -1;
    if (r.count_word < 0) return r.data_len;
    if (std::size_t(r.count_word) >= key_words.size()) return -1;
    return r.data_len + std::int64_t(r.count_unit) * key_words[std::size_t(r.count_word)];
}

std::int32_t sdk_xlat_layout_size(const char* layout) {
    return layout ? kScope.size_of(layout) : -1;
}

std::span<const SdkSubRecord> sdk_xlat_sub_records() { return kSubRecords; }

const LayoutSet& sdk_xlat_layouts() { return compiled().set; }

void* olt_cs_cls_key_hton(void* p) { return sub_conv("ClsKey", p, true); }
void* olt_cs_cls_key_ntoh(void* p) { return sub_conv("ClsKey", p, false); }
void* olt_cs_cls_vlan_hton(void* p) { return sub_conv("ClsVlan", p, true); }
void* olt_cs_cls_vlan_ntoh(void* p) { return sub_conv("ClsVlan", p, false); }
void* olt_cs_cls_fib_hton(void* p) { return sub_conv("ClsFib", p, true); }
void* olt_cs_cls_fib_ntoh(void* p) { return sub_conv("ClsFib", p, false); }
void* olt_cs_police_stats_hton(void* p) { return sub_conv("PoliceStats", p, true); }
void* olt_cs_police_stats_ntoh(void* p) { return sub_conv("PoliceStats", p, false); }
void* cs_sched_sub_cfg_hton(void* p) { return sub_conv("SchedSubCfg", p, true); }
void* cs_sched_sub_cfg_ntoh(void* p) { return sub_conv("SchedSubCfg", p, false); }

void olt_cs_f64_conv(void* p) { layout_f64_conv(p); }
