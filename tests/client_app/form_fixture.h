// A fresh settings folder per test, the real client window, and a reader of the shared results
// block as another process would map it.
#pragma once

#include "client/app/client_form.h"
#include "client/engine/client_events.h"
#include "client/engine/client_results.h"
#include "platform/shared_memory.h"
#include "support/test_ports.h"
#include "support/wait_until.h"
#include "ui_TfrmClient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

// The shared results block, read through a mapping of its own; nullopt when it does not exist.
inline std::optional<TClientResultsBytes> ReadSharedBlock() {
  void* address = nullptr;
  if (!OpenSharedMemory(kClientResultsSize, address, QString::fromLatin1(kSharedResultsName), false))
    return std::nullopt;
  TClientResultsBytes bytes{};
  std::memcpy(bytes.data(), address, bytes.size());
  CloseSharedMemory(kClientResultsSize, address, QString::fromLatin1(kSharedResultsName), false);
  return bytes;
}

class ClientFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(configDir.isValid());
    // A new folder is a new settings file: the store keeps one state per file.
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
  }
  void TearDown() override { form.reset(); }

  // Builds the window (the whole start-up runs); opened URLs are recorded instead of opened.
  TfrmClient& MakeForm(const QStringList& args = {}) {
    form = std::make_unique<TfrmClient>(ParseClientArgs(args, nullptr));
    form->SetUrlOpener([this](const QUrl& url) { openedUrls.push_back(url); });
    return *form;
  }
  Ui::TfrmClient& ui() { return form->Form(); }
  QString LogText() { return ui().memLog->toPlainText(); }

  // A loopback TCP port that nothing listens on (connections to it are refused): claimed for the
  // test, so that no other socket of the run takes it meanwhile. 0 when none was found.
  int ClosedLoopbackPort() {
    closedPorts = ClaimServerPorts();
    EXPECT_TRUE(closedPorts.Valid()) << closedPorts.Error();
    return closedPorts.Port();
  }

  QTemporaryDir configDir;
  TestPorts closedPorts;
  std::unique_ptr<TfrmClient> form;
  std::vector<QUrl> openedUrls;
};
