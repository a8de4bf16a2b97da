#pragma once

// What the client takes from its command line:
//   lpclient [debug]                                      window mode
//   lpclient console <address> <port> <qos> [noudp]       console mode (started by another program)
// The switch words are found case-insensitively anywhere inside any argument; the console values
// are positional: the switch word first, then address, port, QoS index and an optional "noudp".

#include <QString>
#include <QStringList>

// Range of the port box; a console port outside it could not be shown in the window.
inline constexpr int kClientPortMin = 1;
inline constexpr int kClientPortMax = 65500;
// QoS indices of the QoS box ("Best Effort" .. "Control").
inline constexpr int kClientQoSMin = 0;
inline constexpr int kClientQoSMax = 5;

struct TClientStartup {
  bool DebugMode = false;    // some argument, lower-cased, contains "debug"
  bool ConsoleMode = false;  // some argument, lower-cased, contains "console"
  // Console values; set only in console mode when they parse.
  QString Address;           // taken unchanged; checked by the connection attempt
  int Port = 0;
  int QoSIndex = 0;
  bool NoUDP = false;        // the fifth argument, lower-cased, is "noudp"
  bool Valid = true;         // false: console values missing or out of range; do not connect
};

// argsAfterProgram: the arguments without the program name. In console mode, values that do not
// parse make Valid false and put a one-line reason into *error (when given).
TClientStartup ParseClientArgs(const QStringList& argsAfterProgram, QString* error);

// The console-mode usage line, for error output.
QString ClientUsageText();
