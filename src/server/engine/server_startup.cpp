#include "server/engine/server_startup.h"

TServerStartup ParseServerArgs(const QStringList& argsAfterProgram) {
  TServerStartup startup;
  for (const QString& arg : argsAfterProgram) {
    if (arg.toLower().contains(QLatin1String("debug"))) startup.DebugMode = true;
  }
  if (!argsAfterProgram.isEmpty()) {
    bool isInteger = false;
    const int value = argsAfterProgram.first().toInt(&isInteger, 10);
    // A port of 70000 becomes 4464: the low 16 bits, as a 16-bit port field would keep them.
    if (isInteger) startup.CmdLinePort = static_cast<quint16>(static_cast<quint32>(value) & 0xFFFFu);
  }
  return startup;
}
