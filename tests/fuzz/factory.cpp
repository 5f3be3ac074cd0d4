// The factory settings file and the readers of its values.
#include "cli/engine/cli_session.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/host.h"
#include "snmp/agent/agent_internal.h"


// Each input replaces the factory file and is reloaded before any reader runs, so the key lookups
// below, the CLI user key, the exec timeout and the SNMP community defaults all read this input's
// values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_write("/etc/qelolt/factory.conf", data, size);
    host_factory_reload();
    for (const char* key : {"cli.account.admin.password", "ntp.port", "ntp.server0", "sys.admin.user", ""})
        host_factory_get(key, "default");
    std::uint32_t key[4];
    CLI_USER_Key(key);
    cliExecTimeout();
    qelSnmpReadCommunityDefault();
    qelSnmpWriteCommunityDefault();
    return 0;
}
