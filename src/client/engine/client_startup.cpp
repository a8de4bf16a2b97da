/*
 * Turns the command-line arguments into a TClientStartup. The switch words are found by a
 * substring scan of every argument. In console mode, ParseConsoleValues then checks the positional
 * values in the order address, port and QoS, and stops at the first bad one; Fail clears Valid and
 * fills in the reason.
 */
#include "client/engine/client_startup.h"

namespace {

// A whole decimal number (optional sign, digits only, no blanks) within [lo, hi].
bool ParseDecimal(const QString& text, int lo, int hi, int& value) {
  // QString::toLongLong accepts surrounding whitespace, so the trimmed comparison rejects " 80".
  // The range is checked on the 64-bit value before narrowing, so "99999999999" fails instead of
  // wrapping.
  bool ok = false;
  const qlonglong number = text.toLongLong(&ok, 10);
  if (!ok || text.trimmed() != text || number < lo || number > hi) return false;
  value = static_cast<int>(number);
  return true;
}

bool Fail(TClientStartup& startup, QString* error, const QString& reason) {
  startup.Valid = false;
  if (error) *error = reason;
  return false;
}

bool ParseConsoleValues(const QStringList& args, TClientStartup& startup, QString* error) {
  if (args.size() < 4)
    return Fail(startup, error,
                QStringLiteral("console mode needs the server address, port and QoS index"));
  if (args.at(1).trimmed().isEmpty())
    return Fail(startup, error, QStringLiteral("the server address is empty"));
  if (!ParseDecimal(args.at(2), kClientPortMin, kClientPortMax, startup.Port))
    return Fail(startup, error,
                QStringLiteral("port \"%1\" is not a whole number from %2 to %3")
                    .arg(args.at(2)).arg(kClientPortMin).arg(kClientPortMax));
  if (!ParseDecimal(args.at(3), kClientQoSMin, kClientQoSMax, startup.QoSIndex))
    return Fail(startup, error,
                QStringLiteral("QoS index \"%1\" is not a whole number from %2 to %3")
                    .arg(args.at(3)).arg(kClientQoSMin).arg(kClientQoSMax));
  // Address and NoUDP are set only once everything has passed. Port, however, is already written
  // when only the QoS index fails.
  startup.Address = args.at(1);
  startup.NoUDP = args.size() > 4 && args.at(4).toLower() == QLatin1String("noudp");
  return true;
}

}  // namespace

TClientStartup ParseClientArgs(const QStringList& argsAfterProgram, QString* error) {
  TClientStartup startup;
  for (const QString& arg : argsAfterProgram) {
    const QString lower = arg.toLower();
    if (lower.contains(QLatin1String("debug"))) startup.DebugMode = true;
    if (lower.contains(QLatin1String("console"))) startup.ConsoleMode = true;
  }
  // The return value is ignored because Valid and *error carry the outcome.
  if (startup.ConsoleMode) ParseConsoleValues(argsAfterProgram, startup, error);
  return startup;
}

QString ClientUsageText() {
  return QStringLiteral("usage: lpclient console <server address> <port 1-65500> <QoS index 0-5> [noudp]");
}
