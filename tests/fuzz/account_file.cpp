// The account file /mnt/account.tdb in both its forms (clear and hashed
// passwords). The input is the file's plain layout; it is enciphered as the
// system writes it, so the reader deciphers the fuzzer's bytes.
#include <vector>

#include "cli/engine/cli_session.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    if (size % 8 == 0) CLI_TEA_Buffer(file, true);
    fuzz_write("/mnt/account.tdb", file.data(), file.size());
    CLI_USER_load();
    CLI_USER_Find("admin");
    return 0;
}
