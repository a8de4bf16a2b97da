// The chart in the window: modes, 25-point histories, clearing, the 3D switch and its line
// widths, copying and saving a PNG through the save dialog.
#include "form_fixture.h"
#include "support/file_dialog_answer.h"

#include "ui/controls/native_popup_menu.h"
#include "ui/views/chart_widget.h"
#include "ui/views/results_chart.h"

#include <QClipboard>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QTest>

namespace {

// Each field is n times a fixed factor, so every point on the chart can be predicted. For n = 7
// this gives TCP up 7, TCP down 14, UDP up 21, UDP down 28, losses 0.07 and 0.035, and RTT 3.5.
TClientResults Cycle(int n) {
  TClientResults r;
  r.TCPUpMbps = n;
  r.TCPDownMbps = 2.0 * n;
  r.UDPUpMbps = 3.0 * n;
  r.UDPDownMbps = 4.0 * n;
  r.UDPUpLoss = n / 100.0;
  r.UDPDownLoss = n / 200.0;
  r.RTT = 0.5 * n;
  return r;
}

// This reads Active() of series 0 to 6 only, in index order. The eighth series is checked on its
// own, for staying empty.
std::vector<bool> ActiveSeries(TChartWidget& chart) {
  std::vector<bool> active;
  for (int s = 0; s < 7; ++s) active.push_back(chart.Series(s).Active());
  return active;
}

// Thirty updates into a 25-point history drop the five oldest cycles, so point i holds cycle i + 6
// at x = i. For series 1 (TCP down, factor 2), point 0 is cycle 6 and gives 12, and point 24 is
// cycle 30 and gives 60.
TEST_F(ClientFormTest, ThirtyCyclesKeepTheLastTwentyFiveInEveryMode) {
  MakeForm();
  TChartWidget& chart = *ui().Chart1;
  form->ClearChartData();
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(chart.Series(s).Count(), 0);
  for (int n = 1; n <= 30; ++n) form->UpdateCharts(Cycle(n));

  // Losses become percent: UDPUpLoss n/100 draws as n, and UDPDownLoss n/200 draws as 0.5n. So
  // cycle 30's down loss of 0.15 shows as 15. RTT is 0.5n as given.
  const double scale[7] = {1.0, 2.0, 3.0, 4.0, 1.0, 0.5, 0.5};  // loss drawn in percent
  for (int s = 0; s < 7; ++s) {
    const QVector<QPointF>& pts = chart.Series(s).Points();
    ASSERT_EQ(pts.size(), 25) << "series " << s;
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(pts[i].x(), i);
      EXPECT_DOUBLE_EQ(pts[i].y(), (i + 6) * scale[s]) << "series " << s << " point " << i;
    }
  }
  EXPECT_EQ(chart.Series(TChartWidget::Series8).Count(), 0);

  // The starting mode shows the four throughput series. Loss shows series 4 and 5, and RTT shows
  // series 6 alone. Each radio button only hides and shows series; it never refills or clears
  // them.
  EXPECT_EQ(ActiveSeries(chart), (std::vector<bool>{true, true, true, true, false, false, false}));
  ui().rbLoss->click();
  EXPECT_EQ(ActiveSeries(chart), (std::vector<bool>{false, false, false, false, true, true, false}));
  EXPECT_EQ(chart.Series(TChartWidget::Series5).Count(), 25) << "switching keeps the history";
  ui().rbRTT->click();
  EXPECT_EQ(ActiveSeries(chart), (std::vector<bool>{false, false, false, false, false, false, true}));
  ui().rbTP->click();
  EXPECT_EQ(ActiveSeries(chart), (std::vector<bool>{true, true, true, true, false, false, false}));

  // "Clear Data" empties the chart; the next cycle is a fresh history of zeros plus one point.
  ui().ClearData1->trigger();
  for (int s = 0; s < 7; ++s) EXPECT_EQ(chart.Series(s).Count(), 0);
  TClientResults quarterLoss;
  quarterLoss.UDPUpLoss = 0.25;
  // One update after clearing again yields 25 points: 24 zeros, then the new value last. A
  // UDPUpLoss of 0.25 is drawn as 25.0 at index 24.
  form->UpdateCharts(quarterLoss);
  const QVector<QPointF>& loss = chart.Series(TChartWidget::Series5).Points();
  ASSERT_EQ(loss.size(), 25);
  EXPECT_DOUBLE_EQ(loss[24].y(), 25.0);
  EXPECT_DOUBLE_EQ(loss[23].y(), 0.0);
}

// The window starts in 3D with line width 1 on every series. Each trigger of the menu action flips
// the chart view and the action's check mark together. The flat view uses width 2.
TEST_F(ClientFormTest, ThreeDSwitchFollowsTheMenuAndSetsLineWidths) {
  MakeForm();
  TChartWidget& chart = *ui().Chart1;
  // This covers all SeriesCount series, so the eight-entry expectations below hold only while
  // SeriesCount is 8.
  const auto widths = [&] {
    std::vector<int> w;
    for (int s = 0; s < TChartWidget::SeriesCount; ++s) w.push_back(chart.Series(s).LineWidth());
    return w;
  };
  ASSERT_TRUE(chart.View3D());
  EXPECT_EQ(widths(), std::vector<int>(8, 1));
  ui().N3D1->trigger();
  EXPECT_FALSE(chart.View3D());
  EXPECT_FALSE(ui().N3D1->isChecked());
  EXPECT_EQ(widths(), std::vector<int>(8, 2));
  ui().N3D1->trigger();
  EXPECT_TRUE(chart.View3D());
  EXPECT_TRUE(ui().N3D1->isChecked());
  EXPECT_EQ(widths(), std::vector<int>(8, 1));
}

