#include "platform/db/connection.h"

#include <algorithm>

#include "platform/db/dbconsts.h"

namespace platform::db {

TCustomConnection::~TCustomConnection() {
  Destroying();
  while (!clients_.empty()) UnRegisterClient(clients_.back().component);
}

void TCustomConnection::SetConnected(bool value) {
  if (ComponentState() & csReading) {
    streamed_connected_ = value;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  std::vector<Client> copy = clients_;
  for (const Client& c : copy) {
    auto still = [&] {
      return std::any_of(clients_.begin(), clients_.end(),
                         [&](const Client& x) { return x.component == c.component; });
    };
    if (!still()) continue;
    if (c.event)
      c.event(this, connecting);
    else if (auto* ds = dynamic_cast<TDataSet*>(c.component); ds && !connecting)
      ds->Close();
  }
}

void TCustomConnection::RegisterClient(TComponent* client, TConnectChangeEvent event) {
  if (!client) return;
  for (Client& c : clients_)
    if (c.component == client) {
      c.event = std::move(event);
      return;
    }
  clients_.push_back({client, std::move(event)});
  FreeNotification(client);
}

void TCustomConnection::UnRegisterClient(TComponent* client) {
  auto it = std::find_if(clients_.begin(), clients_.end(),
                         [&](const Client& c) { return c.component == client; });
  if (it == clients_.end()) return;
  clients_.erase(it);
  RemoveFreeNotification(client);
}

int TCustomConnection::DataSetCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) {
    return dynamic_cast<TDataSet*>(c.component) != nullptr;
  }));
}

TDataSet* TCustomConnection::DataSets(int index) const {
  int n = 0;
  for (const Client& c : clients_)
    if (auto* ds = dynamic_cast<TDataSet*>(c.component)) {
      if (n == index) return ds;
      ++n;
    }
  throw EListError(Format(SListIndexError, {std::to_string(index)}));
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (streamed_connected_) SetConnected(true);
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove) {
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [&](const Client& c) { return c.component == component; });
    if (it != clients_.end()) clients_.erase(it);
  }
  TComponent::Notification(component, operation);
}

}  // namespace platform::db
