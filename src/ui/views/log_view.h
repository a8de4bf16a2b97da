#pragma once

// The log views of both windows: a read-only QPlainTextEdit with a sunken frame, no context
// menu, an I-beam cursor and a monospaced 12-point font. Its background and text colours are
// either fixed or follow the window's background and text colours; either way they, and the
// font, are put back when a later restyle of the form or a palette change touches them.
// Main thread only.

#include <QColor>
#include <QFont>

class QPlainTextEdit;

// "Menlo-Regular" at 12 points of the system the windows were drawn for, where a point is a
// logical pixel; the system's monospaced family stands in where Menlo is missing.
QFont LogViewFont();

// The one-time set-up; textInset (horizontal, vertical) is the gap around the text.
void PrepareLogView(QPlainTextEdit& view, int insetX = 0, int insetY = 0);

// An invalid background follows the window's background colour, an invalid text colour the
// window's text colour.
void SetLogViewColors(QPlainTextEdit& view, const QColor& background, const QColor& text);

// Sets the font and keeps it: a later font change (a restyle pass) is undone.
void KeepMonospacedFont(QPlainTextEdit& view);
