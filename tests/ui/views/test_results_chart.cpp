// The results chart: the 25-point histories, chart modes, 3D switch, clearing, copying, saving
// and the appearance colours, driven on a real chart widget.
#include "ui/views/results_chart.h"

#include "ui/views/chart_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace {

// The seven measured series; the chart also has Series8, which never receives data.
constexpr int kSeven = ChartHistory::SeriesCount;

// One value for each of the seven ChartValues fields.
ChartValues AllValues(double v) { return {v, v, v, v, v, v, v}; }

class ResultsChart : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(480, 300);
    // Starts every test in the flat view with throughput mode selected.
    results.PrepareChart(false);
    results.ChartTypeClick(true, false, false);
  }
  // The y values of one series, in point order, after checking x = 0 .. n-1.
  std::vector<double> Ys(int series) {
    std::vector<double> ys;
    const QVector<QPointF>& pts = chart.Series(series).Points();
    for (qsizetype i = 0; i < pts.size(); ++i) {
      // Checks that point i has x = i before collecting its y.
      EXPECT_EQ(pts[i].x(), double(i)) << "series " << series;
      ys.push_back(pts[i].y());
    }
    return ys;
  }
  TChartWidget chart;
  // Declared after chart, so the chart is built first and is destroyed after results.
  TResultsChart results{chart};
};

TEST_F(ResultsChart, PrepareChartTitlesSeriesAndAppliesView) {
  const char* titles[kSeven] = {"TCP Upstream",      "TCP Downstream",      "UDP Upstream", "UDP Downstream",
                                "UDP Upstream Loss", "UDP Downstream Loss", "RTT"};
  for (int s = 0; s < kSeven; ++s) {
    EXPECT_EQ(chart.Series(s).Title(), QString::fromLatin1(titles[s]));
    EXPECT_EQ(chart.Series(s).LegendLabel(), QString::fromLatin1(titles[s]));
  }
  // Series8 is fully transparent with a legend text of one space, so it draws nothing and shows a
  // blank label.
  EXPECT_EQ(chart.Series(TChartWidget::Series8).Transparency(), 100);
  EXPECT_EQ(chart.Series(TChartWidget::Series8).LegendLabel(), QStringLiteral(" "));
  EXPECT_FALSE(chart.View3D());
  // Line width is 2 in the flat view and 1 in 3D.
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(chart.Series(s).LineWidth(), 2);

  TChartWidget other;
  TResultsChart prepared3D(other);
  prepared3D.PrepareChart(true);
  EXPECT_TRUE(other.View3D());
  EXPECT_TRUE(prepared3D.View3D());
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(other.Series(s).LineWidth(), 1);
}

TEST_F(ResultsChart, FirstUpdateAfterClearGivesTwentyFiveZeros) {
  results.ClearChartData();
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(chart.Series(s).Count(), 0);
  // Right after a clear, the first update fills the whole 25-point window: 24 padding zeros plus
  // the new value, here also zero.
  results.UpdateCharts(ChartValues{}, true);
  for (int s = 0; s < kSeven; ++s) EXPECT_EQ(Ys(s), std::vector<double>(25, 0.0)) << "series " << s;
  EXPECT_EQ(chart.Series(TChartWidget::Series8).Count(), 0) << "the eighth series never gets data";
}

TEST_F(ResultsChart, KeepsTheLastTwentyFiveValuesNewestAtTwentyFour) {
  for (int cycle = 1; cycle <= 30; ++cycle) {
    // After 30 cycles the window holds cycles 6..30, so x = i holds cycle i + 6. Loss is shown in
    // percent: cycle/100 becomes cycle (scale 1), and cycle/200 becomes cycle/2 (scale 0.5).
    ChartValues v{cycle * 1.0, cycle * 2.0, cycle * 3.0, cycle * 4.0, cycle / 100.0, cycle / 200.0, cycle * 0.5};
    results.UpdateCharts(v, true);
  }
  const double scale[kSeven] = {1.0, 2.0, 3.0, 4.0, 1.0, 0.5, 0.5};  // loss shown in percent
  for (int s = 0; s < kSeven; ++s) {
    const std::vector<double> ys = Ys(s);
    ASSERT_EQ(ys.size(), 25u) << "series " << s;
    const auto& history = results.History().Values[size_t(s)];
    for (int i = 0; i < 25; ++i) {
      EXPECT_NEAR(ys[size_t(i)], (i + 6) * scale[s], 1e-9) << "series " << s << " x " << i;
      // History stores the values as plotted, already scaled to percent.
      EXPECT_EQ(history[size_t(i)], ys[size_t(i)]) << "history and chart agree, series " << s;
    }
  }
}

TEST_F(ResultsChart, LossIsDrawnInPercent) {
  ChartValues v;
  v.UDPUpLoss = 0.25;
  v.UDPDownLoss = 0.005;
  v.RTT = 0.25;
  results.UpdateCharts(v, true);
  // 0.25 becomes 25 and 0.005 becomes 0.5.
  EXPECT_DOUBLE_EQ(Ys(TChartWidget::Series5).back(), 25.0);
  EXPECT_DOUBLE_EQ(Ys(TChartWidget::Series6).back(), 0.5);
  EXPECT_DOUBLE_EQ(Ys(TChartWidget::Series7).back(), 0.25) << "only loss is scaled";
}

