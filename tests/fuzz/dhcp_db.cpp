// /mnt/dhcp_snooping.db read back at start-up into an empty table.
#include "fuzz/fuzz_support.h"
#include "switch/dhcp_bind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_root();
    fuzz_write("/mnt/dhcp_snooping.db", data, size);
    Dhcp_EntryList_HashTable_Init();
    qelDhcpTableDataRestore();
    return 0;
}
