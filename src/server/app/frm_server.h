#pragma once

// The server's window: port and protocol settings, the logo with the maker's link, and the log
// view that shows the engine's status display or, in debug mode, its log. The window owns the
// engine and is the engine's view.

#include "server/engine/server_view.h"
#include "ui/views/bounded_log.h"
#include "ui_TfrmServer.h"

#include <QMainWindow>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class TNativePopupMenu;
class TNSTextViewDelegate2;
class TServerEventHandler;

class TfrmServer : public QMainWindow, public IServerView {
 public:
  // Opens the manual and the web page; QDesktopServices::openUrl unless a test gives another.
  using TUrlOpener = std::function<bool(const QUrl&)>;

  static inline const QString kMakerWebAddress = QStringLiteral("https://velkor.example.com/linkprobe");

  // Runs the whole start-up with the program's arguments (without the program name): loads
  // the settings, shows the window and starts the engine's housekeeping timer.
  explicit TfrmServer(const QStringList& args, TUrlOpener openUrl = {}, QWidget* parent = nullptr);
  ~TfrmServer() override;

  // Starts the next instance when Apply is pressed; this program again unless a test gives
  // another. True when it started.
  using TRestarter = std::function<bool()>;
  void SetRestarter(TRestarter restart) { m_restart = std::move(restart); }

  int PortBoxValue() const override;
  bool IPv6Checked() const override;
  QString LogText() const override;
  void SetLogText(const QString& text) override;
  void AppendLogText(const QString& text) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // FormKeyDown
  void closeEvent(QCloseEvent* event) override;   // FormClose
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateNativeControls();  // frm_server_controls.cpp
  void BindEvents();
  void DoFormCreate();
  void StyleLogView();
  void SaveSettings();

  void btnApplyClick();
  void Image1Click();
  void spnPortChange();
  void rb4Click();
  void ShowHelp();

  Ui::TfrmServer ui;
  QStringList m_args;
  TUrlOpener m_openUrl;
  TRestarter m_restart;
  // The log's text as the engine wrote it. The view turns CR LF into line breaks, so its own
  // text would never compare equal to the status display and be replaced at every tick.
  TBoundedLogText m_logText;  // the view's text as the engine wrote it (CR LF kept)
  TNativePopupMenu* memEmpty = nullptr;  // no items: the log's menu shows nothing
  TNSTextViewDelegate2* FTextViewDelegate = nullptr;  // the log's
  std::unique_ptr<TServerEventHandler> m_engine;  // after ui: destroyed before the widgets
};
