/*
 * Builds and drives the client's main window. FormCreate sets up the designer form, the native
 * controls, the engine and the chart, and binds the signals; DoFormCreate then loads the settings
 * and either shows the window or, in console mode, starts a one-second timer that copies the
 * startup values into the controls and connects. The engine reads those controls and writes log
 * lines, results, chart data and the address history back through the IClientView methods here.
 * Closing saves the settings except in console mode, and destruction closes the shared results
 * opened at start-up. An event filter turns top-panel resizes into logo placement, Enter in the
 * address box into a connect, and left clicks on the logo or link texts into opening the web page.
 */
#include "client/app/client_form.h"

#include "client/app/client_form_integration.h"
#include "client/app/client_settings_io.h"
#include "client/engine/client_settings.h"
#include "platform/app_nap.h"
#include "platform/app_paths.h"
#include "platform/parent_watch.h"
#include "ui/views/bounded_log.h"
#include "ui/views/chart_widget.h"
#include "ui/views/results_chart.h"
#include "ui_TfrmClient.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextCursor>

#include <cstdio>
#include <exception>

namespace {

// Client-area size in window mode; the menu bar's height is added to the height wherever these are
// applied.
constexpr int kClientWidth = 730;
constexpr int kClientHeight = 595;
constexpr int kMinWidth = 670;
constexpr int kMinHeight = 450;
constexpr int kLogoRightGap = 10;

const char kReadyText[] =
    "Ready for testing. Enter the IP address of the computer running the server part of the "
    "Linkprobe and click \"Connect\". Press F1 for help.\r\n";

// Brace initialisation by position, so this order must match the member order of ChartValues.
ChartValues ToChartValues(const TClientResults& r) {
  return {r.TCPUpMbps, r.TCPDownMbps, r.UDPUpMbps, r.UDPDownMbps, r.UDPUpLoss, r.UDPDownLoss, r.RTT};
}

void OneFontPointSmaller(QWidget* w) {
  QFont font = w->font();
  font.setPointSizeF(font.pointSizeF() - 1.0);
  w->setFont(font);
}

}  // namespace

TfrmClient::TfrmClient(const TClientStartup& startup, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TfrmClient>()), FStartup(startup),
      FUrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  FormCreate();
}

TfrmClient::~TfrmClient() { FormDestroy(); }

// Order matters: setupUi creates every ui member used below, and the engine and the chart must
// exist before DoFormCreate calls into them.
void TfrmClient::FormCreate() {
  ui->setupUi(this);
  CreateNativeControls();
  // The address typed is the address used: no completion from the history inside the box.
  ui->cbIP->setCompleter(nullptr);
  CapLogView(*ui->memLog);
  FEngine = std::make_unique<TClientEventHandler>(*this);
  FResultsChart = std::make_unique<TResultsChart>(*ui->Chart1);
  // The first menu is the application menu of other platforms; it has nothing to show here.
  ui->MenuItem0->menuAction()->setVisible(false);
  OneFontPointSmaller(ui->Text1);
  OneFontPointSmaller(ui->Text2);
  PrepareLogo();
  // Single-shot, so the console start runs once; only DoFormCreate's console branch starts it.
  ConsoleTimer.setSingleShot(true);
  ConsoleTimer.setInterval(1000);

  BindEvents();
  DoFormCreate();
  // The limit is the client area's; the menu bar comes on top of it. Set before the stored
  // frame is fitted to the screen, which keeps the window at least this large.
  if (!FStartup.ConsoleMode) setMinimumSize(kMinWidth, kMinHeight + MenuBarHeight());
  IntegrateClientForm(*this);

  // Without dropping the layout's size constraint, the layout's own minimum would enlarge the 0 x
  // 0 window again.
  if (FStartup.ConsoleMode) {
    // No area on the screen; the window still counts as shown.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    resize(0, 0);
    show();
  }
}

void TfrmClient::BindEvents() {
  connect(ui->btnConnect, &QPushButton::clicked, this, [this] { FEngine->ConnectClick(); });
  connect(ui->btnDisconnect, &QPushButton::clicked, this, [this] { FEngine->DisconnectClick(); });
  connect(&ConsoleTimer, &QTimer::timeout, this, &TfrmClient::ConsoleTimerTimer);
  for (QRadioButton* rb : {ui->rbTP, ui->rbLoss, ui->rbRTT})
    connect(rb, &QRadioButton::toggled, this, &TfrmClient::ChartTypeClick);
  // These filters route the logo's and link texts' mouse releases and the address box's key
  // releases to eventFilter.
  for (QWidget* w : {static_cast<QWidget*>(ui->Image1), static_cast<QWidget*>(ui->Text1),
                     static_cast<QWidget*>(ui->Text2)})
    w->installEventFilter(this);
  ui->cbIP->installEventFilter(this);
  ui->pnlTop->installEventFilter(this);
  connect(ui->CopyResults1, &QAction::triggered, this, &TfrmClient::CopyResultsClick);
  connect(ui->Copytoclipbloard1, &QAction::triggered, this, &TfrmClient::CopyChartClick);
  connect(ui->Saveas1, &QAction::triggered, this, &TfrmClient::SaveChartClick);
  connect(ui->N3D1, &QAction::triggered, this, &TfrmClient::View3DClick);
  connect(ui->ClearData1, &QAction::triggered, this, &TfrmClient::ClearDataClick);
  connect(ui->mnuHelp, &QAction::triggered, this, &TfrmClient::ShowHelp);
}

