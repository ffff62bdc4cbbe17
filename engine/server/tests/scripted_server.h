// A scripted database server on loopback for tests of client halves: a listener on a free
// 127.0.0.1 port whose connection threads answer the handshake themselves (connect,
// reconnect, login against one user, logout, ping) and hand every other request to the
// test's script. Counters tell what arrived.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "engine/server/varnexsv_thread.h"

namespace varnex::testing {

// Listens on loopback and gives each connection a thread that answers the handshake from values
// the test has set and passes other requests to the test's script. Threads reach the server object
// by reference: they read result codes, credentials and script from it and count what arrives. The
// counters and result codes are atomic because the test uses them from its own thread; the script
// and the strings are not, so they are set before a client connects. The port chosen at the first
// start is kept, so a stopped server can come back where clients expect it.
class TScriptedServer;

class TScriptedServerThread : public TVARNEXBaseServerThread {
 public:
  TScriptedServerThread(TScriptedServer& Server, TVARNEXServerSocketWrapper* Listener);

  // Public for the scripts.
  using TVARNEXBaseServerThread::CloseConnection;

 protected:
  void HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType) override;

 private:
  TScriptedServer& FServer;
};

class TScriptedServer {
 public:
  using TScript = std::function<void(TScriptedServerThread& Thread, std::uint16_t Code, bool InCallback,
                                     std::uint16_t CallbackType)>;

  explicit TScriptedServer(TVARNEXServerThreadSettings Settings = {}) : FSettings(std::move(Settings)) {
    FSocket.SetAddress("127.0.0.1");
    // Set before Open, because a connection can arrive as soon as the socket listens.
    FSocket.SocketWrapper().OnGetThread = [this](TVARNEXServerSocketWrapper& listener) {
      return new TScriptedServerThread(*this, &listener);
    };
    FSocket.Open(true);
    // Read after Open, when the socket is bound and has its actual port.
    FPort = FSocket.SocketWrapper().LocalPort();
  }
  // Closes the socket before the members are destroyed, since connection threads use them through
  // FServer.
  ~TScriptedServer() { FSocket.Close(); }

  std::int32_t Port() const { return FPort; }
  void Stop() { FSocket.Close(); }
  // Listens again on the same port.
  void Restart() {
    FSocket.Close();
    // Asks for the earlier port explicitly, so settings that clients already hold stay valid.
    FSocket.SetPort(FPort);
    FSocket.Open(true);
  }
  const TVARNEXServerThreadSettings& Settings() const { return FSettings; }

  // Requests other than the handshake's.
  TScript Script;
  // Result codes of the next connect and login replies (0 = accept); login refusals count.
  std::atomic<std::uint16_t> ConnectResult{0}, ReconnectResult{0};
  std::string UserName = "user", Password = "secret";
  // How many logins with the right password are still refused: with 2, the third one gets in.
  std::atomic<int> LoginRefusalsLeft{0};
  std::atomic<std::uint16_t> LoginResult{0};  // not 0: every login gets this code
  // Tells about the latest reconnect only.
  std::atomic<bool> ReconnectUniqueIDMatched{false};
  std::atomic<int> Connects{0}, Reconnects{0}, Logins{0}, Logouts{0}, Pings{0}, Requests{0};
  std::atomic<std::int32_t> LastSessionID{0};
  std::atomic<std::int32_t> NextSessionID{41};
  std::string UniqueID = "{6E1A2B3C-4D5E-4F60-8172-839405A6B7C8}";

 private:
  TVARNEXServerThreadSettings FSettings;
  TVARNEXServerSocket FSocket;
  std::int32_t FPort = 0;
};

inline TScriptedServerThread::TScriptedServerThread(TScriptedServer& Server, TVARNEXServerSocketWrapper* Listener)
    : TVARNEXBaseServerThread(nullptr, Listener, Server.Settings()), FServer(Server) {}

