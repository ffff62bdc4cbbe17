/*
 * Answers true at once; nothing is bound or stored.
 */
#include "collectors/Sorvik_IpHlpApi.h"

namespace sorvik {

bool InitIpHlpAPI() { return true; }

}  // namespace sorvik
