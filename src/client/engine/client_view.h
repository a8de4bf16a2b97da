// What the client engine needs from its window. The window implements it; tests fake it.
// The engine keeps the results record, the status code and the debug switch itself; these
// calls only show things.
#pragma once

#include "client/engine/client_results.h"

#include <QString>

class IClientView {
 public:
  virtual ~IClientView() = default;
  // Control values read by the engine.
  virtual QString AddressText() const = 0;  // cbIP text, untrimmed
  virtual int PortValue() const = 0;        // spnPort value, rounded
  virtual int QoSIndex() const = 0;         // cbQoS selected index
  virtual bool TCPOnlyChecked() const = 0;  // chkTCPOnly
  virtual bool IsMainWindowVisible() const = 0;

  // Appends one finished log line (time stamp, text and CR LF already there) to memLog and
  // scrolls to the end. Used for status lines and, in debug mode, for debug lines.
  virtual void AppendLogLine(const QString& line) = 0;
  virtual void SetResultsText(const QString& text) = 0;  // memLatest, whole text
  virtual void EnableControls(bool enabled) = 0;
  virtual void UpdateCharts(const TClientResults& results) = 0;
  virtual void ClearChartData() = 0;
  virtual void AddRecentIP(const QString& address) = 0;
};