// The console branch returns before the window is sized and shown, so in console mode the chart is
// never prepared and the ready text is never set.
void TfrmClient::DoFormCreate() {
  PreventAppNap();
  FEngine->OpenSharedResults();
  FEngine->SetDebugMode(FStartup.DebugMode);
  FEngine->SetConsoleMode(FStartup.ConsoleMode, FStartup.NoUDP);
  LoadSettings(*this);
  setWindowTitle(windowTitle() + QStringLiteral(" - Ver. %1").arg(GetAppVersion()));

  if (FStartup.ConsoleMode) {
    WatchParentProcess();
    ConsoleTimer.start();
    return;
  }
  // With a menu bar 24 px high, for example, this gives 730 x 619.
  resize(kClientWidth, kClientHeight + MenuBarHeight());
  show();
  FResultsChart->PrepareChart(ui->N3D1->isChecked());
  ChartTypeClick();
  FEngine->UpdateResultsText();
  ui->memLog->setPlainText(QString::fromLatin1(kReadyText));
}

// Outside console mode this does nothing. With invalid startup values nothing connects; otherwise
// the controls are filled first because ConnectClick reads the address, port and QoS back through
// the IClientView getters.
void TfrmClient::ConsoleTimerTimer() {
  if (!FStartup.ConsoleMode) return;
  ConsoleTimer.stop();
  if (!FStartup.Valid) return;
  ui->cbIP->setEditText(FStartup.Address);
  ui->spnPort->setValue(FStartup.Port);
  ui->cbQoS->setCurrentIndex(FStartup.QoSIndex);
  FEngine->ConnectClick();
}

// Both Return and the keypad's Enter start a connection.
void TfrmClient::cbIPKeyUp(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) FEngine->ConnectClick();
}

void TfrmClient::ShowHelp() { FUrlOpener(QUrl::fromLocalFile(AppResourcesPath() + QStringLiteral("lp.pdf"))); }

void TfrmClient::ImageClick() { FUrlOpener(QUrl(QString::fromLatin1(kMakerWebAddress))); }

int TfrmClient::MenuBarHeight() const { return menuBar()->sizeHint().height(); }

// Grows only the dimension that is too small: 600 x 500 with a 24 px menu bar gives a minimum
// height of 474, so the window becomes 670 x 500. Console mode is exempt so its 0 x 0 size stays.
void TfrmClient::FormResize() {
  const int minHeight = kMinHeight + MenuBarHeight();
  if (!FStartup.ConsoleMode && (width() < kMinWidth || height() < minHeight))
    resize(std::max(width(), kMinWidth), std::max(height(), minHeight));
}

void TfrmClient::PlaceLogo() {
  // The top panel spans the client area; its width is current only once the layout has run.
  const int clientWidth = ui->pnlTop->width();
  // Right-aligned by hand, 10 px from the panel's right edge, keeping the logo's current y.
  ui->Image1->move(clientWidth - ui->Image1->width() - kLogoRightGap, ui->Image1->y());
  // The link texts keep their distance to the right edge.
  for (QLabel* text : {ui->Text1, ui->Text2})
    text->move(clientWidth - text->width() - kLogoRightGap, text->y());
}

// A failed save never stops the close; it is reported either on standard error or in a modal box.
void TfrmClient::FormClose() {
  // In console mode the controls hold the starting program's values, not the user's choices.
  if (FStartup.ConsoleMode) return;
  try {
    SaveSettings(*this);
  } catch (const std::exception& e) {
    // The window closes anyway; say that the settings were not kept. A program asked to end
    // must end: no dialog then, that would wait for a user who is not there.
    if (FTerminating) {
      std::fprintf(stderr, "lpclient: the settings could not be saved: %s\n", e.what());
      return;
    }
    // No parent and exec(): the box blocks until dismissed, and WA_DeleteOnClose frees it once
    // closed.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("The settings could not be saved: %1").arg(QString::fromUtf8(e.what())),
                                QMessageBox::Ok, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->exec();
  }
}

// The flag must be set before close(), because FormClose reads it during the close event.
void TfrmClient::CloseForTermination() {
  FTerminating = true;
  close();
}

void TfrmClient::FormDestroy() { FEngine->CloseSharedResults(); }

