/*
 * Implements the server window: it builds the controls, owns the engine and serves as the engine's
 * view for port, protocol and log text. The constructor does all start-up in a fixed order:
 * controls, engine, signal bindings, settings load and show, and then the idle timer. Settings are
 * saved on close and on Apply; Apply also closes the sockets, stores the frame, starts a fresh
 * instance and closes this window. Opening links and restarting go through replaceable function
 * objects, so other code can substitute them.
 */
#include "server/app/frm_server.h"

#include "common/clocks.h"
#include "platform/app_nap.h"
#include "platform/app_paths.h"
#include "platform/termination_signal.h"
#include "platform/user_ini_file.h"
#include "server/app/frm_server_integration.h"
#include "server/app/gui_settings_io_server.h"
#include "server/engine/server_events.h"
#include "server/engine/server_startup.h"
#include "ui/controls/native_popup_menu.h"
#include "ui/desktop/window_frame.h"
#include "ui/views/bounded_log.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>

#include <cstdio>

TfrmServer::TfrmServer(const QStringList& args, TUrlOpener openUrl, QWidget* parent)
    : QMainWindow(parent), m_args(args), m_openUrl(std::move(openUrl)) {
  // An empty opener given by the caller falls back to the desktop's default handler.
  if (!m_openUrl) m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  // Started without arguments: a port on this command line would override the port being applied.
  m_restart = [] { return QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList()); };
  ui.setupUi(this);
  CreateNativeControls();
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

  ui.Image1->setPixmap(QPixmap(AppResourcesPath() + QStringLiteral("logo.png")));
  auto* glow = new QGraphicsDropShadowEffect(ui.Image1);
  glow->setOffset(0, 0);
  glow->setBlurRadius(8);
  glow->setColor(QColor(255, 250, 240, 230));  // floral white
  ui.Image1->setGraphicsEffect(glow);
  // Clicks on the logo reach eventFilter, which opens the maker's page.
  ui.Image1->installEventFilter(this);
  for (QLabel* link : {ui.Text1, ui.Text2}) {
    QFont font = link->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    link->setFont(font);
    link->setForegroundRole(QPalette::Link);
  }

  // The engine is given this window as its view, so it exists before DoFormCreate configures and
  // starts it.
  m_engine = std::make_unique<TServerEventHandler>(*this);
  m_engine->SendAbortFd = TerminationWakeFd();
  // Bound before DoFormCreate, so loading the port into the spin box fires spnPortChange.
  BindEvents();
  DoFormCreate();
  IntegrateServerForm(*this, ui);
  // The log's only menu, given after the log view's set-up took its standard one away. The
  // delegate keeps requests from reaching it; should one get past, it finds nothing to show.
  memEmpty->AttachTo(ui.memLog);
}

TfrmServer::~TfrmServer() = default;

void TfrmServer::BindEvents() {
  connect(ui.btnApply, &QPushButton::clicked, this, &TfrmServer::btnApplyClick);
  connect(ui.spnPort, &QSpinBox::valueChanged, this, &TfrmServer::spnPortChange);
  connect(ui.rb4, &QRadioButton::clicked, this, &TfrmServer::rb4Click);
  connect(ui.rb6, &QRadioButton::clicked, this, &TfrmServer::rb4Click);
  connect(ui.mnuHelp, &QAction::triggered, this, &TfrmServer::ShowHelp);
}

void TfrmServer::DoFormCreate() {
  PreventAppNap();
  m_engine->TicksPerSecond = GetTicksPerSecond();
  const TServerStartup startup = ParseServerArgs(m_args);
  m_engine->SetDebugMode(startup.DebugMode);
  {
    // The braces end the ini object's life as soon as the settings are loaded.
    TUserInifile ini;
    LoadServerSettings(ini, ui);
  }
  // Disabled after the load, undoing the enable caused by the load's own valueChanged signal.
  ui.btnApply->setEnabled(false);
  m_engine->SetCmdLinePort(startup.CmdLinePort);
  setWindowTitle(windowTitle() + QStringLiteral(" - Ver. ") + GetAppVersion());
  StyleLogView();
  show();
  // Started last, once the window is shown and the engine is fully configured.
  m_engine->StartIdleTimer();
}

void TfrmServer::StyleLogView() {
  StyleServerLogView(*ui.memLog);
  CapLogView(*ui.memLog);
}

int TfrmServer::PortBoxValue() const { return ui.spnPort->value(); }

bool TfrmServer::IPv6Checked() const { return ui.rb6->isChecked(); }

QString TfrmServer::LogText() const { return m_logText.Text(); }

void TfrmServer::SetLogText(const QString& text) {
  // The raw text is kept apart from the view, for LogText.
  m_logText.Set(text);
  ui.memLog->setPlainText(text);
}

void TfrmServer::AppendLogText(const QString& text) {
  m_logText.Append(text);
  AppendToLogView(*ui.memLog, text);
}

void TfrmServer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1) {
    ShowHelp();
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void TfrmServer::closeEvent(QCloseEvent* event) {
  // Every close saves, including the close that follows Apply.
  SaveSettings();
  QMainWindow::closeEvent(event);
}

bool TfrmServer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui.Image1 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A release counts only inside the logo, so a press that is dragged off it opens nothing.
    if (mouse->button() == Qt::LeftButton && ui.Image1->rect().contains(mouse->position().toPoint())) {
      Image1Click();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmServer::SaveSettings() {
  TUserInifile ini;
  SaveServerSettings(ini, ui);
}

void TfrmServer::btnApplyClick() {
  // This instance's sockets are freed before the next instance starts.
  m_engine->CloseSockets();
  // Saved before the new instance starts, so that it reads the values Apply was pressed for
  // and opens where this window is.
  SaveSettings();
  StoreWindowFrame(*this);
  // A failed start is only reported on stderr; the window still closes.
  if (!m_restart()) {
    std::fprintf(stderr, "lpserver: could not start %s again\n", qPrintable(QCoreApplication::applicationFilePath()));
  }
  close();
}

void TfrmServer::Image1Click() { m_openUrl(QUrl(kMakerWebAddress)); }

// Any change of port or protocol enables Apply; both radio buttons share rb4Click.
void TfrmServer::spnPortChange() { ui.btnApply->setEnabled(true); }

void TfrmServer::rb4Click() { ui.btnApply->setEnabled(true); }

void TfrmServer::ShowHelp() {
  // The manual is opened from the application's resources through the same opener as the web link.
  m_openUrl(QUrl::fromLocalFile(AppResourcesPath() + QStringLiteral("lp.pdf")));
}
