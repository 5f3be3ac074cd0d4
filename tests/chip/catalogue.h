// The operation catalogue as the chip API documents it, for checking the
// system's table and operations against: "id name g|s K<n>w|K<n>B D<len>",
// D either a number or a + b*n with n the counted key word.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// One parsed catalogue entry: the API id, the operation name, whether it sets, the key length in
// bytes, and the record length split into fixed bytes plus bytes per counted n.
struct CatRow {
    // Entries are checked by this id, not by their position, because the catalogue skips ranges of
    // ids, for example 82 to 102.
    int id;
    std::string name;
    // True only for kind s; every other kind letter, g included, reads as a get.
    bool set;
    // Always in bytes: K<n>w counts 4-byte words and K<n>B counts bytes, so K3w gives 12, K24B
    // gives 24 and K0w gives 0.
    int key_len;
    // The bytes present whatever n is: 36 for D36, 4 for D4+24n, 6 for Dn+6, 0 for Dn and D0.
    int data_fixed;
    int data_per_n;  // 0 when the length is fixed
};

// Entries are separated by | or by a line break, and each one has five space-separated fields: id,
// name, kind, key and data. The raw string starts and ends with a line break, which leaves empty
// pieces that the parser has to skip.
inline constexpr const char* kCatalogue = R"(
    0 olt_sys_ptp_cfg_get g K0w D36 | 1 olt_sys_ptp_cfg_set s K1w D36 | 2 olt_sys_cfg_get g K0w D12
    3 olt_sys_cfg_set s K1w D12 | 4 olt_sys_mirr_ptn_get g K1w D8 | 5 olt_sys_mirr_ptn_set s K1w D8
    6 olt_sys_mirr_get g K1w D24 | 7 olt_sys_mirr_set s K2w D24 | 8 olt_sys_lag_get g K0w D8
    9 olt_sys_lag_set s K0w D8 | 10 olt_sys_redirect_get g K1w D2 | 11 olt_sys_redirect_set s K1w D2
    12 olt_mpcp_cfg_set s K2w D32 | 13 olt_mpcp_cfg_get g K1w D32 | 14 olt_mpcp_dereg_mac_set s K2w D6
    15 olt_mpcp_dereg_llid_set s K3w D0 | 16 olt_app_cfg_get g K0w D4 | 17 olt_app_cfg_set s K1w D4
    18 olt_app_oam_loop_set s K3w D0 | 19 olt_app_oam_send s K3w Dn | 20 olt_te_cfg_get g K0w D40
    21 olt_te_cfg_set s K1w D40 | 22 olt_te_wred_drop_get g K1w D128 | 23 olt_te_wred_drop_set s K1w D128
    24 olt_te_port_rate_get g K1w D168 | 25 olt_te_port_rate_set s K2w D168 | 26 olt_te_to_cpu_rate_get g K2w D8
    27 olt_te_to_cpu_rate_set s K2w D8 | 28 olt_te_mirr_rate_get g K0w D40 | 29 olt_te_mirr_rate_set s K1w D40
    30 olt_te_grp_police_get g K1w D8 | 31 olt_te_grp_police_set s K1w D8 | 32 olt_te_isp_trtcm_get g K1w D16
    33 olt_te_isp_trtcm_set s K1w D16 | 34 olt_te_flow_trtcm_get g K1w D16 | 35 olt_te_flow_trtcm_set s K1w D16
    36 olt_te_port_spec_get g K1w D64 | 37 olt_te_port_spec_set s K2w D64 | 38 olt_llid_stats_get g K2w D80
    39 olt_llid_ingress_behavior_get g K2w D24 | 40 olt_llid_ingress_behavior_set s K3w D24 | 41 olt_vlan_fib_get g K2w D24
    42 olt_vlan_fib_set s K3w D24 | 43 olt_vlan_isp_get g K1w D12 | 44 olt_vlan_isp_set s K2w D12
    45 olt_vlan_nni_table_get g K2w D26 | 46 olt_vlan_nni_table_set s K3w D26 | 47 olt_vlan_port_bmp_get g K1w D4
    48 olt_vlan_port_bmp_set s K1w D4 | 49 olt_vlan_qinq_nni_svid_get g K1w D2 | 50 olt_vlan_qinq_nni_svid_set s K1w D2
    51 olt_vlan_qinq_dn_get g K2w D4 | 52 olt_vlan_qinq_dn_set s K2w D4 | 53 olt_vlan_qinq_dn_range_get g K1w D8
    54 olt_vlan_qinq_dn_range_set s K1w D8 | 55 olt_vlan_qinq_up_get g K2w D36 | 56 olt_vlan_qinq_up_set s K3w D36
    57 olt_vlan_pon_sd_table_get g K1w D28 | 58 olt_vlan_pon_sd_table_set s K2w D28 | 59 olt_vlan_pon_md_table_get g K3w D34
    60 olt_vlan_pon_md_table_set s K4w D34 | 61 olt_vlan_cfg_get g K0w D48 | 62 olt_vlan_cfg_set s K1w D48
    63 olt_port_pon_stats_get g K1w D160 | 64 olt_port_ingress_behavior_get g K1w D54 | 65 olt_port_ingress_behavior_set s K2w D54
    66 olt_port_egress_behavior_get g K1w D8 | 67 olt_port_egress_behavior_set s K2w D8 | 68 olt_port_pon_mac_get g K1w D36
    69 olt_port_pon_mac_set s K2w D36 | 70 olt_port_pon_phy_get g K1w D12 | 71 olt_port_pon_phy_set s K2w D12
    72 olt_port_ge_mac_get g K1w D22 | 73 olt_port_ge_mac_set s K2w D22 | 74 olt_port_ge_phy_get g K1w D20
    75 olt_port_ge_phy_set s K2w D20 | 76 olt_port_ge_stats_get g K1w D160 | 77 olt_port_xaui_mac_get g K1w D28
    78 olt_port_xaui_mac_set s K2w D28 | 79 olt_port_xaui_stats_get g K1w D328 | 80 olt_port_pon_laser_get g K1w D4
    81 olt_port_pon_laser_set s K2w D4 | 103 olt_qos_cfg_get g K0w D3 | 104 olt_qos_cfg_set s K1w D3
    105 olt_qos_8021p_get g K3w D4n | 106 olt_qos_8021p_set s K3w D4n | 107 olt_qos_8021p_te_remark_get g K2w D4n
    108 olt_qos_8021p_te_remark_set s K2w D4n | 109 olt_qos_dscp_get g K3w D8n | 110 olt_qos_dscp_set s K3w D8n
    111 olt_qos_dscp_te_remark_get g K2w D4n | 112 olt_qos_dscp_te_remark_set s K2w D4n | 113 olt_qos_tc_get g K3w D8n
    114 olt_qos_tc_set s K3w D8n | 115 olt_qos_tc_te_remark_get g K2w D4n | 116 olt_qos_tc_te_remark_set s K2w D4n
    117 olt_qos_te_remark_enable_get g K1w D1 | 118 olt_qos_te_remark_enable_set s K1w D1 | 119 olt_qos_cos_remap_get g K2w D4n
    120 olt_qos_cos_remap_set s K2w D4n | 127 olt_l2_fdb_cfg_get g K0w D44 | 128 olt_l2_fdb_cfg_set s K1w D44
    129 olt_l2_fdb_port_limit_get g K1w D4 | 130 olt_l2_fdb_port_limit_set s K1w D4 | 131 olt_l2_fdb_port_counter_get g K1w D4
    132 olt_l2_fdb_port_counter_set s K1w D4 | 133 olt_l2_fdb_sub_limit_get g K1w D4 | 134 olt_l2_fdb_sub_limit_set s K1w D4
    135 olt_l2_fdb_sub_counter_get g K1w D4 | 136 olt_l2_fdb_sub_counter_set s K1w D4 | 137 olt_l2_fdb_flush_set s K1w D22
    138 olt_l2_fdb_table_get g K1w D26 | 139 olt_l2_fdb_adv_get g K10B D24 | 140 olt_l2_fdb_entry_get g K24B D24
    141 olt_l2_fdb_entry_add s K0w D24 | 142 olt_l2_fdb_entry_del s K0w D24 | 143 olt_pkt_cfg_get g K0w D130
    144 olt_pkt_cfg_set s K1w D130 | 145 olt_auth_whitelist_mode_get g K1w D1 | 146 olt_auth_whitelist_mode_set s K1w D1
    147 olt_auth_whitelist_add s K1w D6 | 148 olt_auth_whitelist_del s K1w D6 | 149 olt_auth_blacklist_add s K1w D6
    150 olt_auth_blacklist_del s K1w D6 | 151 olt_auth_flush_set s K2w D0 | 161 olt_sched_cfg_get g K0w D20
    162 olt_sched_cfg_set s K1w D20 | 163 olt_sched_port_stats_get g K1w D40 | 164 olt_sched_port_cfg_get g K1w D32
    165 olt_sched_port_cfg_set s K2w D32 | 166 olt_sched_onu_cfg_get g K2w D656 | 167 olt_sched_onu_cfg_set s K2w D656
    177 olt_cls_cfg_get g K0w D64 | 178 olt_cls_cfg_set s K1w D64 | 179 olt_cls_s_rule_get g K3w D260
    180 olt_cls_s_rule_set s K4w D260 | 181 olt_cls_g_rule_get g K1w D260 | 182 olt_cls_g_rule_set s K2w D260
    183 olt_crypto_llid_enable_get g K2w D2 | 184 olt_crypto_llid_enable_set s K3w D0 | 185 olt_crypto_pon_dbg_get g K1w D4
    186 olt_crypto_pon_cfg_get g K1w D12 | 187 olt_crypto_pon_cfg_set s K2w D12 | 188 olt_p2p_cfg_get g K0w D10
    189 olt_p2p_cfg_set s K1w D10 | 190 olt_p2p_entry_get g K2w D12 | 191 olt_p2p_entry_set s K3w D12
    192 olt_om_opm_trigger_set s K1w D24 | 193 olt_om_opm_cancel_set s K1w D0 | 194 olt_om_opm_status_get g K1w D56
    195 olt_om_lol_mode_set s K3w D8 | 196 olt_om_lao_mode_set s K1w D16 | 197 olt_dba_upstream_sla_cfg_get g K2w D16
    198 olt_dba_upstream_sla_cfg_set s K2w D16 | 199 olt_sub_cfg_get g K0w D12 | 200 olt_sub_cfg_set s K1w D12
    201 olt_sub_ingress_behavior_get g K1w D52 | 202 olt_sub_ingress_behavior_set s K2w D52 | 203 olt_sub_egress_behavior_get g K1w D10
    204 olt_sub_egress_behavior_set s K2w D10 | 205 olt_sub_pon_def_get g K1w D2 | 206 olt_sub_pon_def_set s K1w D2
    207 olt_sub_up_rule_get g K1w D24 | 208 olt_sub_up_rule_set s K1w D24 | 209 olt_sub_dn_rule_zone_get g K1w D2
    210 olt_sub_dn_rule_zone_set s K1w D2 | 211 olt_sub_dn_rule_add s K1w D28 | 212 olt_sub_dn_rule_del s K1w D28
    213 olt_sub_dn_rule_get g K116B D28 | 214 olt_sub_dn_rule_get_next g K32B D28 | 215 olt_sub_vlan_rule_get g K48B D12
    216 olt_sub_vlan_rule_add s K0w D12 | 217 olt_sub_vlan_rule_del s K0w D12 | 218 olt_sub_vlan_rule_get_next g K12B D12
    219 olt_sub_rule_clr s K1w D0 | 220 olt_port_xaui_phy_get g K1w D12 | 221 olt_port_xaui_phy_set s K2w D12
    224 olt_mgmt_pers_get g K0w D32 | 225 olt_mgmt_sys_reset s K1w D0 | 226 olt_mgmt_gpio_cfg_get g K0w D32
    227 olt_mgmt_gpio_cfg_set s K1w D32 | 228 olt_mgmt_gpio_data_get g K0w D4 | 229 olt_mgmt_gpio_data_set s K2w D0
    230 olt_mgmt_gpio_int_get g K0w D4 | 231 olt_mgmt_gpio_int_set s K1w D0 | 232 olt_mgmt_mem32_get g K2w D1024
    233 olt_mgmt_mem32_set s K2w D1024 | 234 olt_dba_cfg_get g K1w D12 | 235 olt_dba_cfg_set s K1w D12
    237 olt_te_wred_stats_get g K2w D2n | 238 olt_te_port_stats_get g K1w D336 | 239 olt_te_to_cpu_stats_get g K2w D16
    240 olt_te_grp_stats_get g K1w D16 | 241 olt_te_isp_stats_get g K1w D32 | 242 olt_te_flow_stats_get g K1w D32
    243 olt_app_oam_info_get g K2w D44 | 244 olt_app_oam_stats_get g K2w D136 | 245 olt_app_oam_stats_clear s K3w D0
    246 olt_l2_fdb_srch_get g K0w D24 | 247 olt_l2_fdb_srch_set s K0w D24 | 250 olt_mgmt_cfg_u32_get g K2w D4
    251 olt_mgmt_cfg_raw_get g K4w Dn+6 | 252 olt_mgmt_i2c_read g K4w Dn | 253 olt_mgmt_i2c_write s K4w Dn
    254 olt_app_oam_info_set s K2w D44 | 255 olt_app_ptp_gps_cfg_get g K0w D4 | 256 olt_app_ptp_gps_cfg_set s K0w D4
    257 olt_l2_fdb_srch_entry_get g K2w D4+24n | 258 olt_llid_ingress_behavior_mset s K5w D24 | 259 olt_cls_s_rule_mset s K5w D260
    260 olt_sub_egress_behavior_mset s K4w D10 | 261 olt_sub_ingress_behavior_mset s K4w D52 | 262 olt_evt_cfg_get g K0w D36
    263 olt_evt_cfg_set s K1w D36 | 264 olt_mgmt_mdio_data_get g K2w D2 | 265 olt_mgmt_mdio_data_set s K2w D2
    266 olt_om_opm_trigger_get g K1w D24 | 268 olt_om_lol_mode_get g K3w D8 | 269 olt_mgmt_sys_disable s K0w D0
    270 olt_mgmt_sys_enable s K0w D0 | 271 olt_app_oam_pon_giveup s K1w D0 | 272 olt_app_oam_llid_giveup s K1w D16
    274 olt_app_oam_pon_activate s K1w D0 | 275 olt_sys_log_get g K1w D0 | 276 olt_crypto_llid_key_get g K3w D16
    277 olt_crypto_llid_key_set s K3w D16 | 278 olt_crypto_llid_sw_enable_get g K2w D4 | 279 olt_crypto_llid_sw_enable_set s K2w D4
    280 olt_app_crypto_cfg_get g K1w D4 | 281 olt_app_crypto_cfg_set s K1w D4 | 282 olt_app_crypto_llid_enable_get g K2w D4
    283 olt_app_crypto_llid_enable_set s K2w D4 | 284 olt_crypto_llid_key_active_id_get g K2w D1 | 285 olt_app_ptp_8021as_trigger_set s K0w D28
    286 olt_app_ptp_pon_cfg_get g K1w D48 | 287 olt_app_ptp_pon_cfg_set s K2w D48 | 288 olt_mpcp_mac_llid_get g K2w D6
    289 olt_mpcp_mac_llid_set s K2w D6 | 290 olt_mpcp_mac_llid_pon_get g K1w D768 | 291 olt_mpcp_mac_llid_flush_set s K1w D0
    292 olt_mgmt_frame_ddr_test g K2w D0 | 293 olt_mgmt_syslog_enable s K1w D0 | 294 olt_mgmt_flash_test s K0w D0
    295 olt_sys_clock_reset s K1w D0 | 296 olt_sys_clock_get g K0w D4 | 297 olt_mgmt_ddr_training_cfg_get g K0w D8
    298 olt_mgmt_frame_ddr_loopback_test s K0w D0 | 300 olt_sys_ptp_gps_trigger_set s K0w D0 | 301 olt_sys_ptp_latch_get g K0w D8
    302 olt_sys_ptp_adjust_set s K0w D8 | 303 olt_sys_ctrl_get g K0w D4 | 304 olt_sys_ctrl_set s K1w D0
    305 olt_vlan_nni_table_mset s K4w D26
)";

