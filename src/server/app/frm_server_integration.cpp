#include "server/app/frm_server_integration.h"

#include "ui/log_view.h"
#include "ui/message_bus.h"
#include "ui/window_frame.h"
#include "ui_TfrmServer.h"

#include <QMainWindow>

void StyleServerLogView(QPlainTextEdit& log)
{
    PrepareLogView(log);
    SetLogViewColors(log, QColor(), QColor());
}

void IntegrateServerForm(QMainWindow& form, Ui::TfrmServer& ui)
{
    SetFrameAutosaveName(form, QStringLiteral("TfrmServer"));
    QPlainTextEdit* log = ui.memLog;
    QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::styleChanged, &form,
                     [log](const TStyleChangeMessage& m) {
                         if (m.AccentChanged || m.LightDarkChanged) StyleServerLogView(*log);
                     });
}
