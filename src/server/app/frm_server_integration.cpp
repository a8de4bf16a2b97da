#include "server/app/frm_server_integration.h"

#include "ui/desktop/window_frame.h"
#include "ui/views/log_view.h"
#include "ui_TfrmServer.h"

#include <QMainWindow>

void StyleServerLogView(QPlainTextEdit& log)
{
    PrepareLogView(log);
    SetLogViewColors(log, QColor(), QColor());
}

void IntegrateServerForm(QMainWindow& form, Ui::TfrmServer&)
{
    // The log's colours follow the window's palette by themselves (see SetLogViewColors), so a
    // style change needs nothing more here.
    SetFrameAutosaveName(form, QStringLiteral("TfrmServer"));
}
