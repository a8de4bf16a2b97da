// TWSocketServer: a listening TCP socket that creates one TWSocketClient per accepted
// connection and keeps them in accept order.
//
// Order of events for a new connection: OnClientCreate (before the connection is
// adopted), then OnClientConnect with the connection already counted. When the count
// then exceeds MaxClients the connection receives BannerTooBusy followed by its LineEnd
// and is closed. OnClientDisconnect comes later, from the event loop, while the closing
// connection is still counted; the connection object is deleted after it.
#pragma once

#include "net/wsocket.h"

#include <QList>

class TWSocketServer;

class TWSocketClient : public TWSocket {
 public:
  explicit TWSocketClient(TWSocketServer* server);
  TWSocketServer* Server() const { return m_server; }

 protected:
  void AfterClose(quint16 error) override;

 private:
  friend class TWSocketServer;
  TWSocketServer* m_server;
};

class TWSocketServer : public TWSocket {
 public:
  using ClientEvent = std::function<void(TWSocketServer*, TWSocketClient*, quint16 error)>;

  explicit TWSocketServer(QObject* parent = nullptr);
  ~TWSocketServer() override;

  int MaxClients = 0;  // 0: no limit
  QByteArray Banner;
  QByteArray BannerTooBusy;

  ClientEvent OnClientCreate;
  ClientEvent OnClientConnect;
  ClientEvent OnClientDisconnect;

  int ClientCount() const { return int(m_clients.size()); }
  TWSocketClient* Client(int index) const { return m_clients.value(index, nullptr); }
  int IndexOfClient(const TWSocketClient* client) const;

 protected:
  void AcceptPending() override;

 private:
  friend class TWSocketClient;
  void ClientClosed(TWSocketClient* client, quint16 error);

  QList<TWSocketClient*> m_clients;
};
