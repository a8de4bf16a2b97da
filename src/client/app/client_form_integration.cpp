/*
 * Attaches the desktop integration to a client window. The application delegate is installed once
 * per process, and a named child object holding the chart save dialog is hung on the form so that
 * ChooseChartFile can find it later by name. The log view is prepared in every mode. In window
 * mode the frame autosave name, the touch bar buttons and the chart and log appearance are set up,
 * and the appearance is reapplied whenever the accent colour or light/dark mode changes.
 */
#include "client/app/client_form_integration.h"

#include "client/app/client_form.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/uihelper.h"
#include "ui/desktop/app_delegate.h"
#include "ui/desktop/open_save_panels.h"
#include "ui/desktop/touch_bar_controller.h"
#include "ui/desktop/window_frame.h"
#include "ui/views/log_view.h"
#include "ui/views/results_chart.h"
#include "ui_TfrmClient.h"

#include <QCoreApplication>

#include <exception>
#include <memory>

namespace {

// Pixel insets handed to PrepareLogView for the log's text.
constexpr int kLogInsetX = 2;
constexpr int kLogInsetY = 4;

// Holds what the integration gives the form; a child of the form, so it goes with it.
class TClientIntegration : public QObject {
public:
    // Parented to the form, so it is deleted with it; IntegrationOf finds it by this object name.
    explicit TClientIntegration(TfrmClient& form) : QObject(&form) { setObjectName(QStringLiteral("lp_integration")); }
    TSaveDialog SaveDialog{this};
};

// Looks only at direct children, so it returns null for a form that IntegrateClientForm has not
// processed.
TClientIntegration* IntegrationOf(TfrmClient& form)
{
    return form.findChild<TClientIntegration*>(QStringLiteral("lp_integration"), Qt::FindDirectChildrenOnly);
}

// Adds, in this order, a flexible space, Connect and Disconnect; each button is named and labelled
// after its widget.
void AddTouchBarButtons(Ui::TfrmClient& ui)
{
    TVelkTouchBar& bar = GetTouchBar();
    const QMetaObject& form = TfrmClient::staticMetaObject;
    bar.AddButtonForForm(form, kFlexibleSpace, QString(), QImage(), QString(), true, false, 0);
    bar.AddButtonForForm(form, ui.btnConnect->objectName(), ui.btnConnect->text(), QImage(), QString(), true, false,
                         kConnectBezel);
    bar.AddButtonForForm(form, ui.btnDisconnect->objectName(), ui.btnDisconnect->text(), QImage(), QString(), true,
                         false, kDisconnectBezel);
}

}  // namespace

void IntegrateClientForm(TfrmClient& form)
{
    Ui::TfrmClient& ui = form.Form();
    // One delegate per process, though tests build many windows in one.
    if (InstalledAppDelegate() == nullptr) {
        InstallApplicationDelegate({});
        TApplicationEvents::Instance().Attach(CommandLineFiles(QCoreApplication::arguments()));
    }
    // Created before the console-mode return, so the save dialog exists in both modes.
    new TClientIntegration(form);
    PrepareLogView(*ui.memLog, kLogInsetX, kLogInsetY);
    if (form.ConsoleMode()) return;

    SetFrameAutosaveName(form, QStringLiteral("TfrmClient"));
    AddTouchBarButtons(ui);
    ApplyAppearance(form);
    // The form is also the connection's context object, so the connection ends when the form is
    // destroyed and the captured reference is never used after that.
    QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::styleChanged, &form,
                     [&form](const TStyleChangeMessage& m) {
                         if (m.AccentChanged || m.LightDarkChanged) ApplyAppearance(form);
                     });
}

// Reads the current dark-mode flag and accent colour from TUIHelper each time, so a call after a
// style change picks up the new values.
void ApplyAppearance(TfrmClient& form)
{
    Ui::TfrmClient& ui = form.Form();
    const bool dark = TUIHelper::IsDarkMode;
    form.ResultsChart().ApplyChartAppearance(dark, QColor::fromRgba(TUIHelper::AccentColor));
    SetLogViewColors(*ui.memLog, dark ? QColor::fromRgba(kDarkLogBackground) : QColor(),
                     QColor::fromRgba(TUIHelper::GetStyledTextFontColor()));
    KeepMonospacedFont(*ui.memLatest);
    KeepMonospacedFont(*ui.memLog);
}

// Returns the first chosen file, or an empty string when the integration is missing, the dialog is
// cancelled, or the dialog throws; a throw is also logged as a warning.
QString ChooseChartFile(TfrmClient& form)
{
    TClientIntegration* integration = IntegrationOf(form);
    if (integration == nullptr) return {};
    TSaveDialog& dialog = integration->SaveDialog;
    dialog.SetDefaultExt(QStringLiteral("png"));
    try {
        if (dialog.Execute()) return dialog.Files().value(0);
    } catch (const std::exception& e) {
        qWarning("Save As: %s", e.what());
    }
    return {};
}
