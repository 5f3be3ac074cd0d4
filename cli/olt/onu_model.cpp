// The help of the ONU type parameter: the model names binding and upgrading
// take.
#include "cli/olt/onu_model.h"

#include <cstdio>
#include <span>

#include "cli/engine/cli_engine.h"

void onu_type_help_handler(CliSession* session) {
    CLI_EXT_WriteStrLine(session, " <onu type>                - support below type, you can input ");
    CLI_EXT_WriteStrLine(session, "                             capital letter or lowercase letter.");
    const std::span<const std::uint32_t> kHelpList = qelOnuTypeHelpList();
    char line[160];
    std::size_t i = 0;
    // Each row shows the next three names, so i goes up by 3 per row and reaches 75 after 25 rows.
    // The last line then reads entries 75 and 76, so the list must hold at least 77 entries. Rows
    // 0-11 end with a comma and later rows with a period.
    for (int row = 0; row < 25; ++row, i += 3) {
        std::snprintf(line, sizeof line, "                             %s, %s, %s%c",
                      type2Str(kHelpList[i]), type2Str(kHelpList[i + 1]),
                      type2Str(kHelpList[i + 2]), row < 12 ? ',' : '.');
        CLI_EXT_WriteStrLine(session, line);
    }
    std::snprintf(line, sizeof line, "                             %s, %s.", type2Str(kHelpList[i]),
                  type2Str(kHelpList[i + 1]));
    CLI_EXT_WriteStrLine(session, line);
}