TEST_F(ClientFormTest, ChartAndResultsMenusHoldTheirCommands) {
  MakeForm();
  const QList<QAction*> chartItems = {ui().N3D1, ui().ClearData1, ui().Copytoclipbloard1, ui().Saveas1};
  const QList<QAction*> resultsItems = {ui().CopyResults1};
  // The menus are found by object name: PopupMenu2 belongs to the chart and PopupMenu1 to the
  // results text. Items() must match the listed actions in this exact order.
  auto* chartMenu = form->findChild<TNativePopupMenu*>(QStringLiteral("PopupMenu2"));
  auto* resultsMenu = form->findChild<TNativePopupMenu*>(QStringLiteral("PopupMenu1"));
  ASSERT_NE(chartMenu, nullptr);
  ASSERT_NE(resultsMenu, nullptr);
  EXPECT_EQ(chartMenu->Items(), chartItems);
  EXPECT_EQ(resultsMenu->Items(), resultsItems);
  // With Qt::CustomContextMenu, Qt emits customContextMenuRequested instead of building a default
  // menu. That leaves the window to open its own popup.
  EXPECT_EQ(ui().Chart1->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(ui().memLatest->contextMenuPolicy(), Qt::CustomContextMenu);
  QStringList texts;
  for (QAction* a : chartItems) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"3D", "Clear Data", "Copy to clipboard", "Save As..."}));
  EXPECT_TRUE(ui().N3D1->isCheckable());
  EXPECT_EQ(ui().CopyResults1->text(), QStringLiteral("Copy to clipboard"));
}

TEST_F(ClientFormTest, CopyPutsTheChartOnTheClipboard) {
  MakeForm();
  QGuiApplication::clipboard()->clear();
  ui().Copytoclipbloard1->trigger();
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(image.isNull());
  // The clipboard image is in device pixels. For example, a 400×300 chart at pixel ratio 2 must
  // give an 800×600 image.
  EXPECT_EQ(image.size(), ui().Chart1->size() * ui().Chart1->devicePixelRatio());
}

// "Save As..." runs the save dialog window-modal on the window and waits for it: the answer comes
// from a timer while the dialog's own wait runs.
struct SaveAsCase {
  const char* name;
  // This is a path relative to the temporary folder, passed to the dialog as typed.
  const char* typed;    // the name chosen in the dialog
  const char* written;  // the file that must hold the PNG
};
// This makes gtest print the case's name instead of the raw bytes of the struct.
void PrintTo(const SaveAsCase& c, std::ostream* os) { *os << c.name; }

class SaveAsTest : public ClientFormTest, public ::testing::WithParamInterface<SaveAsCase> {};

// Five cycles give the chart content to render. The dialog's modality and parent are recorded
// inside the answer, because the dialog no longer exists once trigger() returns.
TEST_P(SaveAsTest, WritesThePngUnderTheChosenName) {
  MakeForm();
  for (int n = 1; n <= 5; ++n) form->UpdateCharts(Cycle(n));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Qt::WindowModality modality = Qt::NonModal;
  QWidget* parent = nullptr;
  FileDialogStep choose = ChooseAndAccept(dir.filePath(QString::fromLatin1(GetParam().typed)));
  AnswerNextFileDialog([&](QFileDialog& dialog) {
    modality = dialog.windowModality();
    parent = dialog.parentWidget();
    return choose(dialog);
  });
  ui().Saveas1->trigger();  // returns when the dialog has ended

  EXPECT_EQ(modality, Qt::WindowModal);
  EXPECT_EQ(parent, form.get());
  const QString path = dir.filePath(QString::fromLatin1(GetParam().written));
  QImage saved;
  ASSERT_TRUE(saved.load(path, "PNG")) << path.toStdString() << " holds no PNG";
  EXPECT_EQ(saved.size(), ui().Chart1->size() * ui().Chart1->devicePixelRatio());
  // Exactly one file must exist. A name typed without an extension must become "chart.png", with
  // no extra "chart" file beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// Each case is named after SaveAsCase::name, which gtest requires to be alphanumeric or
// underscore.
INSTANTIATE_TEST_SUITE_P(Names, SaveAsTest,
                         ::testing::Values(SaveAsCase{"WithoutExtensionGetsPng", "chart", "chart.png"},
                                           SaveAsCase{"WithPngKeepsIt", "results.png", "results.png"}),
                         [](const ::testing::TestParamInfo<SaveAsCase>& c) { return std::string(c.param.name); });

TEST_F(ClientFormTest, CancellingSaveAsWritesNothing) {
  MakeForm();
  QTemporaryDir dir;
  AnswerNextFileDialog([&](QFileDialog& dialog) {
    // The dialog is pointed at the empty temporary folder before cancelling, so checking that
    // folder covers the place the dialog showed.
    dialog.setDirectory(dir.path());
    return Cancel()(dialog);
  });
  ui().Saveas1->trigger();
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
  EXPECT_TRUE(form->findChildren<QFileDialog*>().isEmpty()) << "the dialog is gone after its end";
}

}  // namespace
