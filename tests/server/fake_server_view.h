// The window side of the server engine, as the tests see it.
#pragma once

#include "server/engine/server_view.h"

#include <functional>

class FakeServerView : public IServerView {
 public:
  int PortBoxValue() const override { return port; }
  bool IPv6Checked() const override { return ipv6; }
  QString LogText() const override { return log; }
  void SetLogText(const QString& text) override {
    log = text;
    ++setCount;
  }
  void AppendLogText(const QString& text) override {
    log += text;
    if (onAppend) onAppend(text);
  }

  int port = 27100;
  bool ipv6 = false;
  QString log;
  int setCount = 0;
  // Called with each appended line, at the moment the engine logs it.
  std::function<void(const QString&)> onAppend;
};
