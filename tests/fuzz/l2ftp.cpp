// The chip loader's L2FTP frames during a firmware transfer: requests,
// acknowledgements, errors and ONU opcodes from one loader. Each frame of the
// input is led by its payload length (one byte) and wrapped in a class-2
// frame from the loader; a loader that asked gets a 3000-byte image.
#include <algorithm>
#include <array>
#include <cstring>

#include "chip/l2ftp.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/bytes.h"

namespace {

constexpr std::uint8_t kLoader[6] = {0x00, 0x13, 0x25, 0x00, 0x00, 0x10};

const std::array<std::uint8_t, 3000>& image() {
    static std::array<std::uint8_t, 3000> img = [] {
        std::array<std::uint8_t, 3000> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = std::uint8_t(i * 7);
        return a;
    }();
    return img;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_chip_start();
    while (size >= 1) {
        std::size_t n = std::min<std::size_t>(data[0], size - 1);
        std::uint8_t frame[MGMT_HDR_LEN + 256] = {};
        std::memcpy(frame, cs_macaddr_all_sc.data(), 6);
        std::memcpy(frame + 6, kLoader, 6);
        put_be16(frame + MGMT_CLASS_OFF, SC_CLASS_L2FTP);
        std::memcpy(frame + MGMT_HDR_LEN, data + 1, n);
        fuzz_chip_frame(frame, MGMT_HDR_LEN + n);
        data += 1 + n;
        size -= 1 + n;
        OltRecord* r = epon_olt_record_find_by_macaddr(kLoader);
        if (r && r->l2ftp.image == nullptr && r->status == OLT_STATUS_LOADER)
            epon_l2ftp_image_ready(&r->l2ftp, image().data(), std::uint32_t(image().size()), nullptr);
    }
    return 0;
}
