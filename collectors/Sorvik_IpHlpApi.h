// Binder of the IP Helper functions the network collectors use. Here they are served by the
// platform layer (platform/iphlpapi.h) from Linux facts and are always there.
#pragma once

namespace sorvik {

// True when the adapters information and the other IP Helper calls are available; calling it
// again gives the same answer. Never raises.
bool InitIpHlpAPI();

}  // namespace sorvik
