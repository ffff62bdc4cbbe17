// Who is logged on to a session, and the neighbouring questions: a program's process in a
// session, the program's own and the console's session, a session's client protocol, the
// workstation's domain and the computer's IPv4 addresses.
//
// Session numbers are 32-bit; 0xFFFFFFFF is the program's own session on input and "none"
// on output. No routine raises: failures give empty texts, 0xFFFFFFFF or -1.
#pragma once

#include <cstdint>
#include <string>

namespace sorvik {

inline constexpr uint32_t kNoSessionID = 0xFFFFFFFFu;

// The kind of Internet connection of a session (the Internet collector's answer).
enum class TConnectionType : uint8_t { ctNone, ctLAN, ctDialup };

// The session's user; "user@domain" only for a domain account that resolves (never on
// Linux, whose accounts have no domain). Without a session user: the owner of the session's
// "explorer.exe", else the user the program runs as. An unknown own session is not guessed.
std::string GetLoggedUser(uint32_t ASessionID);
// Id of the first process named AName (file name of its image, ignoring case) in the
// session, 0xFFFFFFFF when none; ASessionID 0xFFFFFFFF is replaced by the own session.
uint32_t FindSessionProcess(const std::string& AName, uint32_t& ASessionID);
// File name and full path of a process's executable; empty when it cannot be read.
std::string GetProcessBaseName(uint32_t PID);
std::string GetProcessImagePath(uint32_t PID);
// The program's own session; 0xFFFFFFFF when unknown.
uint32_t GetCurrentSessionID();
// The session on the physical console; 0xFFFFFFFF when the system cannot tell.
uint32_t GetActiveConsoleSessionID();
// 0 for a console (local) session; -1 when the protocol is not known (remote logins, unknown
// sessions, other servers).
int32_t GetSessionProtocolType(uint32_t ASessionID, uintptr_t AServer);
// The domain or workgroup, upper case; empty (Linux has no workgroup membership).
std::string GetWorkstationDomain(const std::string& AServer);
// The IPv4 addresses of the interfaces that are up, loopback left out, joined by ",".
std::string GetLocalIPList();

}  // namespace sorvik
