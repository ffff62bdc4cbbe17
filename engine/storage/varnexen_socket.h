// What a remote session needs of the engine's socket transport (engine/server): the client
// socket of one connection attempt and its wrapper. The transport implements them and installs
// a factory in the engine manager (TVARNEXEngineManager::ClientSocketFactory).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/support/varnexlb_values.h"

namespace varnex {

// Send, receive and wait on a connected socket. A socket error closes the wrapper and raises
// "Socket error: %s (%s), on API '%s'" naming "send" or "recv". Sends are serialised by the
// wrapper's own lock.
class TVARNEXSocketWrapper {
 public:
  virtual ~TVARNEXSocketWrapper() = default;
  // Bytes sent; 0 when not connected.
  virtual std::int32_t SendBuffer(const void* Buffer, std::int32_t Count) = 0;
  // Bytes received; 0 when not connected or when the peer closed.
  virtual std::int32_t ReceiveBuffer(void* Buffer, std::int32_t Count) = 0;
  // True when data can be read within the time-out.
  virtual bool WaitForData(std::uint32_t TimeoutMilliseconds) = 0;
  // True from a successful Open until Close or a socket error.
  virtual bool Connected() const = 0;
};

// The client socket of a remote session: created not connected; writing a target property
// closes an open connection first when the value changes (names compare ignoring case).
class TVARNEXClientSocket {
 public:
  virtual ~TVARNEXClientSocket() = default;

  std::int32_t Port() const { return FPort; }
  const std::string& Host() const { return FHost; }
  const std::string& Address() const { return FAddress; }
  const std::string& Service() const { return FService; }
  void SetPort(std::int32_t Value) {
    if (Value != FPort) Close();
    FPort = Value;
  }
  void SetHost(const std::string& Value) { SetName(FHost, Value); }
  void SetAddress(const std::string& Value) { SetName(FAddress, Value); }
  void SetService(const std::string& Value) { SetName(FService, Value); }

  // Resolves the host, address, port or service and connects; raises when it cannot.
  virtual void Open(bool NoDelay) = 0;
  virtual void Close() = 0;
  virtual TVARNEXSocketWrapper& Wrapper() = 0;

 private:
  void SetName(std::string& field, const std::string& value) {
    if (!SameTextValues(field, value)) Close();
    field = value;
  }

  std::int32_t FPort = 0;
  std::string FHost, FAddress, FService;
};

using TVARNEXClientSocketFactory = std::function<std::unique_ptr<TVARNEXClientSocket>()>;

}  // namespace varnex
