// TCustomConnection: a connection with the connect and disconnect sequence and the data
// sets registered as its clients.
//
//   Connected := true   BeforeConnect, DoConnect, clients told, AfterConnect
//   Connected := false  BeforeDisconnect, clients told, DoDisconnect, AfterDisconnect
// A client registered without its own connect-change event is a data set that is closed
// when the connection disconnects. While loading (BeginLoading/EndLoading) Connected is
// only remembered and applied in Loaded.
#pragma once

#include <functional>
#include <vector>

#include "platform/db/dataset.h"

namespace platform::db {

class TCustomConnection : public TComponent {
 public:
  using TConnectChangeEvent = std::function<void(TCustomConnection*, bool connecting)>;
  explicit TCustomConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TCustomConnection() override;
  const char* ClassName() const override { return "TCustomConnection"; }

  bool Connected() { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  void RegisterClient(TComponent* client, TConnectChangeEvent event = nullptr);
  void UnRegisterClient(TComponent* client);
  int DataSetCount() const;
  TDataSet* DataSets(int index) const;
  int ClientCount() const { return static_cast<int>(clients_.size()); }

  std::function<void(TCustomConnection*)> BeforeConnect, AfterConnect, BeforeDisconnect,
      AfterDisconnect;

 protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() { return false; }
  virtual void SendConnectEvent(bool connecting);
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  bool StreamedConnected() const { return streamed_connected_; }

 private:
  struct Client {
    TComponent* component;
    TConnectChangeEvent event;
  };
  std::vector<Client> clients_;
  bool streamed_connected_ = false;
};

}  // namespace platform::db
