// Texts of the client's status log and results box.
#pragma once

#include "client/engine/client_results.h"
#include "common/datetime.h"

#include <QString>

// Status codes shown by ShowStatus.
enum TClientStatus : int {
  stError = 1,            // "Error: %s"
  stConnecting = 2,       // "Connecting to %s ..."
  stVersionMismatch = 3,
  stPerformingTests = 4,
  stDisconnected = 5,
  stTimeout = 6,
  stServerBusy = 7,
};

// The text of a status code; codes 1 and 2 put arg in place of their placeholder. Any other
// code gives an empty text.
QString StatusText(int code, const QString& arg);

// text followed by blanks up to 40 UTF-16 code units; never cut.
QString PadRight40(const QString& text);

// The three lines of the results box (CR LF between them, none at the end).
QString BuildResultsText(const TClientResults& r);

// "[" + time of day in the locale's long time format + "] " + text + CR LF.
QString FormatLogLine(TDateTime now, const QString& text);

// text without leading and trailing blanks and control characters (code units up to 0x20).
QString TrimBlanksAndControls(const QString& text);
