// The server window's desktop integration, run once at the end of the window's start-up: the
// remembered window frame and the log view, whose colours and font follow every style change
// for as long as the window lives.
#pragma once

class QMainWindow;
class QPlainTextEdit;
namespace Ui {
class TfrmServer;
}

void IntegrateServerForm(QMainWindow& form, Ui::TfrmServer& ui);
// The log view: read-only, framed, monospaced, in the window's background and text colours.
void StyleServerLogView(QPlainTextEdit& log);
