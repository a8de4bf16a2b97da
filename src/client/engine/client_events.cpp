/*
 * Sets up the engine once and provides the shared services every step of the cycle uses. The
 * constructor gives the sockets their defaults, sets both timers and binds every socket and timer
 * handler. Later, SetDataHandler and SetUDPDataHandler switch the data handlers of Data and
 * UDPData off and back on. ShowStatus and AddToLog write to the window's log. ShowStatus and
 * PublishResults copy the results record into the shared block, but only once OpenSharedResults
 * has mapped it; until then every publish is skipped.
 */
#include "client/engine/client_events.h"

#include "client/engine/client_rules.h"
#include "client/engine/client_texts.h"
#include "common/clocks.h"
#include "common/qos.h"
#include "platform/route_type.h"
#include "platform/shared_memory.h"

TClientEventHandler::TClientEventHandler(IClientView& view, const IWallClock* clock, QObject* parent)
    : QObject(parent), View(view), Clock(clock ? *clock : OwnClock) {
  RouteCheck = [](const QString& host) { return IsRouteToHostOverWiFi(host); };
  QoSSetter = [](int handle, int qosIndex, bool isIPv6) {
    quint32 flowId = 0;
    return SetSocketQoS(handle, qosIndex, flowId, isIPv6);
  };
  TickSource = [] { return GetTicks(); };
  TicksPerSecond = GetTicksPerSecond();
  UpChunkSize = kStartChunkSize;
  DownChunkSize = kStartChunkSize;

  // All three sockets start as TCP with the port left to the system; StartConnection switches
  // UDPData to udp before it connects.
  for (TWSocket* s : {&Control, &Data, &UDPData}) {
    s->Proto = QStringLiteral("tcp");
    s->LocalAddr = QStringLiteral("0.0.0.0");
    s->LocalPort = QStringLiteral("0");
  }
  Data.SetBufSize(20000);
  Control.TimeDepartures = true;  // the pings' round trips

  // Timer1 paces the whole cycle at 100 ms; UDPTimer checks the UDP download window at 20 ms and
  // StartConnection stops it.
  Timer1.setInterval(100);
  Timer1.setTimerType(Qt::PreciseTimer);
  connect(&Timer1, &QTimer::timeout, this, &TClientEventHandler::Timer1Timer);
  UDPTimer.setInterval(20);
  UDPTimer.setTimerType(Qt::PreciseTimer);
  connect(&UDPTimer, &QTimer::timeout, this, &TClientEventHandler::UDPTimerTimer);

  Control.OnDataAvailable = [this](TWSocket* s, quint16 e) { SControlDataAvailable(s, e); };
  Control.OnSessionConnected = [this](TWSocket* s, quint16 e) { SControlSessionConnected(s, e); };
  Data.OnChangeState = [this](TWSocket* s, TSocketState o, TSocketState n) { SDataChangeState(s, o, n); };
  Data.OnSessionConnected = [this](TWSocket* s, quint16 e) { SDataSessionConnected(s, e); };
  // Both data handlers start armed; StartConnection disarms them for each new attempt.
  SetDataHandler(true);
  SetUDPDataHandler(true);
  UDPData.OnDataSent = [this](TWSocket* s, quint16 e) { SUDPDataDataSent(s, e); };
}

TClientEventHandler::~TClientEventHandler() {
  Timer1.stop();
  UDPTimer.stop();
  // The window removes the block when it goes; an engine destroyed without that only unmaps.
  if (!IsSharedMemoryUnmapped(SharedResults)) CloseSharedMemory(kClientResultsSize, SharedResults, kSharedResultsName, false);
}

// In window mode NoUDP is left as it is here, because StartConnection reads the TCP only box at
// each attempt.
void TClientEventHandler::SetConsoleMode(bool console, bool noUDP) {
  ConsoleMode = console;
  if (console) NoUDP = noUDP;
}

void TClientEventHandler::SetDataHandler(bool armed) {
  if (armed)
    Data.OnDataAvailable = [this](TWSocket* s, quint16 e) { SDataDataAvailable(s, e); };
  else
    Data.OnDataAvailable = nullptr;
}

void TClientEventHandler::SetUDPDataHandler(bool armed) {
  if (armed) {
    // The server sends from its port P + 1, from whichever of its addresses: only the port tells.
    const uint sendPort = UDPData.Port.toUInt() + 1;
    // Port 5000 gives 5001. Port 65535 would give 65536, which is no port, so the stored port is
    // 0. A Port that is not a number gives toUInt 0, so the stored port is 1.
    UDPServerSendPort = sendPort <= 65535 ? quint16(sendPort) : 0;
    UDPData.OnDataAvailable = [this](TWSocket* s, quint16 e) { SUDPDataDataAvailable(s, e); };
  } else {
    UDPData.OnDataAvailable = nullptr;
  }
}

// failSite only numbers the call site in the log line; for example, 6 logs "Send failed #6".
bool TClientEventHandler::SendControlRecord(const QByteArray& record, int failSite) {
  try {
    Control.SendStr(record);
    return true;
  } catch (const ESocketException&) {
    AddToLog(QStringLiteral("Send failed #") + QString::number(failSite));
    return false;
  }
}

// The code is stored and published even while the window is hidden, as in console mode, so a
// program reading the shared block still sees it; only the log line needs the visible window.
void TClientEventHandler::ShowStatus(int code, const QString& arg) {
  const QString text = StatusText(code, arg);
  Results.Status = code;
  PublishResults();
  if (View.IsMainWindowVisible()) View.AppendLogLine(FormatLogLine(Now(), text));
}

void TClientEventHandler::AddToLog(const QString& text) {
  if (DebugMode && View.IsMainWindowVisible()) View.AppendLogLine(FormatLogLine(Now(), text));
}

void TClientEventHandler::UpdateResultsText() { View.SetResultsText(BuildResultsText(Results)); }

void TClientEventHandler::ClearResults() { Results = TClientResults{}; }

// Builds the whole 148-byte layout first and then copies it into the block in one write.
void TClientEventHandler::PublishResults() {
  if (IsSharedMemoryUnmapped(SharedResults)) return;
  const TClientResultsBytes bytes = SerializeResults(Results);
  WriteSharedMemory(kClientResultsSize, bytes.data(), SharedResults);
}

// A block still mapped by this engine is unmapped without being removed before the block is opened
// again.
void TClientEventHandler::OpenSharedResults() {
  if (!IsSharedMemoryUnmapped(SharedResults)) CloseSharedMemory(kClientResultsSize, SharedResults, kSharedResultsName, false);
  OpenSharedMemory(kClientResultsSize, SharedResults, kSharedResultsName, true);
}

// Passing true here, unlike in the destructor, removes the block as well as unmapping it.
void TClientEventHandler::CloseSharedResults() {
  CloseSharedMemory(kClientResultsSize, SharedResults, kSharedResultsName, true);
}
