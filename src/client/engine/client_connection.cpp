// Connection set-up and teardown: Connect and Disconnect, one connection attempt, the control
// and data connections coming up, and the traffic class on the test sockets.
#include "client/engine/client_events.h"

#include "client/engine/client_rules.h"
#include "client/engine/client_texts.h"
#include "common/linkprobe_const.h"
#include "common/qos.h"

#include <QThread>
#include <cerrno>

namespace {

constexpr int kDataConnectDelayMs = 200;  // between the QoS command and the data connection

}  // namespace

void TClientEventHandler::ConnectClick() {
  if (Control.State() != wsClosed || Data.State() != wsClosed) return;
  View.AddRecentIP(View.AddressText());
  TestState = 0;
  Timer1.start();
  QoSIndex = View.QoSIndex();
  View.ClearChartData();
}

void TClientEventHandler::DisconnectClick() {
  Timer1.stop();
  Control.Close();
  Data.Close();
  View.EnableControls(true);
  ShowStatus(stDisconnected);
}

void TClientEventHandler::StartConnection() {
  const QString address = TrimBlanksAndControls(View.AddressText());
  ShowStatus(stConnecting, address);

  LastUDPDownBurstId = 0;
  UpChunkSize = kStartChunkSize;
  DownChunkSize = kStartChunkSize;
  StopUDPStreaming = true;
  // Nothing of the previous connection's transfers carries over: a download it left half-way
  // must not spare the new first block its first-segment rule, and a UDP window it left open
  // must not record into the cleared results.
  FirstSegmentDiscounted = false;
  UDPTimer.stop();
  UseIPv6 = View.AddressText().contains(QLatin1Char(':')) && IsIPv6Available();
  if (!ConsoleMode) NoUDP = View.TCPOnlyChecked();
  const QString port = QString::number(View.PortValue());

  Control.Close();
  ControlBuffer.Clear();
  Control.Addr = address;
  Control.Port = port;
  SetSocketAddrFamily(Control);
  try {
    Control.Connect();
  } catch (const ESocketException& e) {
    // An unreachable network may come back (a link going up): keep trying. Anything else
    // (a bad address, no such family) will not change by itself.
    if (e.ErrorCode() != ENETUNREACH) {
      Timer1.stop();
      View.EnableControls(true);
    }
    ShowStatus(stError, e.Message());
    Control.Close();
    return;
  }

  // The data connection is made once the control connection is up.
  Data.Close();
  Data.Addr = Control.Addr;
  Data.Port = port;
  SetDataHandler(false);
  SetSocketAddrFamily(Data);
  LeaveFromControlAddress(Data);

  UDPData.Close();
  UDPData.Proto = QStringLiteral("udp");
  UDPData.Port = port;
  UDPData.Addr = Control.Addr;
  SetUDPDataHandler(false);
  SetSocketAddrFamily(UDPData);
  LeaveFromControlAddress(UDPData);
  try {
    UDPData.Connect();
    UDPLocalPort = UDPData.GetXPort();
    ApplySocketQoS(UDPData);
  } catch (const ESocketException& e) {
    // Without a UDP socket the UDP steps fail on their own (no report, a download given up
    // after 4 s); the TCP steps still run.
    UDPLocalPort.clear();
    AddToLog(QStringLiteral("UDP socket failed: ") + e.Message());
  }
}

void TClientEventHandler::CloseSockets(bool keepTimer) {
  if (!keepTimer) Timer1.stop();
  Control.Close();
  Data.Close();
}

void TClientEventHandler::SControlSessionConnected(TWSocket*, quint16 errCode) {
  if (errCode != 0) return;  // the driver retries every 3 s
  OverWiFi = RouteCheck ? RouteCheck(Control.GetPeerAddr()) : false;
  AddToLog(OverWiFi ? QStringLiteral("Control socket connected. Over WiFi = Yes")
                    : QStringLiteral("Control socket connected. Over WiFi = No "));

  QByteArray qos(1, char(cmdSetQoS));
  qos += QByteArray::number(QoSIndex);
  PadTo32(qos);
  SendControlRecord(qos, 6);

  // The server sets the class on its listener when the QoS command arrives; the data
  // connection it accepts afterwards carries it.
  QThread::msleep(kDataConnectDelayMs);
  try {
    Data.Connect();
  } catch (const ESocketException& e) {
    ShowStatus(stError, e.Message());
    Data.Close();
  }
}

void TClientEventHandler::SDataSessionConnected(TWSocket*, quint16 errCode) {
  if (errCode != 0) return;
  AddToLog(QStringLiteral("Data socket connected"));
  try {
    Data.SendStr(DataConnectionMarker());
  } catch (const ESocketException&) {
    AddToLog(QStringLiteral("Send failed #7"));
  }
}

void TClientEventHandler::SDataChangeState(TWSocket*, TSocketState, TSocketState newState) {
  // The opened state comes before the connect: the class is on the socket from the first segment.
  if (newState == wsOpened) ApplySocketQoS(Data);
}

void TClientEventHandler::ApplySocketQoS(TWSocket& socket) {
  const bool ok = QoSSetter && QoSSetter(socket.HSocket(), QoSIndex, UseIPv6);
  AddToLog((ok ? QStringLiteral("Set QoS to ") : QStringLiteral("Failed to set QoS to ")) + QString::number(QoSIndex));
}

void TClientEventHandler::LeaveFromControlAddress(TWSocket& socket) {
  // The server counts only datagrams from its client's address, and sends its own to the data
  // connection's peer. Left to routing, UDP may leave from another address of this host (a rule
  // for UDP, a retired temporary IPv6 address): then no UDP result would ever come.
  const QString address = Control.GetXAddr();
  if (!address.isEmpty()) socket.LocalAddr = address;
}

void TClientEventHandler::SetSocketAddrFamily(TWSocket& socket) {
  socket.LocalAddr = UseIPv6 ? QStringLiteral("::") : QStringLiteral("0.0.0.0");
  socket.SocketFamily = UseIPv6 ? sfIPv6 : sfIPv4;
}
