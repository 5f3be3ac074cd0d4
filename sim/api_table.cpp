// The API ids the chip answers, with the sizes of their keys and records.
#include "sim/records.h"

#include <array>

namespace sim {

namespace {
constexpr ApiRow get(std::uint16_t id, std::uint16_t k, std::uint16_t d) {
    return {id, false, k, d};
}
// A counted id: the record is `base` + `per` x the key word `count_word`;
// a counted set is read back by the get `get_id` with the same key.
constexpr ApiRow counted(std::uint16_t id, bool is_set, std::uint16_t k, std::int8_t count_word,
                         std::uint16_t base, std::uint16_t per, std::int16_t get_id = -1) {
    return {id, is_set, k, per, get_id, std::uint16_t(get_id >= 0 ? k : 0), count_word, base};
}
constexpr ApiRow set(std::uint16_t id, std::uint16_t k, std::uint16_t d, std::int16_t get_id,
                     std::uint16_t get_k) {
    return {id, true, k, d, get_id, get_k};
}

// A set that writes one record into every key from its first to its last key
// word, each read back by the get `get_id` with that one word as key.
constexpr ApiRow range_set(std::uint16_t id, std::uint16_t k, std::uint16_t d,
                           std::int16_t get_id) {
    ApiRow r{id, true, k, d, get_id, 4};
    r.range = true;
    return r;
}

constexpr std::array kRows{
    get(0, 0, 36),  // olt_sys_ptp_cfg_get
    set(1, 4, 36, 0, 0),  // olt_sys_ptp_cfg_set
    get(2, 0, 12),  // olt_sys_cfg_get
    set(3, 4, 12, 2, 0),  // olt_sys_cfg_set
    get(4, 4, 8),  // olt_sys_mirr_ptn_get
    set(5, 4, 8, 4, 4),  // olt_sys_mirr_ptn_set
    get(6, 4, 24),  // olt_sys_mirr_get
    set(7, 8, 24, 6, 4),  // olt_sys_mirr_set
    get(8, 0, 8),  // olt_sys_lag_get
    set(9, 0, 8, 8, 0),  // olt_sys_lag_set
    get(10, 4, 2),  // olt_sys_redirect_get
    set(11, 4, 2, 10, 4),  // olt_sys_redirect_set
    set(12, 8, 32, 13, 4),  // olt_mpcp_cfg_set
    get(13, 4, 32),  // olt_mpcp_cfg_get
    set(14, 8, 6, -1, 0),  // olt_mpcp_dereg_mac_set
    set(15, 12, 0, -1, 0),  // olt_mpcp_dereg_llid_set
    get(16, 0, 4),  // olt_app_cfg_get
    set(17, 4, 4, 16, 0),  // olt_app_cfg_set
    set(18, 12, 0, -1, 0),  // olt_app_oam_loop_set
    counted(19, true, 12, 2, 0, 1),  // olt_app_oam_send
    get(20, 0, 40),  // olt_te_cfg_get
    set(21, 4, 40, 20, 0),  // olt_te_cfg_set
    get(22, 4, 128),  // olt_te_wred_drop_get
    set(23, 4, 128, 22, 4),  // olt_te_wred_drop_set
    get(24, 4, 168),  // olt_te_port_rate_get
    set(25, 8, 168, 24, 4),  // olt_te_port_rate_set
    get(26, 8, 8),  // olt_te_to_cpu_rate_get
    set(27, 8, 8, 26, 8),  // olt_te_to_cpu_rate_set
    get(28, 0, 40),  // olt_te_mirr_rate_get
    set(29, 4, 40, 28, 0),  // olt_te_mirr_rate_set
    get(30, 4, 8),  // olt_te_grp_police_get
    set(31, 4, 8, 30, 4),  // olt_te_grp_police_set
    get(32, 4, 16),  // olt_te_isp_trtcm_get
    set(33, 4, 16, 32, 4),  // olt_te_isp_trtcm_set
    get(34, 4, 16),  // olt_te_flow_trtcm_get
    set(35, 4, 16, 34, 4),  // olt_te_flow_trtcm_set
    get(36, 4, 64),  // olt_te_port_spec_get
    set(37, 8, 64, 36, 4),  // olt_te_port_spec_set
    get(38, 8, 80),  // olt_llid_stats_get
    get(39, 8, 24),  // olt_llid_ingress_behavior_get
    set(40, 12, 24, 39, 8),  // olt_llid_ingress_behavior_set
    get(41, 8, 24),  // olt_vlan_fib_get
    set(42, 12, 24, 41, 8),  // olt_vlan_fib_set
    get(43, 4, 12),  // olt_vlan_isp_get
    set(44, 8, 12, 43, 4),  // olt_vlan_isp_set
    get(45, 8, 26),  // olt_vlan_nni_table_get
    set(46, 12, 26, 45, 8),  // olt_vlan_nni_table_set
    get(47, 4, 4),  // olt_vlan_port_bmp_get
    set(48, 4, 4, 47, 4),  // olt_vlan_port_bmp_set
    get(49, 4, 2),  // olt_vlan_qinq_nni_svid_get
    set(50, 4, 2, 49, 4),  // olt_vlan_qinq_nni_svid_set
    get(51, 8, 4),  // olt_vlan_qinq_dn_get
    set(52, 8, 4, 51, 8),  // olt_vlan_qinq_dn_set
    get(53, 4, 8),  // olt_vlan_qinq_dn_range_get
    set(54, 4, 8, 53, 4),  // olt_vlan_qinq_dn_range_set
    get(55, 8, 36),  // olt_vlan_qinq_up_get
    set(56, 12, 36, 55, 8),  // olt_vlan_qinq_up_set
    get(57, 4, 28),  // olt_vlan_pon_sd_table_get
    set(58, 8, 28, 57, 4),  // olt_vlan_pon_sd_table_set
    get(59, 12, 34),  // olt_vlan_pon_md_table_get
    set(60, 16, 34, 59, 12),  // olt_vlan_pon_md_table_set
    get(61, 0, 48),  // olt_vlan_cfg_get
    set(62, 4, 48, 61, 0),  // olt_vlan_cfg_set
    get(63, 4, 160),  // olt_port_pon_stats_get
    get(64, 4, 54),  // olt_port_ingress_behavior_get
    set(65, 8, 54, 64, 4),  // olt_port_ingress_behavior_set
    get(66, 4, 8),  // olt_port_egress_behavior_get
    set(67, 8, 8, 66, 4),  // olt_port_egress_behavior_set
    get(68, 4, 36),  // olt_port_pon_mac_get
    set(69, 8, 36, 68, 4),  // olt_port_pon_mac_set
    get(70, 4, 12),  // olt_port_pon_phy_get
    set(71, 8, 12, 70, 4),  // olt_port_pon_phy_set
    get(72, 4, 22),  // olt_port_ge_mac_get
    set(73, 8, 22, 72, 4),  // olt_port_ge_mac_set
    get(74, 4, 20),  // olt_port_ge_phy_get
    set(75, 8, 20, 74, 4),  // olt_port_ge_phy_set
    get(76, 4, 160),  // olt_port_ge_stats_get
    get(77, 4, 28),  // olt_port_xaui_mac_get
    set(78, 8, 28, 77, 4),  // olt_port_xaui_mac_set
    get(79, 4, 328),  // olt_port_xaui_stats_get
    get(80, 4, 4),  // olt_port_pon_laser_get
    set(81, 8, 4, 80, 4),  // olt_port_pon_laser_set
    get(103, 0, 3),  // olt_qos_cfg_get
    set(104, 4, 3, 103, 0),  // olt_qos_cfg_set
    counted(105, false, 12, 2, 0, 4),  // olt_qos_8021p_get
    counted(106, true, 12, 2, 0, 4, 105),  // olt_qos_8021p_set
    counted(107, false, 8, 1, 0, 4),  // olt_qos_8021p_te_remark_get
    counted(108, true, 8, 1, 0, 4, 107),  // olt_qos_8021p_te_remark_set
    counted(109, false, 12, 2, 0, 8),  // olt_qos_dscp_get
    counted(110, true, 12, 2, 0, 8, 109),  // olt_qos_dscp_set
    counted(111, false, 8, 1, 0, 4),  // olt_qos_dscp_te_remark_get
    counted(112, true, 8, 1, 0, 4, 111),  // olt_qos_dscp_te_remark_set
    counted(113, false, 12, 2, 0, 8),  // olt_qos_tc_get
    counted(114, true, 12, 2, 0, 8, 113),  // olt_qos_tc_set
    counted(115, false, 8, 1, 0, 4),  // olt_qos_tc_te_remark_get
    counted(116, true, 8, 1, 0, 4, 115),  // olt_qos_tc_te_remark_set
    get(117, 4, 1),  // olt_qos_te_remark_enable_get
    set(118, 4, 1, 117, 4),  // olt_qos_te_remark_enable_set
    counted(119, false, 8, 1, 0, 4),  // olt_qos_cos_remap_get
    counted(120, true, 8, 1, 0, 4, 119),  // olt_qos_cos_remap_set
    get(127, 0, 44),  // olt_l2_fdb_cfg_get
    set(128, 4, 44, 127, 0),  // olt_l2_fdb_cfg_set
    get(129, 4, 4),  // olt_l2_fdb_port_limit_get
    set(130, 4, 4, 129, 4),  // olt_l2_fdb_port_limit_set
    get(131, 4, 4),  // olt_l2_fdb_port_counter_get
    set(132, 4, 4, 131, 4),  // olt_l2_fdb_port_counter_set
    get(133, 4, 4),  // olt_l2_fdb_sub_limit_get
    set(134, 4, 4, 133, 4),  // olt_l2_fdb_sub_limit_set
    get(135, 4, 4),  // olt_l2_fdb_sub_counter_get
    set(136, 4, 4, 135, 4),  // olt_l2_fdb_sub_counter_set
    set(137, 4, 22, -1, 0),  // olt_l2_fdb_flush_set
    get(138, 4, 26),  // olt_l2_fdb_table_get
    get(139, 10, 24),  // olt_l2_fdb_adv_get
    get(140, 24, 24),  // olt_l2_fdb_entry_get
    set(141, 0, 24, -1, 0),  // olt_l2_fdb_entry_add
    set(142, 0, 24, -1, 0),  // olt_l2_fdb_entry_del
    get(143, 0, 130),  // olt_pkt_cfg_get
    set(144, 4, 130, 143, 0),  // olt_pkt_cfg_set
    get(145, 4, 1),  // olt_auth_whitelist_mode_get
    set(146, 4, 1, 145, 4),  // olt_auth_whitelist_mode_set
    set(147, 4, 6, -1, 0),  // olt_auth_whitelist_add
    set(148, 4, 6, -1, 0),  // olt_auth_whitelist_del
    set(149, 4, 6, -1, 0),  // olt_auth_blacklist_add
    set(150, 4, 6, -1, 0),  // olt_auth_blacklist_del
    set(151, 8, 0, -1, 0),  // olt_auth_flush_set
    get(161, 0, 20),  // olt_sched_cfg_get
    set(162, 4, 20, 161, 0),  // olt_sched_cfg_set
    get(163, 4, 40),  // olt_sched_port_stats_get
    get(164, 4, 32),  // olt_sched_port_cfg_get
    set(165, 8, 32, 164, 4),  // olt_sched_port_cfg_set
    get(166, 8, 656),  // olt_sched_onu_cfg_get
    set(167, 8, 656, 166, 8),  // olt_sched_onu_cfg_set
    get(177, 0, 64),  // olt_cls_cfg_get
    set(178, 4, 64, 177, 0),  // olt_cls_cfg_set
    get(179, 12, 260),  // olt_cls_s_rule_get
    set(180, 16, 260, 179, 12),  // olt_cls_s_rule_set
    get(181, 4, 260),  // olt_cls_g_rule_get
    set(182, 8, 260, 181, 4),  // olt_cls_g_rule_set
    get(183, 8, 2),  // olt_crypto_llid_enable_get
    set(184, 12, 0, -1, 0),  // olt_crypto_llid_enable_set
    get(185, 4, 4),  // olt_crypto_pon_dbg_get
    get(186, 4, 12),  // olt_crypto_pon_cfg_get
    set(187, 8, 12, 186, 4),  // olt_crypto_pon_cfg_set
    get(188, 0, 10),  // olt_p2p_cfg_get
    set(189, 4, 10, 188, 0),  // olt_p2p_cfg_set
    get(190, 8, 12),  // olt_p2p_entry_get
    set(191, 12, 12, 190, 8),  // olt_p2p_entry_set
    set(192, 4, 24, 266, 4),  // olt_om_opm_trigger_set
    set(193, 4, 0, -1, 0),  // olt_om_opm_cancel_set
    get(194, 4, 56),  // olt_om_opm_status_get
    set(195, 12, 8, 268, 12),  // olt_om_lol_mode_set
    set(196, 4, 16, -1, 0),  // olt_om_lao_mode_set
    get(197, 8, 16),  // olt_dba_upstream_sla_cfg_get
    set(198, 8, 16, 197, 8),  // olt_dba_upstream_sla_cfg_set
    get(199, 0, 12),  // olt_sub_cfg_get
    set(200, 4, 12, 199, 0),  // olt_sub_cfg_set
    get(201, 4, 52),  // olt_sub_ingress_behavior_get
    set(202, 8, 52, 201, 4),  // olt_sub_ingress_behavior_set
    get(203, 4, 10),  // olt_sub_egress_behavior_get
    set(204, 8, 10, 203, 4),  // olt_sub_egress_behavior_set
    get(205, 4, 2),  // olt_sub_pon_def_get
    set(206, 4, 2, 205, 4),  // olt_sub_pon_def_set
    get(207, 4, 24),  // olt_sub_up_rule_get
    set(208, 4, 24, 207, 4),  // olt_sub_up_rule_set
    get(209, 4, 2),  // olt_sub_dn_rule_zone_get
    set(210, 4, 2, 209, 4),  // olt_sub_dn_rule_zone_set
    set(211, 4, 28, -1, 0),  // olt_sub_dn_rule_add
    set(212, 4, 28, -1, 0),  // olt_sub_dn_rule_del
    get(213, 116, 28),  // olt_sub_dn_rule_get
    get(214, 32, 28),  // olt_sub_dn_rule_get_next
    get(215, 48, 12),  // olt_sub_vlan_rule_get
    set(216, 0, 12, -1, 0),  // olt_sub_vlan_rule_add
    set(217, 0, 12, -1, 0),  // olt_sub_vlan_rule_del
    get(218, 12, 12),  // olt_sub_vlan_rule_get_next
    set(219, 4, 0, -1, 0),  // olt_sub_rule_clr
    get(220, 4, 12),  // olt_port_xaui_phy_get
    set(221, 8, 12, 220, 4),  // olt_port_xaui_phy_set
    get(224, 0, 32),  // olt_mgmt_pers_get
    set(225, 4, 0, -1, 0),  // olt_mgmt_sys_reset
    get(226, 0, 32),  // olt_mgmt_gpio_cfg_get
    set(227, 4, 32, 226, 0),  // olt_mgmt_gpio_cfg_set
    get(228, 0, 4),  // olt_mgmt_gpio_data_get
    set(229, 8, 0, -1, 0),  // olt_mgmt_gpio_data_set
    get(230, 0, 4),  // olt_mgmt_gpio_int_get
    set(231, 4, 0, -1, 0),  // olt_mgmt_gpio_int_set
    get(232, 8, 1024),  // olt_mgmt_mem32_get
    set(233, 8, 1024, 232, 8),  // olt_mgmt_mem32_set
    get(234, 4, 12),  // olt_dba_cfg_get
    set(235, 4, 12, 234, 4),  // olt_dba_cfg_set
    counted(237, false, 8, 1, 0, 2),  // olt_te_wred_stats_get
    get(238, 4, 336),  // olt_te_port_stats_get
    get(239, 8, 16),  // olt_te_to_cpu_stats_get
    get(240, 4, 16),  // olt_te_grp_stats_get
    get(241, 4, 32),  // olt_te_isp_stats_get
    get(242, 4, 32),  // olt_te_flow_stats_get
    get(243, 8, 44),  // olt_app_oam_info_get
    get(244, 8, 136),  // olt_app_oam_stats_get
    set(245, 12, 0, -1, 0),  // olt_app_oam_stats_clear
    get(246, 0, 24),  // olt_l2_fdb_srch_get
    set(247, 0, 24, 246, 0),  // olt_l2_fdb_srch_set
    get(250, 8, 4),  // olt_mgmt_cfg_u32_get
    counted(251, false, 16, 2, 6, 1),  // olt_mgmt_cfg_raw_get
    counted(252, false, 16, 3, 0, 1),  // olt_mgmt_i2c_read
    counted(253, true, 16, 3, 0, 1, 252),  // olt_mgmt_i2c_write
    set(254, 8, 44, 243, 8),  // olt_app_oam_info_set
    get(255, 0, 4),  // olt_app_ptp_gps_cfg_get
    set(256, 0, 4, 255, 0),  // olt_app_ptp_gps_cfg_set
    counted(257, false, 8, 1, 4, 24),  // olt_l2_fdb_srch_entry_get
    set(258, 20, 24, -1, 0),  // olt_llid_ingress_behavior_mset
    set(259, 20, 260, -1, 0),  // olt_cls_s_rule_mset
    set(260, 16, 10, -1, 0),  // olt_sub_egress_behavior_mset
    range_set(261, 16, 52, 201),  // olt_sub_ingress_behavior_mset
    get(262, 0, 36),  // olt_evt_cfg_get
    set(263, 4, 36, 262, 0),  // olt_evt_cfg_set
    get(264, 8, 2),  // olt_mgmt_mdio_data_get
    set(265, 8, 2, 264, 8),  // olt_mgmt_mdio_data_set
    get(266, 4, 24),  // olt_om_opm_trigger_get
    get(268, 12, 8),  // olt_om_lol_mode_get
    set(269, 0, 0, -1, 0),  // olt_mgmt_sys_disable
    set(270, 0, 0, -1, 0),  // olt_mgmt_sys_enable
    set(271, 4, 0, -1, 0),  // olt_app_oam_pon_giveup
    set(272, 4, 16, -1, 0),  // olt_app_oam_llid_giveup
    set(274, 4, 0, -1, 0),  // olt_app_oam_pon_activate
    get(275, 4, 0),  // olt_sys_log_get
    get(276, 12, 16),  // olt_crypto_llid_key_get
    set(277, 12, 16, 276, 12),  // olt_crypto_llid_key_set
    get(278, 8, 4),  // olt_crypto_llid_sw_enable_get
    set(279, 8, 4, 278, 8),  // olt_crypto_llid_sw_enable_set
    get(280, 4, 4),  // olt_app_crypto_cfg_get
    set(281, 4, 4, 280, 4),  // olt_app_crypto_cfg_set
    get(282, 8, 4),  // olt_app_crypto_llid_enable_get
    set(283, 8, 4, 282, 8),  // olt_app_crypto_llid_enable_set
    get(284, 8, 1),  // olt_crypto_llid_key_active_id_get
    set(285, 0, 28, -1, 0),  // olt_app_ptp_8021as_trigger_set
    get(286, 4, 48),  // olt_app_ptp_pon_cfg_get
    set(287, 8, 48, 286, 4),  // olt_app_ptp_pon_cfg_set
    get(288, 8, 6),  // olt_mpcp_mac_llid_get
    set(289, 8, 6, 288, 8),  // olt_mpcp_mac_llid_set
    get(290, 4, 768),  // olt_mpcp_mac_llid_pon_get
    set(291, 4, 0, -1, 0),  // olt_mpcp_mac_llid_flush_set
    get(292, 8, 0),  // olt_mgmt_frame_ddr_test
    set(293, 4, 0, -1, 0),  // olt_mgmt_syslog_enable
    set(294, 0, 0, -1, 0),  // olt_mgmt_flash_test
    set(295, 4, 0, -1, 0),  // olt_sys_clock_reset
    get(296, 0, 4),  // olt_sys_clock_get
    get(297, 0, 8),  // olt_mgmt_ddr_training_cfg_get
    set(298, 0, 0, -1, 0),  // olt_mgmt_frame_ddr_loopback_test
    set(300, 0, 0, -1, 0),  // olt_sys_ptp_gps_trigger_set
    get(301, 0, 8),  // olt_sys_ptp_latch_get
    set(302, 0, 8, -1, 0),  // olt_sys_ptp_adjust_set
    get(303, 0, 4),  // olt_sys_ctrl_get
    set(304, 4, 0, -1, 0),  // olt_sys_ctrl_set
    set(305, 16, 26, -1, 0),  // olt_vlan_nni_table_mset
    // Ids the host never sends: answered with a record of their layout's size.
    get(82, 0, 20),
    get(83, 0, 20),
    get(84, 0, 28),
    get(85, 0, 28),
    get(86, 0, 8),
    get(87, 0, 8),
    get(88, 0, 24),
    get(89, 0, 24),
    get(94, 0, 16),
    get(95, 0, 16),
    get(96, 0, 16),
    get(97, 0, 16),
    get(99, 0, 780),
    get(100, 0, 780),
    get(101, 0, 1176),
    get(102, 0, 1176),
    get(123, 0, 40),
    get(124, 0, 40),
    get(125, 0, 4),
    get(126, 0, 4),
    get(153, 0, 12),
    get(154, 0, 12),
    get(155, 0, 56),
    get(156, 0, 94),
    get(157, 0, 94),
    get(160, 0, 32),
    get(168, 0, 12),
    get(169, 0, 12),
    get(173, 0, 8),
    get(174, 0, 8),
    get(176, 0, 16),
    get(222, 0, 4),
    get(223, 0, 4),
    get(267, 0, 16),
    get(299, 0, 16),
};
}  // namespace

std::span<const ApiRow> api_table() { return kRows; }

}  // namespace sim
