// The LLID life cycle: from the chip's OAM link event through discovery
// (MAC authentication, CTC negotiation), LOID authentication and
// identification (identity, model, binding, link-up push, traffic, online),
// and back through the loss step when the link goes down. "llid_st_task"
// moves each LLID on and hands its steps to the per-PON worker pool.
#pragma once

#include <cstdint>

// Starts ONU management: PON LEDs off, the worker pool, the alarm event,
// OAM time-out and LLID state threads.
void qelOnuInit();
// The OLT side is up (olt_init_done): the state task starts its work.
void qelOnuLifeCycleGo();

// The chip's OAM link event: the 48-byte record (host order) then the
// device (16 bits).
void epon_drv_llid_link_update(std::uint8_t* buf);
std::uint8_t epon_drv_llid_online(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
std::uint8_t epon_drv_llid_state_get(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
void epon_drv_llid_state_update(std::uint16_t dev, std::uint16_t port, std::uint16_t llid,
                                std::uint8_t state);
int epon_drv_llid_traffic_enable(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
int epon_drv_llid_traffic_disable(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
void epon_drv_llid_record_flush(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
void epon_drv_llid_lao_alarm(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);
void epon_drv_llid_lol_alarm(std::uint16_t dev, std::uint16_t port, std::uint16_t llid);

// The steps, by job key (0 done, 1 ended early).
int epon_drv_llid_discovery_handle(std::uint32_t key);
int epon_drv_llid_loid_handle(std::uint32_t key);
int epon_drv_llid_ctc_info_handle(std::uint32_t key);
int epon_drv_llid_lost_handle(std::uint32_t key);

void epon_drv_llid_link_release(std::uint8_t slot, std::uint8_t pon, std::uint8_t onu,
                                std::uint8_t link);
void epon_drv_pon_led_refresh(std::uint16_t dev, std::uint16_t port);
void epon_drv_pon_led_update(std::uint16_t dev, std::uint16_t port, std::uint8_t on,
                             std::uint8_t* led);

// One pass of the state task over the 4 x 64 LLIDs (what a wake-up runs).
void epon_drv_llid_state_scan();
// Wakes the state task for a pass (something it waited for has happened).
void epon_drv_llid_task_wake();
// Returns once the PON port has no link-up queued or running: a job of the
// PON's pool that changes its bindings runs after the binding file records
// and online states of the identifications before it.
void epon_drv_pon_linkup_wait(std::uint16_t dev, std::uint16_t port);
