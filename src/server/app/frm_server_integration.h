// The server window's desktop integration, run once at the end of the window's start-up: the
// remembered window frame; the log view keeps its font and follows the window's colours.
#pragma once

class QMainWindow;
class QPlainTextEdit;
namespace Ui {
class TfrmServer;
}

void IntegrateServerForm(QMainWindow& form, Ui::TfrmServer& ui);
// The log view: read-only, framed, monospaced, in the window's background and text colours.
void StyleServerLogView(QPlainTextEdit& log);
