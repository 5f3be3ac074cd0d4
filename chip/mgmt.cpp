// Management operations without a chip request.
#include "chip/mgmt.h"

#include "chip/ess.h"
#include "chip/l2ftp.h"
#include "chip/olt_req.h"
#include "chip/sc.h"
#include "osal/cs_time.h"
#include "osal/modlog.h"

std::int32_t olt_mgmt_gpio_data_get(std::uint16_t device, void* out, void* second) {
    // Only `second` is checked, and only for null; `out` receives 4 bytes.
    if (!second) return OLT_OP_NULL_POINTER;
    return olt_get_req(API_olt_mgmt_gpio_data_get, device, olt_words(), {{out, 4}});
}

std::int32_t olt_mgmt_cfg_raw_get(std::uint16_t device, std::uint16_t first, std::uint16_t second,
                                  std::uint16_t length, std::uint32_t fourth, void* out4,
                                  void* out2, void* out_n) {
    // `length` is sent as the third request word and also sizes the last of the three output
    // pieces, filled in order: 4, 2, then `length` bytes.
    return olt_get_req(API_olt_mgmt_cfg_raw_get, device, olt_words(first, second, length, fourth),
                       {{out4, 4}, {out2, 2}, {out_n, length}});
}

std::int32_t olt_mgmt_sys_disable(std::uint16_t device) {
    return olt_set_req(API_olt_mgmt_sys_disable, device, olt_words(), {}, OLT_REQ_EMPTY_BUFFER);
}

std::int32_t olt_mgmt_sys_enable(std::uint16_t device) {
    return olt_set_req(API_olt_mgmt_sys_enable, device, olt_words(), {}, OLT_REQ_EMPTY_BUFFER);
}

std::int32_t olt_mgmt_frame_ddr_test(std::uint16_t device, std::uint32_t first,
                                     std::uint32_t second) {
    return olt_get_req(API_olt_mgmt_frame_ddr_test, device, olt_words(first, second), {});
}

std::int32_t olt_mgmt_flash_test(std::uint16_t device) {
    return olt_set_req(API_olt_mgmt_flash_test, device, olt_words(), {}, OLT_REQ_EMPTY_BUFFER);
}

std::int32_t olt_mgmt_syslog_enable(std::uint16_t device, std::uint32_t enable) {
    // Checked before any request, so an out-of-range value never reaches the chip.
    if (enable > 1) {
        cs_printf("enable should be 0 or 1 \n");
        return -1;
    }
    return olt_set_req(API_olt_mgmt_syslog_enable, device, olt_words(enable), {});
}

std::int32_t olt_mgmt_frame_ddr_loopback_test(std::uint16_t device) {
    return olt_set_req(API_olt_mgmt_frame_ddr_loopback_test, device, olt_words(), {});
}

// The device number is unused. `para` must hold two values: the interval at index 0 and the budget
// at index 1.
std::int32_t olt_mgmt_para_get(std::uint16_t, std::uint16_t* para) {
    if (!para) return OLT_OP_NULL_POINTER;
    cs_mgmt_para_get(&para[0], &para[1]);
    return 0;
}

std::int32_t olt_mgmt_para_set(std::uint16_t, const std::uint16_t* para) {
    if (!para) return OLT_OP_NULL_POINTER;
    cs_mgmt_para_set(para[0], para[1]);
    return 0;
}

std::int32_t olt_mgmt_run_state_get(std::uint16_t device, std::uint32_t* state) {
    if (!state) return OLT_OP_NULL_POINTER;
    OltRecord* rec = epon_olt_record_find_by_device_id(device);
    // A missing or unused record is not an error here: state 0 with return 0.
    if (!rec || !rec->in_use) {
        *state = 0;
        cs_printf("invalid olt index\n");
        return 0;
    }
    *state = rec->status == OLT_STATUS_LOADER ? 2 : 1;
    return 0;
}

std::int32_t olt_mgmt_download(std::uint16_t device, const std::uint8_t* image,
                               std::uint32_t length) {
    OltRecord* rec = epon_olt_record_find_by_device_id(device);
    if (!rec || !rec->in_use) {
        cs_printf("invalid olt index\n");
        return -1;
    }
    // `inusing` is the channel lock. A second download while it is set returns at once without
    // touching the transfer.
    if (rec->inusing) {
        cs_printf("olt mgmt channel in using\n");
        return ESS_REQ_LOCKED;
    }
    rec->inusing = 1;
    cs_log_msg(6, CS_MOD_SC, "lock channel olt %p olt->inusing %d", static_cast<void*>(rec), 1);
    const std::uint8_t loader_dl = rec->l2ftp.olt_loader_donwload;
    // Accepted in exactly two cases: loader status with the loader-download flag 0, or registered
    // status with the flag 1. Registered with flag 0, for example, is refused.
    if ((rec->status == OLT_STATUS_LOADER && loader_dl == 0) ||
        (rec->status == OLT_STATUS_REGISTERED && loader_dl == 1)) {
        // The image is not copied, and the lock stays set after this success.
        epon_l2ftp_image_ready(&rec->l2ftp, image, length, nullptr);
        return 0;
    }
    cs_printf("olt download fail!olt->status == [%d] olt->l2ftp.olt_loader_donwload==[%d]\n",
              int(rec->status), int(loader_dl));
    // The chip got nothing, so no event will release the channel: release it here.
    rec->inusing = 0;
    return -1;
}
