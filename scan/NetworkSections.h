// The network section writers: TCPIP (with TCPIP_ADAPTER, TCPIP_WINSOCK, NET_CONNECTIONS,
// NET_SESSIONS, NET_OPENFILES by their bits), NTSHARE and NTCONNECT.
#pragma once

namespace scan {

struct ScanContext;

// TCPIP, one row, and its sub-sections; hands the domain name to SYSTEM19 (ScanDomain).
void ScanNetwork(ScanContext& ctx);
// NTSHARE, one row per share of this computer.
void ScanShares(ScanContext& ctx);
// NTCONNECT, one row per connection of this computer.
void ScanConnections(ScanContext& ctx);

}  // namespace scan
