// The log views of both windows keep only their newest lines: a long run, or a peer that makes
// a program log a line for every record it sends, must not grow them (or the text a window
// keeps beside them) without bound. Main thread only.
#pragma once

#include <QString>

class QPlainTextEdit;

// Lines a log keeps; older ones go first.
inline constexpr int kMaxLogLines = 5000;

// Caps the view at kMaxLogLines lines.
void CapLogView(QPlainTextEdit& view);
// Appends text (line ends included) at the end and scrolls there.
void AppendToLogView(QPlainTextEdit& view, const QString& text);

// A log's text kept in memory, capped like the view: once it holds a tenth more than
// kMaxLogLines lines, the oldest go, down to kMaxLogLines.
class TBoundedLogText {
 public:
  const QString& Text() const { return FText; }
  void Set(const QString& text);
  void Append(const QString& text);

 private:
  void Trim();

  QString FText;
  qsizetype FLines = 0;  // line ends in FText
};
