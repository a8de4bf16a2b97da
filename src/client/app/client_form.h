// TfrmClient: the client's main window. It shows the connection controls, the results text, the
// chart and the status log, and hands every command to the engine (TClientEventHandler), which
// reaches the window back through IClientView. In console mode the window has no area and the
// program connects by itself one second after start; it ends when the program that started it
// ends. Main thread only.
#pragma once

#include "client/engine/client_events.h"
#include "client/engine/client_startup.h"
#include "client/engine/client_view.h"

#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class TfrmClient;
}
class TNativePopupMenu;
class TNSTextViewDelegate2;
class TResultsChart;

// The maker's web page, opened by the logo and the two link texts.
inline constexpr char kMakerWebAddress[] = "https://velkor.example.com/linkprobe";

class TfrmClient : public QMainWindow, public IClientView {
  Q_OBJECT

 public:
  // Opens a file or web page with the system's default application; the result is not used.
  using TUrlOpener = std::function<void(const QUrl&)>;

  // Runs the whole start-up (DoFormCreate): in window mode the window is shown at its end.
  explicit TfrmClient(const TClientStartup& startup, QWidget* parent = nullptr);
  ~TfrmClient() override;

  TClientEventHandler& Engine() { return *FEngine; }
  TResultsChart& ResultsChart() { return *FResultsChart; }
  Ui::TfrmClient& Form() { return *ui; }
  bool ConsoleMode() const { return FStartup.ConsoleMode; }
  // Closes the window for a termination request: the settings are saved as at any close, but a
  // failure goes to standard error instead of a dialog.
  void CloseForTermination();
  // Replaces QDesktopServices::openUrl for the manual and the web link (tests).
  void SetUrlOpener(TUrlOpener opener) { FUrlOpener = std::move(opener); }

  // IClientView
  QString AddressText() const override;
  int PortValue() const override;
  int QoSIndex() const override;
  bool TCPOnlyChecked() const override;
  bool IsMainWindowVisible() const override;
  void AppendLogLine(const QString& line) override;
  void SetResultsText(const QString& text) override;
  void EnableControls(bool enabled) override;
  void UpdateCharts(const TClientResults& results) override;
  void ClearChartData() override;
  void AddRecentIP(const QString& address) override;

  // Handlers of the window's own commands.
  void ConsoleTimerTimer();
  void cbIPKeyUp(int key);
  void ShowHelp();
  void ImageClick();
  void ChartTypeClick();
  void View3DClick();
  void ClearDataClick();
  void CopyChartClick();
  void SaveChartClick();
  void CopyResultsClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void CreateNativeControls();  // client_form_controls.cpp
  void DoFormCreate();
  void BindEvents();
  void FormResize();
  int MenuBarHeight() const;
  void PlaceLogo();
  void FormClose();
  void FormDestroy();
  void PrepareLogo();

  std::unique_ptr<Ui::TfrmClient> ui;
  TClientStartup FStartup;
  std::unique_ptr<TClientEventHandler> FEngine;
  std::unique_ptr<TResultsChart> FResultsChart;
  TNativePopupMenu* PopupMenu1 = nullptr;  // results text: "Copy to clipboard"
  TNativePopupMenu* PopupMenu2 = nullptr;  // chart: "3D", "Clear Data", "Copy to clipboard", "Save As..."
  TNSTextViewDelegate2* FTextViewDelegate = nullptr;  // the log's
  QTimer ConsoleTimer;          // console start, once, 1 s after start-up
  TUrlOpener FUrlOpener;
  bool FTerminating = false;  // closing for a termination request
};
