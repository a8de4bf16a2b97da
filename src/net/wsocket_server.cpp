#include "net/wsocket_server.h"

#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A peer that connects as fast as it is refused must not keep the event loop in here: the rest
// waits for the next readable event (the listening socket is level-triggered).
constexpr int kMaxAcceptsPerWakeup = 64;
}  // namespace

TWSocketClient::TWSocketClient(TWSocketServer* server) : TWSocket(server), m_server(server) {}

void TWSocketClient::AfterClose(quint16 error) {
  TWSocket::AfterClose(error);
  if (m_server) m_server->ClientClosed(this, error);
}

TWSocketServer::TWSocketServer(QObject* parent) : TWSocket(parent) {}

TWSocketServer::~TWSocketServer() {
  // Released with the listener: no events for them any more.
  for (TWSocketClient* c : m_clients) {
    c->m_server = nullptr;
    c->OnDataAvailable = nullptr;
    c->OnDataSent = nullptr;
    c->OnSessionClosed = nullptr;
    c->OnChangeState = nullptr;
    delete c;
  }
  m_clients.clear();
}

int TWSocketServer::IndexOfClient(const TWSocketClient* client) const {
  return int(m_clients.indexOf(const_cast<TWSocketClient*>(client)));
}

void TWSocketServer::AcceptPending() {
  for (int accepted = 0; accepted < kMaxAcceptsPerWakeup; ++accepted) {
    const int fd = ::accept4(HSocket(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // would block, or out of descriptors: the next readable event tries again
    }
    QPointer<TWSocketServer> self(this);
    auto* client = new TWSocketClient(this);
    if (OnClientCreate) OnClientCreate(this, client, 0);
    if (!self) {
      ::close(fd);
      return;
    }
    client->AdoptConnected(fd);
    m_clients.append(client);
    QPointer<TWSocketClient> guard(client);
    if (!Banner.isEmpty()) {
      try {
        client->SendStr(Banner + client->LineEnd);
      } catch (const ESocketException&) {
      }
    }
    if (OnClientConnect) OnClientConnect(this, client, 0);
    if (!self) return;
    if (guard && MaxClients > 0 && ClientCount() > MaxClients && guard->State() == wsConnected) {
      try {
        guard->SendStr(BannerTooBusy + guard->LineEnd);
      } catch (const ESocketException&) {
      }
      guard->CloseDelayed();
    }
    if (State() != wsListening) return;
  }
}

void TWSocketServer::ClientClosed(TWSocketClient* client, quint16 error) {
  QPointer<TWSocketClient> guard(client);
  QMetaObject::invokeMethod(
      this,
      [this, guard, error] {
        if (!guard) return;
        TWSocketClient* c = guard.data();
        if (!m_clients.contains(c)) return;
        if (OnClientDisconnect) OnClientDisconnect(this, c, error);
        m_clients.removeOne(c);
        c->m_server = nullptr;
        c->deleteLater();
      },
      Qt::QueuedConnection);
}
