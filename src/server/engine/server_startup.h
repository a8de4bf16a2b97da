#pragma once

// What the server takes from its command line: "lpserver [port] [debug]".

#include <QStringList>
#include <QtGlobal>

struct TServerStartup {
  bool DebugMode = false;    // some argument, lower-cased, contains "debug"
  quint16 CmdLinePort = 0;   // low 16 bits of a decimal first argument; 0: no override
};

// argsAfterProgram: the arguments without the program name.
TServerStartup ParseServerArgs(const QStringList& argsAfterProgram);
