// The chart's geometry without a widget: where ticks fall, what they read, and the layout of
// plot and legend in a rectangle.
#include "ui/views/chart_geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------- ticks

struct TickCase {
  // A row: the axis scale as minimum, maximum and step, then the expected tick count and first and
  // last tick.
  const char* name;
  AxisScale scale;
  int count;
  double first, last;
};

// Lets gtest print the case name in failure messages instead of the struct's raw bytes.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class AxisTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(AxisTicks, FromTheFirstWholeStepUpToMaxIncluded) {
  const TickCase& c = GetParam();
  std::vector<double> ticks;
  // Collects every tick ForEachTick visits; consecutive ticks must lie exactly one step apart.
  c.scale.ForEachTick([&](double v) { ticks.push_back(v); });
  ASSERT_EQ(int(ticks.size()), c.count);
  // Rows expecting no ticks stop after the count check.
  if (ticks.empty()) return;
  EXPECT_NEAR(ticks.front(), c.first, 1e-12);
  EXPECT_NEAR(ticks.back(), c.last, 1e-12);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i] - ticks[i - 1], c.scale.Step, 1e-12);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// MinBetweenSteps gives 1, 2, 3 from 0.5 to 3.5; a zero, negative or NaN step gives no tick;
// BoundedCount stops at 1001 ticks, 0 to 1.0, although the range holds about 1e15 steps.
INSTANTIATE_TEST_SUITE_P(
    Table, AxisTicks,
    ::testing::Values(TickCase{"Whole", {0, 10, 2}, 6, 0, 10},
                      // 3 x 0.1 lands a hair above 0.3: the top tick is still drawn
                      TickCase{"TenthsReachTheTop", {0, 0.3, 0.1}, 4, 0, 0.3},
                      TickCase{"MinBelowZero", {-5, 10, 5}, 4, -5, 10},
                      // the bottom axis starts where the data starts, between two steps
                      TickCase{"MinBetweenSteps", {0.5, 3.5, 1}, 3, 1, 3},
                      TickCase{"MaxBetweenSteps", {0, 24, 5}, 5, 0, 20},
                      TickCase{"ZeroStep", {0, 1, 0}, 0, 0, 0},
                      TickCase{"NegativeStep", {0, 1, -1}, 0, 0, 0},
                      TickCase{"NaNStep", {0, 1, kNaN}, 0, 0, 0},
                      TickCase{"BoundedCount", {0, 1e12, 1e-3}, 1001, 0, 1.0}),
    [](const ::testing::TestParamInfo<TickCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- labels

struct LabelCase {
  const char* name;
  double step, value;
  const char* text;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class AxisLabel : public ::testing::TestWithParam<LabelCase> {
 protected:
  // The C locale fixes the decimal point, so the expected texts hold in any test environment;
  // TearDown restores the earlier default.
  void SetUp() override { QLocale::setDefault(QLocale::c()); }
  void TearDown() override { QLocale::setDefault(FBefore); }

 private:
  // Default-constructed when the fixture is built, before SetUp changes the default, so it holds
  // the locale to restore.
  QLocale FBefore;
};

TEST_P(AxisLabel, DigitsFollowTheStep) {
  const LabelCase& c = GetParam();
  const AxisScale scale{0, 1, c.step};
  // The step decides the digits: step 5 shows none, 0.2 one, and 0.05 two, so 0.3 reads "0.30"; a
  // value just below zero reads "0.0" and negative zero reads "0".
  EXPECT_EQ(scale.Label(c.value).toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AxisLabel,
    ::testing::Values(LabelCase{"Whole", 5, 15, "15"}, LabelCase{"Tenths", 0.2, 0.4, "0.4"},
                      LabelCase{"Hundredths", 0.05, 0.3, "0.30"},
                      LabelCase{"Negative", 0.5, -1.5, "-1.5"},
                      // a sum of steps that should be zero and comes out just below it
                      LabelCase{"RoundingBelowZero", 0.1, -0.1 + 0.1 * (1 - 1e-15), "0.0"},
                      LabelCase{"NegativeZero", 1, -0.0, "0"}),
    [](const ::testing::TestParamInfo<LabelCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- layout

struct LayoutCase {
  const char* name;
  QRectF bounds;
  qreal legendWidth;  // 0: no legend
  // The data range as minimum and maximum on the bottom axis, then on the value axis.
  ChartExtent data;
  bool view3D;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ChartLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ChartLayout, PlotLeavesRoomForLabelsLegendAndDepth) {
  const LayoutCase& c = GetParam();
  QFont font(QStringLiteral("Verdana"));
  font.setPointSizeF(8.0);
  const QFontMetricsF fm(font);
  // Places the legend in the top right inside the margin, 40 pixels tall, the way LegendBox places
  // it.
  const QRectF legend = c.legendWidth > 0
                            ? QRectF(c.bounds.right() - ChartGeometry::kMargin - c.legendWidth,
                                     c.bounds.top() + ChartGeometry::kMargin, c.legendWidth, 40)
                            : QRectF();
  const ChartGeometry g = ChartGeometry::Layout(c.bounds, legend, c.data, fm, c.view3D);

  // The axes cover the data: the value axis rounded out, the bottom axis exactly.
  EXPECT_LE(g.YAxis.Min, c.data.YMin);
  EXPECT_GE(g.YAxis.Max, c.data.YMax);
  EXPECT_EQ(g.XAxis.Min, c.data.XMin);
  EXPECT_EQ(g.XAxis.Max, c.data.XMax);

  // Front face and back wall stay inside the chart, clear of its margin and of the legend.
  const QRectF wall = g.Plot.translated(g.Depth);
  const QRectF inner = c.bounds.adjusted(ChartGeometry::kMargin, ChartGeometry::kMargin, -ChartGeometry::kMargin,
                                         -ChartGeometry::kMargin);
  EXPECT_TRUE(inner.contains(g.Plot)) << "plot " << g.Plot.left() << "," << g.Plot.top() << " " << g.Plot.width()
                                      << "x" << g.Plot.height();
  EXPECT_TRUE(inner.contains(wall)) << "wall " << wall.left() << "," << wall.top() << " " << wall.width() << "x"
                                    << wall.height();
  if (!legend.isNull()) {
    EXPECT_LE(wall.right() + ChartGeometry::kMargin, legend.left() + 1e-9);
  }
  if (c.view3D) {
    EXPECT_GT(g.Depth.x(), 0.0);
    // The depth offset runs up and to the right in equal parts: a positive x with y its negative.
    EXPECT_EQ(g.Depth.y(), -g.Depth.x());
  } else {
    EXPECT_EQ(g.Depth, QPointF(0, 0));
  }

  // Every value label fits between the margin and the tick marks, and labels do not overlap.
  const qreal labelRoom = g.Plot.left() - c.bounds.left() - ChartGeometry::kMargin - ChartGeometry::kLabelGap -
                          ChartGeometry::kTick;
  int ticks = 0;
  g.YAxis.ForEachTick([&](double v) {
    ++ticks;
    EXPECT_LE(fm.horizontalAdvance(g.YAxis.Label(v)), labelRoom) << g.YAxis.Label(v).toStdString();
  });
  EXPECT_GE(ticks, 2);
  // Pixels per step: plot height times step over the axis range; at least one text line keeps
  // labels from overlapping.
  const qreal tickSpacing = g.Plot.height() * g.YAxis.Step / (g.YAxis.Max - g.YAxis.Min);
  EXPECT_GE(tickSpacing, fm.height()) << ticks << " ticks on " << g.Plot.height() << " px";
}

// The rows cover a chart with no legend, a legend in 2D and 3D, a chart not at the origin, wide
// negative labels, a tall chart and a small one.
INSTANTIATE_TEST_SUITE_P(
    Table, ChartLayout,
    ::testing::Values(LayoutCase{"Flat2D", {0, 0, 400, 300}, 0, {0, 24, 0, 0}, false},
                      LayoutCase{"Legend2D", {0, 0, 400, 300}, 90, {0, 24, 0, 37}, false},
                      LayoutCase{"Legend3D", {0, 0, 400, 300}, 90, {0, 24, 0, 37}, true},
                      LayoutCase{"Offset3D", {30, 20, 500, 260}, 120, {0, 24, 0, 0.04}, true},
                      LayoutCase{"WideLabels", {0, 0, 420, 280}, 80, {0, 24, -1234.5, 98765}, false},
                      LayoutCase{"Tall3D", {0, 0, 260, 700}, 70, {3, 9, 0, 950}, true},
                      LayoutCase{"Small", {0, 0, 220, 120}, 60, {0, 24, 0, 12}, true}),
    [](const ::testing::TestParamInfo<LayoutCase>& row) { return std::string(row.param.name); });

TEST(ChartLegend, BoxInTheTopRightFitsTheWidestLabel) {
  QFont font(QStringLiteral("Verdana"));
  font.setPointSizeF(8.0);
  const QFontMetricsF fm(font);
  const QRectF bounds(10, 20, 400, 300);
  // No labels give a null legend box, so the chart draws no legend.
  EXPECT_TRUE(ChartGeometry::LegendBox(bounds, {}, fm).isNull());

  const QStringList labels{QStringLiteral("RTT"), QStringLiteral("UDP download loss"), QStringLiteral("Up")};
  const QRectF box = ChartGeometry::LegendBox(bounds, labels, fm);
  EXPECT_DOUBLE_EQ(box.right(), bounds.right() - ChartGeometry::kMargin);
  EXPECT_DOUBLE_EQ(box.top(), bounds.top() + ChartGeometry::kMargin);
  const qreal textRoom = box.width() - 2 * ChartGeometry::kLegendPad - ChartGeometry::kLegendMarker -
                         ChartGeometry::kLegendGap;
  EXPECT_GE(textRoom, fm.horizontalAdvance(labels[1]));
  // The text room fits the widest label to within one pixel, with padding, marker and gap added
  // around it.
  EXPECT_LT(textRoom, fm.horizontalAdvance(labels[1]) + 1.0);
  EXPECT_GE(box.height(), 2 * ChartGeometry::kLegendPad + 3 * fm.height());
  // The height is the padding above and below plus one line height per label.
  EXPECT_DOUBLE_EQ(box.height(), 2 * ChartGeometry::kLegendPad + 3 * ChartGeometry::LegendLineHeight(fm));
}

}  // namespace
