// The chart's series model without a widget: the ranges the axes must show, the colour a series
// is drawn in, and changes batched into one notification.
#include "ui/views/chart_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Non-finite inputs for the NonFiniteSkipped and OnlyNonFinite rows, which expect Extent to leave
// such values out of both axes.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One series in a table row: whether it is shown, and the y values handed to AddArray, which
// numbers them x = 0, 1, 2, ...
struct SeriesData {
  bool active;
  std::vector<double> ys;
};

struct ExtentCase {
  const char* name;
  std::vector<SeriesData> series;  // series 1, 2, ...; the rest inactive
  // Expected extent, brace-initialised in the order XMin, XMax, YMin, YMax, which is the order the
  // four checks read them back.
  ChartExtent extent;
};

// Lets gtest print only the row name when a case fails, instead of dumping the whole struct.
void PrintTo(const ExtentCase& c, std::ostream* os) { *os << c.name; }

class ModelExtent : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ModelExtent, CoversWhatIsDrawnFromZero) {
  const ExtentCase& c = GetParam();
  ChartModel model;
  // Every series is switched off first, so only the row's own series can count; slots beyond
  // c.series.size() stay inactive and empty.
  for (int i = 0; i < ChartModel::SeriesCount; ++i) model.Series(i).SetActive(false);
  for (size_t i = 0; i < c.series.size(); ++i) {
    TChartSeries& s = model.Series(int(i));
    s.SetActive(c.series[i].active);
    s.AddArray(c.series[i].ys.data(), int(c.series[i].ys.size()));
  }
  // Worked rows: {5,7,9} gives x 0..2 and y 0..9, because zero is always kept in the y range. A
  // single point {4} still gets x 0..1. In NonFiniteSkipped the finite values sit at x 1 and 4
  // with y 3 and 2, so the extent is x 1..4 and, once zero is added, y 0..3.
  const ChartExtent e = model.Extent();
  EXPECT_EQ(e.XMin, c.extent.XMin);
  EXPECT_EQ(e.XMax, c.extent.XMax);
  EXPECT_EQ(e.YMin, c.extent.YMin);
  EXPECT_EQ(e.YMax, c.extent.YMax);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModelExtent,
    ::testing::Values(ExtentCase{"NoSeries", {}, {0, 1, 0, 0}},
                      ExtentCase{"ActiveButEmpty", {{true, {}}}, {0, 1, 0, 0}},
                      ExtentCase{"PositiveKeepsZero", {{true, {5, 7, 9}}}, {0, 2, 0, 9}},
                      ExtentCase{"NegativeKeepsZero", {{true, {-3, -1}}}, {0, 1, -3, 0}},
                      ExtentCase{"OnePointIsOneWide", {{true, {4}}}, {0, 1, 0, 4}},
                      ExtentCase{"LongestSeriesSetsTheWidth", {{true, {1, 2}}, {true, {0, 0, 0, 0, -2}}}, {0, 4, -2, 2}},
                      ExtentCase{"InactiveIgnored", {{true, {1, 2}}, {false, {900, -900, 1, 1, 1, 1}}}, {0, 1, 0, 2}},
                      // a value that is not a number (0/0 loss, an infinite rate) must not swallow the axis
                      ExtentCase{"NonFiniteSkipped", {{true, {kInf, 3, kNaN, -kInf, 2}}}, {1, 4, 0, 3}},
                      ExtentCase{"OnlyNonFinite", {{true, {kNaN, kInf}}}, {0, 1, 0, 0}}),
    [](const ::testing::TestParamInfo<ExtentCase>& row) { return std::string(row.param.name); });

// Expected drawn alpha is alpha × (100 − transparency) / 100. For example, 128 at 50% gives 64,
// and 255 at 50% gives 127.5, which rounds to 128; hence the ±1 tolerance. The RGB part must stay
// unchanged.
TEST(ModelSeries, DrawColourCombinesOwnAlphaAndTransparency) {
  ChartModel model;
  TChartSeries& s = model.Series(0);
  struct Case {
    int alpha, transparency, drawnAlpha;
  } cases[] = {{255, 0, 255}, {255, 100, 0}, {255, 50, 128}, {128, 50, 64}};
  // One series is reused for all four cases, so each case overwrites both the colour and the
  // transparency left by the one before.
  for (const Case& c : cases) {
    s.SetColor(QColor(10, 20, 30, c.alpha));
    s.SetTransparency(c.transparency);
    const QColor drawn = s.DrawColor();
    EXPECT_NEAR(drawn.alpha(), c.drawnAlpha, 1) << c.alpha << " at " << c.transparency << "%";
    EXPECT_EQ(drawn.rgb(), QColor(10, 20, 30).rgb());
  }
}

TEST(ModelNotify, OnceAfterTheOutermostUpdateAndOnlyForChanges) {
  int notified = 0;
  int countSeen = -1;
  // The callback reads the model it belongs to, so countSeen shows what a listener sees at the
  // moment of notification.
  ChartModel model([&] {
    ++notified;
    countSeen = model.Series(1).Count();
  });
  const double ys[] = {1.0, 2.0, 3.0};
  model.Series(1).AddArray(ys, 3);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(countSeen, 3) << "notified before the points were in";

  // Model-level and series-level updates nest. Closing Series(0)'s update still leaves the model's
  // update open, so the three changes inside produce a single notification at the outer EndUpdate.
  model.BeginUpdate();
  model.Series(0).BeginUpdate();
  model.Series(1).Clear();
  model.Series(1).AddArray(ys, 2);
  model.Series(2).SetActive(false);
  model.Series(0).EndUpdate();
  EXPECT_EQ(notified, 1) << "one update is still open";
  model.EndUpdate();
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(countSeen, 2);

  // Setting what is already there is no change.
  model.Series(2).SetActive(false);
  model.Series(1).SetLineWidth(model.Series(1).LineWidth());
  model.Series(1).SetColor(model.Series(1).Color());
  // A null array with a count of 4 is expected to add nothing, so it is no change either.
  model.Series(1).AddArray(nullptr, 4);
  // An update pair with nothing changed inside must not notify.
  model.BeginUpdate();
  model.EndUpdate();
  EXPECT_EQ(notified, 2);

  model.EndUpdate();  // unbalanced: ignored, so the next change is reported at once
  model.Series(1).SetTitle(QStringLiteral("RTT"));
  EXPECT_EQ(notified, 3);
}

}  // namespace