TEST_F(ResultsChart, ClearDuringARunStartsANewHistory) {
  for (int cycle = 1; cycle <= 5; ++cycle) results.UpdateCharts(AllValues(cycle), true);
  results.ClearChartData();
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(chart.Series(s).Count(), 0);
  for (const auto& h : results.History().Values) EXPECT_EQ(h, (std::array<double, 25>{}));

  results.UpdateCharts(AllValues(7.0), true);
  std::vector<double> expected(25, 0.0);
  // The clear emptied the history, so the new value sits at x = 24 after 24 zeros; for the loss
  // series, 7 becomes 700.
  expected.back() = 7.0;
  EXPECT_EQ(Ys(TChartWidget::Series1), expected);
  EXPECT_EQ(Ys(TChartWidget::Series7), expected);
  expected.back() = 700.0;
  EXPECT_EQ(Ys(TChartWidget::Series5), expected);
}

TEST_F(ResultsChart, DisabledUpdateAddsNothing) {
  results.UpdateCharts(AllValues(3.0), false);
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(chart.Series(s).Count(), 0);
  for (const auto& h : results.History().Values) EXPECT_EQ(h, (std::array<double, 25>{}));

  results.UpdateCharts(AllValues(3.0), true);
  results.UpdateCharts(AllValues(9.0), false);  // e.g. console mode after a visible start
  EXPECT_EQ(Ys(TChartWidget::Series1).back(), 3.0);
}

TEST_F(ResultsChart, UpdateRepaintsOnce) {
  QSignalSpy changed(&chart, &TChartWidget::Changed);
  results.UpdateCharts(AllValues(1.0), true);
  // One Changed per update and one per clear, although several series change each time.
  EXPECT_EQ(changed.count(), 1);
  results.ClearChartData();
  EXPECT_EQ(changed.count(), 2);
}

// ---------------------------------------------------------------- chart modes

struct ModeCase {
  const char* name;
  bool tp, loss, rtt;
  std::array<bool, 7> active;  // Series1 .. Series7
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ChartMode : public ResultsChart, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ChartMode, FirstCheckedModeChoosesTheSeries) {
  const ModeCase& c = GetParam();
  // Three cycles give every measured series its full 25 points before the modes are switched.
  for (int cycle = 0; cycle < 3; ++cycle) results.UpdateCharts(AllValues(cycle), true);
  // Series8 is set both ways before each click, to show that ChartTypeClick leaves it alone.
  for (bool series8 : {true, false}) {
    chart.Series(TChartWidget::Series8).SetActive(series8);
    results.ChartTypeClick(c.tp, c.loss, c.rtt);
    for (int s = 0; s < kSeven; ++s) {
      EXPECT_EQ(chart.Series(s).Active(), c.active[size_t(s)]) << "Series" << s + 1;
      EXPECT_EQ(chart.Series(s).Count(), 25) << "switching keeps the history of Series" << s + 1;
    }
    EXPECT_EQ(chart.Series(TChartWidget::Series8).Active(), series8) << "Series8 keeps its state";
  }
}

// The first checked mode wins, in the order throughput, loss, RTT; with none checked, RTT is
// shown.
INSTANTIATE_TEST_SUITE_P(
    Table, ChartMode,
    ::testing::Values(ModeCase{"Throughput", true, false, false, {1, 1, 1, 1, 0, 0, 0}},
                      ModeCase{"Loss", false, true, false, {0, 0, 0, 0, 1, 1, 0}},
                      ModeCase{"RTT", false, false, true, {0, 0, 0, 0, 0, 0, 1}},
                      ModeCase{"NoneChecked", false, false, false, {0, 0, 0, 0, 0, 0, 1}},
                      ModeCase{"ThroughputFirst", true, true, true, {1, 1, 1, 1, 0, 0, 0}},
                      ModeCase{"LossBeforeRTT", false, true, true, {0, 0, 0, 0, 1, 1, 0}}),
    [](const ::testing::TestParamInfo<ModeCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- 3D

TEST_F(ResultsChart, View3DTwiceReturnsToTheStart) {
  for (bool start : {false, true}) {
    results.PrepareChart(start);
    const int startWidth = start ? 1 : 2;
    // View3DClick returns the new 3D state and swaps the line width between 2 (flat) and 1 (3D).
    const bool flipped = results.View3DClick();
    EXPECT_EQ(flipped, !start);
    EXPECT_EQ(results.View3D(), !start);
    EXPECT_EQ(chart.View3D(), !start);
    for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(chart.Series(s).LineWidth(), start ? 2 : 1);
    EXPECT_EQ(results.View3DClick(), start);
    EXPECT_EQ(chart.View3D(), start);
    for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(chart.Series(s).LineWidth(), startWidth);
  }
}

TEST_F(ResultsChart, ThreeDimensionalPictureDiffersFromFlat) {
  // Throughput values vary by cycle, so the flat and 3D pictures have a real line to differ on.
  for (int cycle = 0; cycle < 25; ++cycle) results.UpdateCharts({10.0 + cycle, 20.0, 5.0, 1.0, 0, 0, 2}, true);
  const QImage flat = results.Chart().RenderToImage();
  results.View3DClick();
  const QImage deep = results.Chart().RenderToImage();
  ASSERT_FALSE(flat.isNull());
  EXPECT_NE(flat, deep);
}

// ---------------------------------------------------------------- pictures

TEST_F(ResultsChart, CopyPutsTheChartOnTheClipboard) {
  results.UpdateCharts(AllValues(4.0), true);
  // The clipboard is cleared first, so an image left from before cannot make the test pass.
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(results.CopyChartToClipboard());
  const QImage copied = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(copied.isNull()) << "this platform's clipboard kept no image";
  EXPECT_EQ(copied.size(), chart.size());
  EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32),
            chart.RenderToImage().convertToFormat(QImage::Format_ARGB32));
}

