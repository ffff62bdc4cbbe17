// A test client that speaks the wire frame by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "engine/server/varnexsv_frame.h"
#include "engine/server/varnexsv_socket.h"

namespace varnex::testing {

// A client that speaks the frame by hand.
class RawClient {
 public:
  RawClient(TVARNEXEngineManager& engine, std::int32_t port) : writer_(engine), reader_(engine) {
    socket_.SetAddress("127.0.0.1");
    socket_.SetPort(port);
    socket_.Open(true);
  }
  void Send(std::uint16_t code, const std::function<void(TVARNEXMessageWriter&)>& items = {}) {
    writer_.BeginPack(code);
    if (items) items(writer_);
    writer_.EndPack({});
    ASSERT_TRUE(SendMessage(socket_.Wrapper(), writer_.Data(), writer_.TotalSize()));
  }
  void SendRaw(const void* data, std::size_t size) {
    ASSERT_TRUE(SendMessage(socket_.Wrapper(), static_cast<const std::uint8_t*>(data), static_cast<std::int32_t>(size)));
  }
  // The next reply's code (decoded), or -1 when none arrives within the time.
  int Receive(std::uint32_t ms = 5000) {
    if (ReceiveMessage(socket_.Wrapper(), reader_, ms) != rrComplete || !reader_.Decode(nullptr)) return -1;
    return reader_.Code();
  }
  // True when the server closed the connection without sending anything.
  bool ClosedSilently(std::uint32_t ms) {
    if (!socket_.Wrapper().WaitForData(ms)) return false;
    char b;
    try {
      return socket_.Wrapper().ReceiveBuffer(&b, 1) == 0;
    } catch (const std::exception&) {
      return true;  // reset
    }
  }
  void Answer(std::initializer_list<std::uint8_t> flags) {
    Send(REQUEST_CALLBACKRESPONSE, [&](TVARNEXMessageWriter& w) {
      for (std::uint8_t f : flags) w.PackValue(f);
    });
  }
  TVARNEXMessageReader& Reply() { return reader_; }
  TVARNEXTCPClientSocket& Socket() { return socket_; }

 private:
  TVARNEXTCPClientSocket socket_;
  TVARNEXMessageWriter writer_;
  TVARNEXMessageReader reader_;
};

}  // namespace varnex::testing
