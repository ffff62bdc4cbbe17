// Test doubles of the session and database tests: a scripted remote session.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/varnexen_database.h"
#include "engine/storage/varnexen_errors.h"
#include "engine/storage/varnexen_tablemanager.h"

namespace varnex::testing {

// Records every request; replies come from a queue of byte strings (one per ReceiveReply),
// each starting with a 2-byte result code and, for callbacks, a 4-byte callback type.
class FakeRemote : public TVARNEXRemoteSession {
 public:
  struct Request {
    std::uint32_t code = 0;
    std::vector<std::string> params;
  };

  void Connect() override {}
  void Login() override {}
  void Logout() override {}
  void Disconnect() override {}
  bool Connected() const override { return true; }
  bool LoggedIn() const override { return loggedIn; }
  // BeginRequest and EndRequest only move this counter, so a balanced caller leaves lockDepth at
  // 0.
  void BeginRequest() override { ++lockDepth; }
  void EndRequest() override { --lockDepth; }
  void CheckConnection(bool) override {}
  // Starts a fresh request; the Pack calls that follow append one entry each to its params.
  void SetRequestCode(std::uint32_t Code) override { current = Request{Code, {}}; }
  void Pack(const void* Buffer, std::uint32_t Size) override {
    current.params.emplace_back(static_cast<const char*>(Buffer), Size);
  }
  void PackString(const std::string& Text) override { current.params.push_back(Text); }
  void EndPack() override {}
  void SendRequest() override {
    // The request is recorded before a scripted failure, so failed attempts count too. With
    // failSends at 1, a send and its retry leave two entries in sent.
    sent.push_back(current);
    if (failSends > 0) {
      --failSends;
      throw std::runtime_error("connection reset");
    }
  }
  std::uint16_t ReceiveReply() override {
    reply.clear();
    at = 0;
    // An empty queue leaves reply empty, and Unpack then yields result code 0. Tests need to queue
    // only the replies whose content matters.
    if (!replies.empty()) {
      reply = replies.front();
      replies.pop_front();
    }
    std::uint16_t code = 0;
    Unpack(&code, 2);
    // Any other result code leaves callbackType at the value of the last callback.
    if (code == VARNEX_REMOTECALLBACK) Unpack(&callbackType, 4);
    return code;
  }
  std::uint32_t CallbackType() const override { return callbackType; }
  void Unpack(void* Buffer, std::uint32_t Size) override {
    std::memset(Buffer, 0, Size);
    // A read past the end gives zeros for the whole value, not a partial copy, yet still advances.
    // With 6 bytes in reply and at on 4, a 4-byte read returns 0 and moves at to 8, so later
    // values read as zero as well.
    if (at + Size <= reply.size()) std::memcpy(Buffer, reply.data() + at, Size);
    at += Size;
  }
  std::string UnpackString() override {
    std::uint32_t n = 0;
    Unpack(&n, 4);
    // The length is checked against what is left, so a length that is too large gives an empty
    // string instead of a throw from substr.
    std::string s = at + n <= reply.size() ? reply.substr(at, n) : "";
    at += n;
    return s;
  }
  void CheckForException() override {}
  bool Reconnect() override {
    ++reconnects;
    return allowReconnect;
  }
  std::string RemoteLocation() const override { return "server:12005"; }
  double RemoteEngineVersion() const override { return 4.49; }
  std::int32_t RemoteEngineBuildNumber() const override { return 1; }
  bool IsEncrypted() const override { return false; }
  void SetSessionParams() override { ++sessionParams; }
  void OpenDataDir(TVARNEXDatabaseManager& Database, bool) override {
    if (refuseOpen) throw std::runtime_error("unknown database");
    // A fixed ID that a test can recognise as the one assigned by this open. A refused open throws
    // first and leaves both RemoteID and opens unchanged.
    Database.RemoteID = 77;
    ++opens;
  }
  void CloseDataDir(TVARNEXDatabaseManager&) override {
    // Counted before the throw, so closes shows the attempt even though each close ends in an
    // exception.
    ++closes;
    throw std::runtime_error("server gone");
  }
  void AddPassword(const std::string&) override {}
  void DeletePassword(const std::string&) override {}
  void DeleteAllPasswords() override {}
  TVARNEXReplyReader* CurrentReply() override { return nullptr; }

  // Reply builders.
  static std::string Code(std::uint16_t c) { return std::string(reinterpret_cast<char*>(&c), 2); }
  // Bytes are taken in the host's order, which is also how Unpack copies them back.
  static std::string U32(std::uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }
  // Matches what UnpackString reads: Str("abc") is 7 bytes, a 4-byte length of 3 and then the
  // text.
  static std::string Str(const std::string& s) { return U32(static_cast<std::uint32_t>(s.size())) + s; }

  bool loggedIn = true, allowReconnect = true, refuseOpen = false;
  int failSends = 0, reconnects = 0, sessionParams = 0, opens = 0, closes = 0, lockDepth = 0;
  std::deque<std::string> replies;
  std::vector<Request> sent;

 private:
  Request current;
  std::string reply;
  std::size_t at = 0;
  std::uint32_t callbackType = 0;
};

// Appends a record whose bytes after the slot header are all Fill (no index keys).
inline void AppendRecord(TVARNEXTableManager& t, std::uint8_t fill) {
  TVARNEXRecord* r = nullptr;
  const std::int32_t n = t.DataFile.GetNextFreeRecordNumber();
  // A false result becomes an exception, so a caller cannot go on with a record that was not read.
  if (!t.GetRecord(nullptr, n, r, false, 0)) throw std::runtime_error("table changed");
  r->SetStatus(RecordActive);
  r->SetOriginalNumber(n);
  r->SetID(t.DataFile.GetNextRecordID());
  // The fill starts at 25 to keep the status, number and ID set above.
  std::memset(r->Buffer() + 25, fill, r->Size() - 25);
  t.DataFile.IncRecordCount();
  t.PutRecord(r);
}

}  // namespace varnex::testing
