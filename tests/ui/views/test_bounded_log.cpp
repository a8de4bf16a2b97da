// The log views keep their newest lines only, in the view and in the text kept beside it.
#include "ui/views/bounded_log.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// Each line ends in CR LF; the tests count lines by the LF alone.
QString Line(int n) { return QStringLiteral("line %1\r\n").arg(n); }

TEST(LogView, KeepsTheNewestLinesAndShowsTheEnd) {
  QPlainTextEdit view;
  view.resize(300, 200);
  CapLogView(view);
  // A thousand lines beyond the cap force the view to drop its oldest blocks.
  constexpr int kLines = kMaxLogLines + 1000;
  for (int n = 1; n <= kLines; ++n) AppendToLogView(view, Line(n));
  EXPECT_LE(view.document()->blockCount(), kMaxLogLines);
  // The last block is the empty one after the final line ending, so the newest line is the block
  // before it.
  EXPECT_EQ(view.document()->lastBlock().previous().text().trimmed(), QStringLiteral("line %1").arg(kLines));
  EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("line 1\n")));
  EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
}

TEST(LogView, TheTextKeptBesideItIsCappedTooAndCutAtLineEnds) {
  // Appending twenty times the cap checks that the kept text is trimmed repeatedly, not only once.
  TBoundedLogText log;
  constexpr int kLines = 20 * kMaxLogLines;
  for (int n = 1; n <= kLines; ++n) log.Append(Line(n));
  const qsizetype lines = log.Text().count(QLatin1Char('\n'));
  EXPECT_GE(lines, kMaxLogLines);
  // The text may run up to a tenth over the cap before it is cut, and each cut falls at a line
  // start.
  EXPECT_LE(lines, kMaxLogLines + kMaxLogLines / 10);
  EXPECT_TRUE(log.Text().startsWith(QStringLiteral("line "))) << "cut inside a line";
  EXPECT_TRUE(log.Text().endsWith(Line(kLines)));

  QString many;
  for (int n = 1; n <= kMaxLogLines + 1; ++n) many += Line(n);
  // Set with one line over the cap keeps exactly kMaxLogLines, dropping the first line.
  log.Set(many);
  EXPECT_EQ(log.Text().count(QLatin1Char('\n')), kMaxLogLines);
  EXPECT_TRUE(log.Text().startsWith(Line(2)));
}

}  // namespace
