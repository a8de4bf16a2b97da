// CTest runs these tests under dbus-run-session with a private bus (session.conf).
// The fake Settings portal (tools/fake_portal) as a child process on the test's session bus, and
// a fixture that starts each test from a clean appearance state.
#pragma once

#include "ui/appearance/appearance_observer.h"
#include "ui/appearance/appearance_portal.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/style_resources.h"
#include "ui/appearance/uihelper.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <vector>

class FakePortal {
 public:
  ~FakePortal();
  // Starts the portal; true once it owns its name. *error says why not.
  bool Start(QString* error);
  // One command line (see tools/fake_portal.cpp); true when the portal answers "ok".
  bool Command(const QString& line);
  // The Read, ReadOne and ReadAll calls the portal has received so far; -1 when it does not say.
  int ReadCalls();
  void Stop();

 private:
  bool ReadLine(QString* line, int timeoutMs);
  QProcess m_process;
};

// Records what the appearance machinery sends: style-change messages (with the style in force
// when each arrived) and style loads.
struct AppearanceRecorder : QObject {
  AppearanceRecorder();
  struct Message {
    TStyleChangeMessage Flags;
    bool DarkAtDelivery = false;
    QString StyleAtDelivery;
  };
  std::vector<Message> Messages;
  std::vector<QString> Loads;
};

class AppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Starts the fake portal and gives it the commands (each must succeed).
  void StartPortal(const QStringList& commands = {});

  FakePortal portal;
};

// The fields' start values: what a program has before the appearance is read.
void ResetAppearanceState();
