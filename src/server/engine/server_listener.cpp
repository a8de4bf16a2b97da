// Housekeeping every 500 ms: the inactivity time-out, the start of listening at the third
// tick, the replacement of a listener that stopped listening, and the status display.
#include "server/engine/server_events.h"

#include "common/linkprobe_const.h"
#include "server/engine/server_view.h"

#include <QCoreApplication>
#include <QPointer>
#include <limits>

namespace {
constexpr qint64 kInactivitySeconds = 11;
constexpr int kListenTick = 3;
}  // namespace

void TServerEventHandler::IdleTimerTimer() {
  QPointer<TServerEventHandler> alive(this);  // the time-out runs events; the window may close
  CheckInactivity();
  if (!alive) return;
  if (IdleTicks < std::numeric_limits<int>::max()) ++IdleTicks;
  if (IdleTicks == kListenTick && !StartListening()) return;
  if (IdleTicks > kListenTick && Server->State() != wsListening && !ListenFailed) ReplaceListener();
  UpdateStatusDisplay();
}

void TServerEventHandler::CheckInactivity() {
  const int count = Server->ClientCount();
  if (count < 1 || count > 3) return;
  if (WholeSecondsBetween(Now(), LastActivity) < kInactivitySeconds) return;
  // The list keeps its entries until the disconnect events have run.
  for (int i = 0; i < count; ++i)
    if (TWSocketClient* client = Server->Client(i)) client->Close();
  QPointer<TServerEventHandler> alive(this);
  QCoreApplication::processEvents();  // runs the disconnect handling
  if (!alive) return;
  StatusText = QStringLiteral("Connection terminated by timeout");
  AddToLog(StatusText);
  // LastActivity stays: the rule fires again at every tick while connections remain.
}

bool TServerEventHandler::StartListening() {
  SetupTCPServer();
  try {
    Server->Listen();
  } catch (const ESocketException&) {
    ListeningText = QStringLiteral("Failed to listen on port ") + Server->Port +
                    QStringLiteral("\r\nThis port might be used by another process");
    ListenFailed = true;
    return false;
  }
  SetupUDPServer();
  if (!StartUDPServer()) {
    ListenFailed = true;
    Server->Close();  // a server without its UDP port cannot run a session: nothing listens
    return false;
  }
  ListeningText = QStringLiteral("Listening on port ") + Server->Port +
                  QStringLiteral(" at the following IP addresses:\r\n");
  QStringList addresses;
  GetLocalAddresses(UseIPv6, addresses);
  for (const QString& address : addresses) ListeningText += StripZoneId(address) + QStringLiteral("\r\n");
  AddToLog(ListeningText);
  ListeningText += QStringLiteral("Press F1 for help.\r\n");
  return true;
}

void TServerEventHandler::ReplaceListener() {
  // Released with its connections; their events must not reach the engine any more.
  TWSocketServer* old = Server;
  old->OnClientCreate = nullptr;
  old->OnClientConnect = nullptr;
  old->OnClientDisconnect = nullptr;
  for (int i = 0; i < old->ClientCount(); ++i) {
    old->Client(i)->OnDataAvailable = nullptr;
    old->Client(i)->Close();
  }
  old->Close();
  old->deleteLater();
  m_controlBuffers.clear();

  Server = new TWSocketServer(this);
  BindListenerEvents();
  try {
    SetupTCPServer();
    Server->Listen();
    if (StatusText.contains(QStringLiteral("Client connection from")))
      StatusText = QStringLiteral("Client disconnected");
  } catch (const ESocketException&) {
    AddToLog(QStringLiteral("Secondary listen failed"));
  }
}

void TServerEventHandler::UpdateStatusDisplay() {
  if (DebugMode) return;  // the view shows only the log lines
  const QString text = ListeningText + StatusText;
  if (m_view.LogText() != text) m_view.SetLogText(text);
}

void TServerEventHandler::SetupTCPServer() {
  // The window is read once: a replaced listener and rebuilt UDP sockets keep the first port and
  // family, so TCP and UDP stay together. Edits in the window take effect with Apply (a restart).
  if (m_listenPort == 0) {
    UseIPv6 = m_view.IPv6Checked();
    m_listenPort = ListeningPort();
  }
  Server->Banner.clear();  // normal connections receive nothing when accepted
  Server->Port = QString::number(ListeningPort());
  SetSocketAddrFamily(*Server);
  QByteArray busy(1, char(msgServerBusy));
  PadTo32(busy);
  Server->BannerTooBusy = busy;
}

void TServerEventHandler::GetLocalAddresses(bool ipv6, QStringList& list) const {
  list.clear();
  const QList<TLocalAddress> all = m_addressSource ? m_addressSource() : QList<TLocalAddress>();
  // Last to first: the display lists them in the reverse of the system's order.
  for (qsizetype i = all.size() - 1; i >= 0; --i)
    if (all[i].IsIPv6 == ipv6) list.append(all[i].Text);
}
