// A fresh engine per test on loopback ports of its own, a fake window and a manual wall clock, and
// the steps every session starts with.
#pragma once

#include "fake_server_view.h"
#include "raw_peer.h"
#include "server/engine/server_events.h"

#include "common/control_record.h"
#include "common/linkprobe_const.h"
#include "support/receive_stamps.h"
#include "support/test_ports.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <memory>

class ServerEngineTest : public ::testing::Test {
 protected:
  // A port pair of the test's own in the window, before the first housekeeping tick.
  void PrepareServer(bool ipv6, bool debug) {
    ASSERT_TRUE(stamps.On()) << "receive stamping: " << stamps.Error();
    m_ipv6 = ipv6;
    ports = ClaimServerPorts();
    ASSERT_TRUE(ports.Valid()) << ports.Error();
    port = ports.Port();
    view.port = port;
    view.ipv6 = ipv6;
    engine->SetDebugMode(debug);
    engine->SetAddressSource([] { return QList<TLocalAddress>{}; });
  }

  // Starts listening the way the timer does: three housekeeping ticks.
  void StartServer(bool ipv6, bool debug) {
    ASSERT_NO_FATAL_FAILURE(PrepareServer(ipv6, debug));
    for (int i = 0; i < 3; ++i) engine->IdleTimerTimer();
    ASSERT_EQ(engine->Server->State(), wsListening) << engine->ListeningText.toStdString();
  }

  // How StartSession opens `data`: not at all, marked as the data connection, or only connected.
  enum class DataLink { kNone, kMarked, kConnected };

  // An IPv4 server and a client's session on it: `control` after its QoS command and `data` as
  // link says. Call it inside ASSERT_NO_FATAL_FAILURE.
  void StartSession(bool debug, DataLink link = DataLink::kMarked) {
    ASSERT_NO_FATAL_FAILURE(StartServer(false, debug));
    control = OpenControl();
    ASSERT_TRUE(control.valid());
    if (link == DataLink::kNone) return;
    data = link == DataLink::kMarked ? OpenData() : ConnectTcp(false, port);
    ASSERT_TRUE(data.valid()) << "connect: " << strerror(errno);
  }

  // The control connection and its QoS command, answered by the version record.
  RawFd OpenControl(int qos = 0) {
    RawFd fd = ConnectTcp(m_ipv6, port);
    EXPECT_TRUE(fd.valid()) << "connect: " << strerror(errno);
    if (!fd.valid()) return fd;
    EXPECT_TRUE(SendAllPumping(fd.get(), BuildRequestRecord(cmdSetQoS, qos)));
    EXPECT_EQ(RecvExactPumping(fd.get(), 32), VersionBytes());
    return fd;
  }

  // The data connection: connected and marked, as the engine sees it.
  RawFd OpenData() {
    const int before = engine->Server->ClientCount();
    RawFd fd = ConnectTcp(m_ipv6, port);
    EXPECT_TRUE(fd.valid()) << "connect: " << strerror(errno);
    if (!fd.valid()) return fd;
    EXPECT_TRUE(WaitUntil([&] { return engine->Server->ClientCount() == before + 1; }));
    EXPECT_TRUE(SendAllPumping(fd.get(), DataConnectionMarker()));
    EXPECT_TRUE(WaitUntil([&] {
      TWSocketClient* c = engine->Server->Client(before);
      return c && c->Tag == 1;
    }));
    return fd;
  }

  // A ping answered by exactly one pong: nothing else was waiting before it.
  void ExpectPingPong(int controlFd) {
    ASSERT_TRUE(SendAllPumping(controlFd, BuildPingRecord()));
    EXPECT_EQ(RecvExactPumping(controlFd, 32), PongBytes());
  }

  static QByteArray VersionBytes() { return QByteArray("\x06\x31\x01", 3) + QByteArray(29, '\0'); }
  static QByteArray PongBytes() { return QByteArray(1, '\x07') + QByteArray(31, '\0'); }
  static QByteArray BusyBytes() { return QByteArray(1, '\x08') + QByteArray(31, '\0'); }

  // An upload block of n bytes: size field, then filler.
  static QByteArray UploadBlock(qint32 n) {
    QByteArray block = MakeRandomBuffer(n);
    WriteInt32LE(block.data(), n);
    return block;
  }

  // The engine times uploads by the system's arrival stamps: on before any connection comes.
  ReceiveStampsOn stamps;
  FakeServerView view;
  ManualWallClock clock{45000.5};
  TestPorts ports;  // held until the engine and its sockets are gone
  std::unique_ptr<TServerEventHandler> engine = std::make_unique<TServerEventHandler>(view, &clock);
  quint16 port = 0;
  bool m_ipv6 = false;
  RawFd control;  // the client's connections, closed before the engine goes
  RawFd data;
};
