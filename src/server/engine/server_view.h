// What the server engine needs from its window. The window implements it; tests fake it.
#pragma once

#include <QString>

class IServerView {
 public:
  virtual ~IServerView() = default;
  virtual int PortBoxValue() const = 0;   // spnPort value, rounded
  virtual bool IPv6Checked() const = 0;   // rb6
  virtual QString LogText() const = 0;    // memLog, whole text
  virtual void SetLogText(const QString& text) = 0;
  // Appends text to memLog (the caller adds CR LF) and scrolls to the end.
  virtual void AppendLogText(const QString& text) = 0;
};
