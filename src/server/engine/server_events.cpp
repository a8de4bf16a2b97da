// Construction, start-up and the small routines every part of the engine uses.
#include "server/engine/server_events.h"

#include "common/clocks.h"
#include "common/qos.h"
#include "server/engine/server_view.h"

#include <QTimer>

TServerEventHandler::TServerEventHandler(IServerView& view, const IWallClock* clock, QObject* parent)
    : QObject(parent), m_view(view), m_clock(clock), m_addressSource(SystemLocalAddresses) {
  // Without a given clock, the engine makes its own and keeps it alive in m_ownClock; m_clock
  // points to whichever clock is used.
  if (!m_clock) {
    m_ownClock = std::make_unique<SystemWallClock>();
    m_clock = m_ownClock.get();
  }
  // Read once; ReportTCPUpstream turns tick differences into milliseconds with it.
  TicksPerSecond = GetTicksPerSecond();

  Server = new TWSocketServer(this);
  BindListenerEvents();

  UDPServer = new TWSocket(this);
  UDPServer->Proto = QStringLiteral("udp");
  ArmUDPServer(nullptr);  // armed from the start, with no client to count for yet
  UDPSender = new TWSocket(this);
  UDPSender->Proto = QStringLiteral("udp");

  UDPTimer = new QTimer(this);
  UDPTimer->setInterval(20);
  UDPTimer->setTimerType(Qt::PreciseTimer);
  connect(UDPTimer, &QTimer::timeout, this, &TServerEventHandler::UDPTimerTimer);

  IdleTimer = new QTimer(this);
  IdleTimer->setInterval(500);
  connect(IdleTimer, &QTimer::timeout, this, &TServerEventHandler::IdleTimerTimer);
}

TServerEventHandler::~TServerEventHandler() {
  // Stopped first, so no tick reaches the engine while the sockets below are deleted.
  UDPTimer->stop();
  IdleTimer->stop();
  // Sockets first, while the state their handlers use still exists.
  delete Server;
  delete UDPServer;
  delete UDPSender;
}

void TServerEventHandler::StartIdleTimer() { IdleTimer->start(); }

void TServerEventHandler::CloseSockets() {
  Server->Close();
  UDPServer->Close();
  UDPSender->Close();
}

// ReplaceListener calls this again for each new listener, so the limits below hold for every
// listener.
void TServerEventHandler::BindListenerEvents() {
  Server->OnClientCreate = [this](TWSocketServer* s, TWSocketClient* c, quint16 e) { ServerClientCreate(s, c, e); };
  Server->OnClientConnect = [this](TWSocketServer* s, TWSocketClient* c, quint16 e) { ServerClientConnect(s, c, e); };
  Server->OnClientDisconnect = [this](TWSocketServer* s, TWSocketClient* c, quint16 e) {
    ServerClientDisconnect(s, c, e);
  };
  // Two connections make a session, control and data; a third gets the BannerTooBusy record that
  // SetupTCPServer builds.
  Server->MaxClients = 2;
  Server->ListenBacklog = 15;
}

void TServerEventHandler::ArmUDPServer(const TWSocket* client) {
  UDPClientHost = client ? client->PeerHost() : sockops::HostAddress{};
  // Set again on every arm, because DisarmUDPServer clears it.
  UDPServer->OnDataAvailable = [this](TWSocket* s, quint16 e) { SUDPServerDataAvailable(s, e); };
}

void TServerEventHandler::DisarmUDPServer() { UDPServer->OnDataAvailable = nullptr; }

// Once the first set-up has fixed m_listenPort, that value wins. Before that, the command-line
// port is used, then the port box; for example, no command-line port and a box value of 27100
// gives 27100.
int TServerEventHandler::ListeningPort() const {
  if (m_listenPort != 0) return m_listenPort;
  return CmdLinePort != 0 ? CmdLinePort : m_view.PortBoxValue();
}

void TServerEventHandler::AddToLog(const QString& line) {
  if (!DebugMode) return;
  // Lines are appended only in debug mode, each ending in "\r\n".
  m_view.AppendLogText(line + QStringLiteral("\r\n"));
}

void TServerEventHandler::ApplySocketQoS(TWSocket& socket, int index) {
  quint32 flowId = 0;
  // The outcome only reaches the log; the engine state is not changed either way.
  if (SetSocketQoS(socket.HSocket(), index, flowId, UseIPv6))
    AddToLog(QStringLiteral("Set QoS to %1").arg(index));
  else
    AddToLog(QStringLiteral("Failed to set QoS to %1").arg(index));
}

void TServerEventHandler::SetSocketAddrFamily(TWSocket& socket) const {
  // The local and remote addresses both get the wildcard of the chosen family.
  const QString wildcard = UseIPv6 ? QStringLiteral("::") : QStringLiteral("0.0.0.0");
  socket.LocalAddr = wildcard;
  socket.Addr = wildcard;
  socket.SocketFamily = UseIPv6 ? sfIPv6 : sfIPv4;
}

QString TServerEventHandler::StripZoneId(const QString& address) {
  // For example, "fe80::1%eth0" gives "fe80::1"; an address without '%' comes back unchanged.
  const qsizetype pos = address.indexOf(QLatin1Char('%'));
  return pos < 0 ? address : address.left(pos);
}
