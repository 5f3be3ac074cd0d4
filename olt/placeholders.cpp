// Placeholders for functions of this subsystem that are not built yet.
#include "olt/ess_cls.h"
#include "olt/ess_crypto.h"
#include "olt/ess_init.h"

int ess_cls_flush_all(std::uint16_t) { return 0; }
void ess_vlan_init() {}
void ess_qos_init() {}
int ess_add_device(std::uint16_t) { return 0; }
int ess_llid_init(std::uint16_t, std::uint16_t, std::uint16_t) { return 0; }
int ess_port_rate_init(std::uint16_t) { return 0; }
std::uint16_t ess_max_llid_num_get(std::uint16_t, std::uint16_t) { return 64; }
int ess_llid_up_cls_init(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) { return 0; }
void ess_crypto_init() {}
int ess_crypto_add_onu(std::uint16_t, std::uint16_t, std::uint16_t, const std::uint8_t*) { return 0; }
int ess_crypto_del_onu(std::uint16_t, std::uint16_t, std::uint16_t) { return 0; }
int ess_process_host_msg(PortPacketDesc*) { return 0; }
void ess_crypto_timer_polling() {}
int ess_cls_del(std::uint16_t, std::uint32_t) { return 0; }