// A missing logo file leaves the label without a picture, but the glow is still attached. Scaling
// keeps the aspect ratio, so a 290 x 210 image fits a 145 x 105 label at exactly half size.
void TfrmClient::PrepareLogo() {
  const QPixmap logo(AppResourcesPath() + QStringLiteral("logo.png"));
  if (!logo.isNull())
    ui->Image1->setPixmap(logo.scaled(ui->Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  auto* glow = new QGraphicsDropShadowEffect(ui->Image1);
  glow->setOffset(0, 0);
  glow->setBlurRadius(12);
  glow->setColor(QColor(0x42, 0x77, 0xA3, 160));
  ui->Image1->setGraphicsEffect(glow);
}

// --- IClientView -------------------------------------------------------------------------------

QString TfrmClient::AddressText() const { return ui->cbIP->currentText(); }

int TfrmClient::PortValue() const { return ui->spnPort->value(); }

int TfrmClient::QoSIndex() const { return ui->cbQoS->currentIndex(); }

bool TfrmClient::TCPOnlyChecked() const { return ui->chkTCPOnly->isChecked(); }

bool TfrmClient::IsMainWindowVisible() const { return isVisible(); }

// Moving the cursor to the end keeps the newest line in view.
void TfrmClient::AppendLogLine(const QString& line) {
  AppendToLogView(*ui->memLog, line);
  ui->memLog->moveCursor(QTextCursor::End);
}

void TfrmClient::SetResultsText(const QString& text) { ui->memLatest->setPlainText(text); }

// The Disconnect button is not in this list, so this call never changes it.
void TfrmClient::EnableControls(bool enabled) {
  for (QWidget* w : {static_cast<QWidget*>(ui->btnConnect), static_cast<QWidget*>(ui->cbIP),
                     static_cast<QWidget*>(ui->cbQoS), static_cast<QWidget*>(ui->spnPort),
                     static_cast<QWidget*>(ui->chkTCPOnly)})
    w->setEnabled(enabled);
}

// The chart is asked to redraw only when the window is visible and not in console mode; the values
// are passed in either case.
void TfrmClient::UpdateCharts(const TClientResults& results) {
  FResultsChart->UpdateCharts(ToChartValues(results), IsMainWindowVisible() && !FStartup.ConsoleMode);
}

void TfrmClient::ClearChartData() { FResultsChart->ClearChartData(); }

// The combo's items are copied into a list, the list is updated by the free AddRecentIP, and the
// combo is refilled from it. The signal blocker keeps the combo's signals quiet while it is
// cleared and refilled.
void TfrmClient::AddRecentIP(const QString& address) {
  QStringList history;
  for (int i = 0; i < ui->cbIP->count(); ++i) history.append(ui->cbIP->itemText(i));
  ::AddRecentIP(history, address);
  // Refilling the list would replace the typed text with the first entry: keep the text.
  const QString text = ui->cbIP->currentText();
  const QSignalBlocker block(ui->cbIP);
  ui->cbIP->clear();
  ui->cbIP->addItems(history);
  ui->cbIP->setEditText(text);
}

// --- chart and results menus -------------------------------------------------------------------

void TfrmClient::ChartTypeClick() {
  FResultsChart->ChartTypeClick(ui->rbTP->isChecked(), ui->rbLoss->isChecked(), ui->rbRTT->isChecked());
}

void TfrmClient::View3DClick() {
  // The action has already flipped its own check mark; make it follow the chart.
  ui->N3D1->setChecked(FResultsChart->View3DClick());
}

void TfrmClient::ClearDataClick() { FResultsChart->ClearChartData(); }

void TfrmClient::CopyChartClick() { FResultsChart->CopyChartToClipboard(); }

// An empty path means the dialog was cancelled or could not be shown. The error box uses open(),
// so unlike the close-time box it does not block.
void TfrmClient::SaveChartClick() {
  const QString path = ChooseChartFile(*this);
  if (path.isEmpty()) return;
  QString error;
  if (FResultsChart->SaveChart(path, &error)) return;
  // The error names the file and the reason already.
  auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

// The clipboard can be unavailable; then nothing is copied.
void TfrmClient::CopyResultsClick() {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(ui->memLatest->toPlainText());
}

// --- events --------------------------------------------------------------------------------------

void TfrmClient::resizeEvent(QResizeEvent* event) {
  // The base handler runs first, so FormResize sees the new size.
  QMainWindow::resizeEvent(event);
  FormResize();
}

// F1 is consumed here; every other key takes the normal route.
void TfrmClient::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    ShowHelp();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// Settings are saved before the base class handles the close; nothing here ignores the event, so
// the window always closes.
void TfrmClient::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

// Every event still goes on to the base filter, so the watched widgets keep their normal handling.
bool TfrmClient::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->pnlTop && event->type() == QEvent::Resize) {
    PlaceLogo();
  } else if (watched == ui->cbIP && event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat releases are skipped, so holding Enter connects only once.
    if (!key->isAutoRepeat()) cbIPKeyUp(key->key());
  } else if (event->type() == QEvent::MouseButtonRelease &&
             (watched == ui->Image1 || watched == ui->Text1 || watched == ui->Text2)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Like a button, the click counts only when the left button is released inside the widget;
    // dragging off before releasing cancels it.
    if (mouse->button() == Qt::LeftButton && static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()))
      ImageClick();
  }
  return QMainWindow::eventFilter(watched, event);
}
