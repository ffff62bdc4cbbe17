#include "platform/arp.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/fsroot.h"

namespace platform {
namespace {

constexpr unsigned kAtfCom = 0x2;

bool ParseIpv4(std::string_view text, in_addr* out) {
  const std::string s(text);
  return inet_pton(AF_INET, s.c_str(), out) == 1;
}

// The interface whose IPv4 address this is (getifaddrs), empty when none.
std::string OwnInterfaceOf(in_addr address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string name;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == address.s_addr) {
      name = i->ifa_name;
      break;
    }
  }
  freeifaddrs(list);
  return name;
}

// One datagram to the discard port: the kernel asks the neighbour for its address.
void TriggerResolution(in_addr address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr = address;
  (void)sendto(fd, "", 0, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  close(fd);
}

}  // namespace

std::string MacToHyphenText(std::string_view colon_text) {
  if (colon_text.size() != 17) return {};
  std::string out;
  bool nonzero = false;
  for (std::size_t i = 0; i < 17; ++i) {
    const char c = colon_text[i];
    if (i % 3 == 2) {
      if (c != ':') return {};
      out += '-';
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    if (c != '0') nonzero = true;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return nonzero ? out : std::string();
}

bool IsHyphenMac(std::string_view text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < 17; ++i) {
    const char c = text[i];
    if (i % 3 == 2 ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')))
      return false;
  }
  return true;
}

std::vector<ArpEntry> ParseArpTable(std::string_view text) {
  std::vector<ArpEntry> entries;
  std::istringstream lines{std::string(text)};
  std::string line;
  bool header = true;
  while (std::getline(lines, line)) {
    if (header) {
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string ip, hw_type, flags, mac, mask, device;
    if (!(fields >> ip >> hw_type >> flags >> mac >> mask >> device)) continue;
    in_addr a{};
    if (!ParseIpv4(ip, &a)) continue;
    unsigned long f = 0;
    try {
      f = std::stoul(flags, nullptr, 16);
    } catch (const std::exception&) {
      continue;
    }
    if (!(f & kAtfCom)) continue;
    std::string hyphen = MacToHyphenText(mac);
    if (hyphen.empty()) continue;
    entries.push_back({ip, device, std::move(hyphen)});
  }
  return entries;
}

std::string ArpLookup(std::string_view address) {
  std::string text;
  if (!ReadRootedFile("/proc/net/arp", &text).ok()) return {};
  for (const ArpEntry& e : ParseArpTable(text))
    if (e.Address == address) return e.Mac;
  return {};
}

std::string ResolveMacAddress(std::string_view address, int wait_ms) {
  in_addr a{};
  if (!ParseIpv4(address, &a)) return {};
  const bool loopback = (ntohl(a.s_addr) >> 24) == 127;
  if (!loopback) {
    if (const std::string own = OwnInterfaceOf(a); !own.empty() && own.find('/') == std::string::npos) {
      std::string text;
      if (ReadRootedFile("/sys/class/net/" + own + "/address", &text).ok()) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        return MacToHyphenText(text);
      }
      return {};
    }
  }
  std::string mac = ArpLookup(address);
  if (!mac.empty() || loopback) return mac;
  TriggerResolution(a);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!(mac = ArpLookup(address)).empty()) return mac;
  }
  return {};
}

}  // namespace platform
