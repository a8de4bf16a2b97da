/*
 * Pins the client's user-visible texts: status messages by code, padding to a 40-character column,
 * the three-line results summary, timestamped log lines and the trimming of typed addresses. The
 * fixture sets the C locale before and after every test. Number and time formats follow the
 * default QLocale, and one test switches it to German.
 */
#include "client/engine/client_texts.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

class ClientTexts : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Codes 1 to 7 have texts, with the argument inserted for codes 1 and 2. Any other code, zero and
// negatives included, gives an empty string.
TEST_F(ClientTexts, StatusTextOfEveryCode) {
  const struct {
    int code;
    const char* arg;
    const char* text;
  } cases[] = {
      {1, "Connect to x: refused (#111)", "Error: Connect to x: refused (#111)"},
      {2, "10.1.1.2", "Connecting to 10.1.1.2 ..."},
      {2, "%1 %s", "Connecting to %1 %s ..."},  // the argument is taken literally
      {3, "", "Client and server versions don't match."},
      {4, "", "Performing tests. Click \"Disconnect\" to finish."},
      {5, "", "Disconnected"},
      {6, "", "Connection to server closed by timeout. Reconnecting..."},
      {7, "", "Server busy"},
      {0, "x", ""},
      {8, "x", ""},
      {-1, "x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusText(c.code, QString::fromUtf8(c.arg)), QString::fromUtf8(c.text)) << "code " << c.code;
}

// Pads with spaces to 40 characters and returns longer strings unchanged.
TEST_F(ClientTexts, PadRight40FillsButNeverCuts) {
  EXPECT_EQ(PadRight40(QString()), QString(40, QLatin1Char(' ')));
  EXPECT_EQ(PadRight40(QStringLiteral("abc")), QStringLiteral("abc") + QString(37, QLatin1Char(' ')));
  const QString forty(40, QLatin1Char('x'));
  EXPECT_EQ(PadRight40(forty), forty);
  const QString longer(45, QLatin1Char('y'));
  EXPECT_EQ(PadRight40(longer), longer);
  // Length in UTF-16 code units: a character outside the basic plane counts twice.
  const QString wide = QString::fromUtf8("\xF0\x9F\x98\x80");
  // One emoji is two UTF-16 units, so 38 spaces are added.
  EXPECT_EQ(PadRight40(wide).size(), 40);
}

// Each line puts the TCP part, padded to 40 characters, before the UDP part. Lines are joined by
// CR LF, with none after the last.
TEST_F(ClientTexts, ResultsTextWithAllZeros) {
  const QString text = BuildResultsText(TClientResults{});
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3) << text.toStdString();
  const QString tcpUp = QStringLiteral("TCP Up:   0.00 Mbps (Ave: 0.00)");
  // 31 characters plus 9 spaces make up the 40-character column.
  ASSERT_EQ(tcpUp.size(), 31);
  EXPECT_EQ(lines[0], tcpUp + QString(9, QLatin1Char(' ')) + QStringLiteral("UDP Up:   0.00 Mbps (Ave: 0.00), Loss: 0.0%"));
  EXPECT_EQ(lines[1], QStringLiteral("TCP Down: 0.00 Mbps (Ave: 0.00)") + QString(9, QLatin1Char(' ')) +
                          QStringLiteral("UDP Down: 0.00 Mbps (Ave: 0.00), Loss: 0.0%"));
  EXPECT_EQ(lines[2], QStringLiteral("Round-trip time: 0.0 ms"));
  EXPECT_FALSE(text.endsWith(QLatin1Char('\n')));
}

TEST_F(ClientTexts, ResultsTextTakesEachFieldFromItsPlace) {
  TClientResults r;
  r.TCPUpMbps = 94.123;
  r.TCPUpAvg = 90.5;
  r.TCPDownMbps = 12345678901.0;  // a TCP part longer than 40 characters is not cut
  r.TCPDownAvg = 1.005;
  r.UDPUpMbps = 40.0;
  r.UDPUpAvg = 39.996;
  r.UDPUpLoss = 0.125;
  r.UDPDownMbps = 42.048;
  r.UDPDownAvg = 21.0;
  r.UDPDownLoss = 1.0;
  r.RTT = 2.1;
  // Rates and averages show two decimals. Loss is a fraction shown as a percent with one decimal:
  // 0.125 gives 12.5% and 1.0 gives 100.0%. 39.996 rounds to 40.00, and 1.005, stored slightly
  // below that value, shows as 1.00.
  const QStringList lines = BuildResultsText(r).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3);
  // 94.12 makes the TCP part 33 characters, so 7 spaces fill it to 40.
  EXPECT_EQ(lines[0], QStringLiteral("TCP Up:   94.12 Mbps (Ave: 90.50)") + QString(7, QLatin1Char(' ')) +
                          QStringLiteral("UDP Up:   40.00 Mbps (Ave: 40.00), Loss: 12.5%"));
  // The overlong TCP part gets no padding, so the UDP part follows its closing bracket directly.
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("TCP Down: 12345678901.00 Mbps (Ave: 1.00")));
  EXPECT_TRUE(lines[1].contains(QStringLiteral(")UDP Down: 42.05 Mbps (Ave: 21.00), Loss: 100.0%")))
      << lines[1].toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("Round-trip time: 2.1 ms"));
}

TEST_F(ClientTexts, ResultsTextUsesTheLocaleDecimalSeparator) {
  // Only the decimal separator changes here; the fixture restores the C locale afterwards.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TClientResults r;
  r.UDPUpLoss = 0.125;
  r.RTT = 3.0;
  const QStringList lines = BuildResultsText(r).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Loss: 12,5%"))) << lines[0].toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("Round-trip time: 3,0 ms"));
}

TEST_F(ClientTexts, LogLineHasTheLocalTimeInBracketsAndEndsInCrLf) {
  // 2023-03-15 13:04:05 local time.
  const TDateTime when = DateTimeFromQDateTime(QDateTime(QDate(2023, 3, 15), QTime(13, 4, 5)));
  const QString line = FormatLogLine(when, QStringLiteral("Disconnected"));
  // The expected time is built with the same locale and format, so the comparison follows the
  // default locale's long time format. The contains check then confirms that the hour, minute and
  // second themselves appear.
  const QString time = QLocale().toString(QTime(13, 4, 5), QLocale::LongFormat);
  EXPECT_EQ(line, QStringLiteral("[") + time + QStringLiteral("] Disconnected\r\n"));
  EXPECT_TRUE(time.contains(QStringLiteral("13:04:05"))) << time.toStdString();
}

TEST_F(ClientTexts, TrimRemovesBlanksAndControlCharactersAtBothEnds) {
  // Blanks, tabs, CR and LF are removed from both ends while a blank inside stays, and a string
  // made only of blanks and controls becomes empty.
  EXPECT_EQ(TrimBlanksAndControls(QStringLiteral(" \t10.0.0.1\r\n ")), QStringLiteral("10.0.0.1"));
  EXPECT_EQ(TrimBlanksAndControls(QStringLiteral("a b")), QStringLiteral("a b"));
  EXPECT_EQ(TrimBlanksAndControls(QStringLiteral(" \x01 ")), QString());
}

}  // namespace
