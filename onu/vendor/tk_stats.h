// Port statistics history of vendor-extension ONUs.
#pragma once

// One pass over the vendor-extension ONU UNI ports of slot 0: each port whose
// history collection is on and whose period has elapsed is sampled; 0.
int qelOnuTkPortHistStatHandle();
