/*
 * Builds the client's display texts: status messages by code, the three-line results box,
 * time-stamped log lines, and a trim helper. In the results box the TCP column is padded to 40
 * code units so that the UDP column starts at the same place on both lines.
 */
#include "client/engine/client_texts.h"

#include "common/numfmt.h"

#include <QLocale>

QString StatusText(int code, const QString& arg) {
  switch (code) {
    case stError:
      return QStringLiteral("Error: ") + arg;
    case stConnecting:
      return QStringLiteral("Connecting to ") + arg + QStringLiteral(" ...");
    case stVersionMismatch:
      return QStringLiteral("Client and server versions don't match.");
    case stPerformingTests:
      return QStringLiteral("Performing tests. Click \"Disconnect\" to finish.");
    case stDisconnected:
      return QStringLiteral("Disconnected");
    case stTimeout:
      return QStringLiteral("Connection to server closed by timeout. Reconnecting...");
    case stServerBusy:
      return QStringLiteral("Server busy");
    default:
      return {};
  }
}

// Example: a 30-unit text gets 10 blanks, and a 45-unit text is returned unchanged.
QString PadRight40(const QString& text) {
  const qsizetype missing = 40 - text.size();
  return missing > 0 ? text + QString(missing, QLatin1Char(' ')) : text;
}

QString BuildResultsText(const TClientResults& r) {
  const QString crlf = QStringLiteral("\r\n");
  // Loss is held as a fraction and multiplied by 100 to be shown as a percentage, so 0.025 is
  // shown as 2.5 before F1 formats it.
  const QString line1 =
      PadRight40(QStringLiteral("TCP Up:   ") + F2(r.TCPUpMbps) + QStringLiteral(" Mbps (Ave: ") + F2(r.TCPUpAvg) +
                 QStringLiteral(")")) +
      QStringLiteral("UDP Up:   ") + F2(r.UDPUpMbps) + QStringLiteral(" Mbps (Ave: ") + F2(r.UDPUpAvg) +
      QStringLiteral("), Loss: ") + F1(r.UDPUpLoss * 100) + QStringLiteral("%");
  const QString line2 =
      PadRight40(QStringLiteral("TCP Down: ") + F2(r.TCPDownMbps) + QStringLiteral(" Mbps (Ave: ") +
                 F2(r.TCPDownAvg) + QStringLiteral(")")) +
      QStringLiteral("UDP Down: ") + F2(r.UDPDownMbps) + QStringLiteral(" Mbps (Ave: ") + F2(r.UDPDownAvg) +
      QStringLiteral("), Loss: ") + F1(r.UDPDownLoss * 100) + QStringLiteral("%");
  const QString line3 = QStringLiteral("Round-trip time: ") + F1(r.RTT) + QStringLiteral(" ms");
  return line1 + crlf + line2 + crlf + line3;
}

QString FormatLogLine(TDateTime now, const QString& text) {
  // Uses the default QLocale, so the time format follows the locale in effect.
  const QString time = QLocale().toString(QDateTimeFromDateTime(now).time(), QLocale::LongFormat);
  return QStringLiteral("[") + time + QStringLiteral("] ") + text + QStringLiteral("\r\n");
}

// Unlike QString::trimmed, this also strips controls such as NUL, but it keeps non-ASCII spaces
// because they lie above 0x20. For example, "\tabc\r\n" gives "abc".
QString TrimBlanksAndControls(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}
