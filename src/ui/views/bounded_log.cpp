/*
 * Keeps log text to kMaxLogLines lines in two places. The view is capped by its document's block
 * limit. TBoundedLogText counts line ends as text arrives and, in Trim, cuts the oldest lines.
 */
#include "ui/views/bounded_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

void CapLogView(QPlainTextEdit& view) { view.setMaximumBlockCount(kMaxLogLines); }

void AppendToLogView(QPlainTextEdit& view, const QString& text) {
  QTextCursor end(view.document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  QScrollBar* bar = view.verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TBoundedLogText::Set(const QString& text) {
  FText = text;
  FLines = FText.count(QLatin1Char('\n'));
  Trim();
}

void TBoundedLogText::Append(const QString& text) {
  FText += text;
  FLines += text.count(QLatin1Char('\n'));
  // Trimmed in batches, so that each appended line does not move the whole text.
  if (FLines > kMaxLogLines + kMaxLogLines / 10) Trim();
}

void TBoundedLogText::Trim() {
  qsizetype drop = FLines - kMaxLogLines;
  if (drop <= 0) return;
  qsizetype cut = 0;
  while (drop-- > 0) cut = FText.indexOf(QLatin1Char('\n'), cut) + 1;
  FText.remove(0, cut);
  FLines = kMaxLogLines;
}