// Handles one request. Items must be unpacked in the order the client packed them, and whatever is
// thrown here, also by the script, is sent to the client as an exception.
inline void TScriptedServerThread::HandleReceive(std::uint16_t Code, bool InCallback, std::uint16_t CallbackType) {
  try {
    switch (Code) {
      case REQUEST_CONNECTPARAMS: {
        ++FServer.Connects;
        FClientVersion = UnpackValue<std::int64_t>();
        FClientEncrypted = UnpackValue<std::uint8_t>() != 0;
        FClientProcess = UnpackString();
        FClientThread = UnpackValue<std::uint32_t>();
        // Loaded once, so that the code sent and the branch taken agree even if the test changes
        // it meanwhile.
        const std::uint16_t result = FServer.ConnectResult.load();
        BeginPack(result);
        if (result != 0) {
          // Only marks the connection for closing, so the client still receives the refusal code.
          FCloseAfterSend = true;
        } else {
          FSessionHandle = FServer.NextSessionID++;
          FServer.LastSessionID = FSessionHandle;
          FClientUniqueID = FServer.UniqueID;
          PackValue(FSessionHandle);
          PackValue(EngineWireVersion);
          PackValue(EngineWireBuild);
          PackString(EngineBuildTag);
          PackString(FClientUniqueID);
        }
        EndPack();
        return;
      }
      case REQUEST_RECONNECT: {
        ++FServer.Reconnects;
        FClientVersion = UnpackValue<std::int64_t>();
        FSessionHandle = UnpackValue<std::int32_t>();
        FClientEncrypted = UnpackValue<std::uint8_t>() != 0;
        FClientProcess = UnpackString();
        FClientThread = UnpackValue<std::uint32_t>();
        FClientUniqueID = UnpackString();
        // A wrong ID is noted but not refused; ReconnectResult alone decides the answer.
        FServer.ReconnectUniqueIDMatched = FClientUniqueID == FServer.UniqueID;
        const std::uint16_t result = FServer.ReconnectResult.load();
        if (result != 0) FCloseAfterSend = true;
        BeginPack(result);
        EndPack();
        return;
      }
      case REQUEST_LOGIN: {
        ++FServer.Logins;
        const auto size = UnpackValue<std::int32_t>();
        // The size comes from the wire, so it is limited before memory is taken: -1 becomes 0 and
        // 5000 becomes 4096.
        TVARNEXByteBuffer block(static_cast<std::size_t>(std::clamp(size, 0, 4096)));
        // Shrinks the block to the length Unpack actually delivered.
        block.resize(static_cast<std::size_t>(Unpack(block.data(), static_cast<std::uint32_t>(block.size()))));
        TVARNEXCryptoContext cipher;
        // The key comes from the server's own password, so a block made with another one does not
        // yield the expected user and password.
        MakeWireCipher(Engine(), FServer.Settings().EncryptionPassword, cipher);
        std::string user, password;
        const bool valid = SplitLoginBlock(Engine(), cipher, block, user, password) &&
                           user == FServer.UserName && password == FServer.Password;
        // The refusal counter is touched only when the login is valid, because && stops before it
        // otherwise. With 1 left, the first valid login is refused and the next accepted.
        std::uint16_t result = valid && FServer.LoginRefusalsLeft.fetch_sub(1) <= 0 ? 0 : VARNEX_REMOTEINVLOGIN;
        // Overrides the outcome either way, even for a valid login.
        if (FServer.LoginResult.load() != 0) result = FServer.LoginResult.load();
        BeginPack(result);
        EndPack();
        return;
      }
      case REQUEST_LOGOUT:
        ++FServer.Logouts;
        // A logout gets no reply, just the end of the connection.
        CloseConnection();
        return;
      case REQUEST_PING:
        ++FServer.Pings;
        // Pings are counted but not answered.
        return;
      default:
        // Counted before the script runs, so a request the script drops is included.
        ++FServer.Requests;
        if (FServer.Script) FServer.Script(*this, Code, InCallback, CallbackType);
        else TVARNEXBaseServerThread::HandleReceive(Code, InCallback, CallbackType);
    }
  } catch (const std::exception& e) {
    SendException(e);
  }
}

}  // namespace varnex::testing
