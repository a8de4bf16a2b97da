// The engine against the scripted server on loopback: the real tick clock and real sockets, a
// manual wall clock (so no watchdog or give-up fires by itself), no route or traffic-class calls
// to the system, a short pause after a UDP window.
#pragma once

#include "client_test_support.h"
#include "fake_server.h"

#include "common/control_record.h"
#include "common/datetime.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <memory>
#include <string>

template <class Engine = TTestClient>
struct ScriptedSession {
  explicit ScriptedSession(bool ipv6 = false) : server(ipv6) {}

  // Starts the server, which answers the QoS command with version 1, and makes the engine for
  // its loopback address (or `address`). Returns an error text, empty on success.
  std::string Start(const QString& address = {}) {
    std::string error;
    if (!server.Start(error)) return error;
    server.SetVersionReply(BuildVersionInfoRecord());
    view.Address = address.isEmpty() ? QString::fromLatin1(server.Loopback()) : address;
    view.Port = server.Port();
    engine = std::make_unique<Engine>(view, &clock);
    engine->SetDebugMode(true);
    engine->RouteCheck = [](const QString&) { return false; };
    engine->QoSSetter = [](int, int, bool) { return true; };
    engine->UDPPauseMs = 20;
    return {};
  }

  std::string Log() const { return view.Texts().join(QLatin1Char('\n')).toStdString(); }

  FakeServer server;
  FakeClientView view;
  ManualWallClock clock{DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0, 0)))};
  std::unique_ptr<Engine> engine;
};