// Parses kCatalogue into rows in text order. A copy of the text is split on a single delimiter,
// and each piece is read as five fields. The key and data fields are then turned into byte counts.
// A piece that does not give all five fields is dropped without an error, so a badly formed entry
// simply goes missing from the result; nothing here checks for repeated ids.
inline std::vector<CatRow> catalogue_rows() {
    std::vector<CatRow> rows;
    std::string text(kCatalogue);
    // Both | and the line break become ;, so one getline loop splits every entry, and the last
    // entry on one line stays apart from the first entry on the next.
    for (auto& c : text) if (c == '|' || c == '\n') c = ';';
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ';')) {
        std::stringstream is(item);
        CatRow r{};
        std::string kind, key, data;
        // Extraction skips the indentation before each entry. An empty piece, or one whose first
        // field is not an integer, fails here and is skipped.
        if (!(is >> r.id >> r.name >> kind >> key >> data)) continue;
        r.set = kind == "s";
        // substr(1) drops the K, and stoi stops at the unit letter; the last character picks the
        // scale. K2w gives 2 times 4 = 8 bytes, and K10B gives 10 bytes.
        r.key_len = std::stoi(key.substr(1)) * (key.back() == 'w' ? 4 : 1);
        // D36, Dn, D4n, D2n, Dn+6, D4+24n
        std::string d = data.substr(1);
        // With a +, a takes the text before it and b the text after it: D4+24n gives a = 4 and b =
        // 24n, while Dn+6 gives a = n and b = 6. Without a +, a is empty and b is the whole text.
        auto plus = d.find('+');
        std::string a = plus == std::string::npos ? "" : d.substr(0, plus);
        std::string b = plus == std::string::npos ? d : d.substr(plus + 1);
        // Moves the n-term into b whichever side of the + it was written on, so Dn+6 becomes a = 6
        // and b = n. For D36 the swap leaves a = 36 and b empty, which selects the fixed branch
        // below.
        if (b.back() != 'n') std::swap(a, b);
        // The fixed branch parses the whole of d, so D36 gives 36 and D0 gives a zero-length
        // record; both have no per-n part.
        if (b.empty() || b.back() != 'n') { r.data_fixed = std::stoi(d); r.data_per_n = 0; }
        else {
            // An n-only form such as D4n or Dn has no constant term, so the fixed part is 0.
            r.data_fixed = a.empty() ? 0 : std::stoi(a);
            // A bare n counts one byte per n; otherwise the digits before the n are the
            // multiplier. So D4n gives 4 per n, D4+24n gives 4 fixed and 24 per n, and Dn+6 gives
            // 6 fixed and 1 per n.
            r.data_per_n = b.size() == 1 ? 1 : std::stoi(b.substr(0, b.size() - 1));
        }
        rows.push_back(r);
    }
    return rows;
}