TEST_F(ResultsChart, SaveChartWritesPngOrReportsWhy) {
  results.UpdateCharts(AllValues(4.0), true);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString good = dir.filePath(QStringLiteral("history.png"));
  QString error;
  ASSERT_TRUE(results.SaveChart(good, &error)) << error.toStdString();
  QImage back(good);
  EXPECT_EQ(back.size(), chart.size());

  const QString bad = dir.filePath(QStringLiteral("no/such/folder/history.png"));
  EXPECT_FALSE(results.SaveChart(bad, &error));
  EXPECT_FALSE(error.isEmpty());
  // A failed save leaves no file and does not touch the chart's data.
  EXPECT_FALSE(QFile::exists(bad));
  EXPECT_EQ(chart.Series(TChartWidget::Series1).Count(), 25) << "the chart is unchanged";
}

// ---------------------------------------------------------------- appearance

struct AppearanceCase {
  const char* name;
  bool dark;
  QRgb panelStart, panelEnd, legendBack, legendText, leftLabels;
};
void PrintTo(const AppearanceCase& c, std::ostream* os) { *os << c.name; }

class ChartAppearance : public ResultsChart, public ::testing::WithParamInterface<AppearanceCase> {};

TEST_P(ChartAppearance, SetsTheChartColours) {
  const AppearanceCase& c = GetParam();
  const QColor accent = QColor::fromRgba(0xFF0A84FF);
  // Applies the opposite appearance with another accent first, so every colour checked below must
  // come from the second call.
  results.ApplyChartAppearance(!c.dark, QColor::fromRgba(0xFF123456));  // start from the other one
  results.ApplyChartAppearance(c.dark, accent);
  EXPECT_EQ(chart.LegendFrameColor(), accent);
  EXPECT_EQ(chart.PanelGradientStart().rgba(), c.panelStart);
  EXPECT_EQ(chart.PanelGradientEnd().rgba(), c.panelEnd);
  EXPECT_EQ(chart.LegendColor().rgba(), c.legendBack);
  EXPECT_EQ(chart.LegendTextColor().rgba(), c.legendText);
  EXPECT_EQ(chart.LeftAxisLabelColor().rgba(), c.leftLabels);
  // The form's own colours stay.
  EXPECT_EQ(chart.AxisLineColor().rgba(), 0xFF404040u);
  EXPECT_EQ(chart.BackWallGradientStart().rgba(), 0xFFEAEAEAu);
  EXPECT_EQ(chart.BackWallGradientEnd().rgba(), 0xFFFFFFFFu);

  // And they reach the picture: the bottom and top rows of the panel carry the gradient ends.
  const QImage image = chart.RenderToImage().convertToFormat(QImage::Format_ARGB32);
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
  };
  // The bottom-left pixel carries the gradient's start and the top-left its end; the tolerance of
  // 6 allows small differences in the rendered gradient.
  EXPECT_TRUE(near(image.pixel(0, image.height() - 1), c.panelStart)) << std::hex << image.pixel(0, image.height() - 1);
  EXPECT_TRUE(near(image.pixel(0, 0), c.panelEnd)) << std::hex << image.pixel(0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChartAppearance,
    ::testing::Values(AppearanceCase{"Dark", true, 0xFF222222, 0xFF76777A, 0xFF777777, 0xFFEEEBEB, 0xFFFFFFFF},
                      AppearanceCase{"Light", false, 0xFFFCCEBF, 0xFFEFF7FB, 0xFFFFFFFF, 0xFF000000, 0xFF000000}),
    [](const ::testing::TestParamInfo<AppearanceCase>& row) { return std::string(row.param.name); });

TEST_F(ResultsChart, AccentOfZeroGivesATransparentLegendFrame) {
  // An accent with alpha 0 passes straight through to the legend frame.
  results.ApplyChartAppearance(false, QColor::fromRgba(0));
  EXPECT_EQ(chart.LegendFrameColor().alpha(), 0);
}

}  // namespace
