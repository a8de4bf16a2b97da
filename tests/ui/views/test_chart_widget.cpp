// The chart widget: axis scaling, the data-to-pixel mapping, what is drawn and the picture output.
#include "ui/views/chart_widget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr QRgb kMagenta = 0xFFFF00FF;  // a colour that nothing else in the chart uses
// Series1's colour in ChartRender; rendered pixels are compared to it with a tolerance rather than
// exactly.
constexpr QRgb kLime = 0xFF00FF00;

// Converts first so that pixel() returns ARGB values that compare directly, whatever format the
// render used. Only exact matches are counted.
int CountPixels(const QImage& image, QRgb colour) {
  int n = 0;
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) == colour) ++n;
  return n;
}

// Compares the red, green and blue channels only and ignores alpha; each channel may differ by up
// to tolerance.
bool NearColour(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A chart with only the given series active, each holding n copies of value.
void ShowOnly(TChartWidget& chart, std::vector<int> active, double value, int n = 25) {
  // Every series is cleared first so points from earlier calls cannot stretch the axes; the
  // default n of 25 gives x 0..24.
  std::vector<double> ys(size_t(n), value);
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) {
    chart.Series(s).Clear();
    chart.Series(s).SetActive(std::find(active.begin(), active.end(), s) != active.end());
  }
  for (int s : active) chart.Series(s).AddArray(ys.data(), n);
}

// ---------------------------------------------------------------- axis scale

struct NiceCase {
  // Input range lo..hi and the tick limit, then the expected rounded min, max, step and the number
  // of decimals the labels need.
  const char* name;
  double lo, hi;
  int maxTicks;
  double min, max, step;
  int decimals;
};
void PrintTo(const NiceCase& c, std::ostream* os) { *os << c.name; }

class AxisScaleNice : public ::testing::TestWithParam<NiceCase> {};

TEST_P(AxisScaleNice, RoundsOutToAFriendlyStep) {
  const NiceCase& c = GetParam();
  const AxisScale s = AxisScale::Nice(c.lo, c.hi, c.maxTicks);
  EXPECT_NEAR(s.Min, c.min, 1e-9);
  EXPECT_NEAR(s.Max, c.max, 1e-9);
  EXPECT_NEAR(s.Step, c.step, 1e-12);
  // The step must fit at most maxTicks times into the range; for example Exact is 0..10 in steps
  // of 2, which is five steps with maxTicks 5.
  EXPECT_LE((s.Max - s.Min) / s.Step, c.maxTicks + 1e-6);
  EXPECT_EQ(s.Decimals(), c.decimals);
}

// Worked rows: 0..7.3 rounds out to 0..8 in steps of 2. -3..7 widens to -5..10 in steps of 5. A
// flat 0..0 gets 0..1 in steps of 0.2, with one decimal. SumOfTenths checks that 0.1+0.2, which is
// not exactly 0.3, still gives 0..0.3 and not 0..0.4. Inverted 4..2 is expected to give 4..5 in
// steps of 0.2.
INSTANTIATE_TEST_SUITE_P(
    Table, AxisScaleNice,
    ::testing::Values(NiceCase{"FlatZero", 0, 0, 5, 0, 1, 0.2, 1},
                      NiceCase{"Exact", 0, 10, 5, 0, 10, 2, 0},
                      NiceCase{"RoundsUp", 0, 7.3, 5, 0, 8, 2, 0},
                      NiceCase{"Hundred", 0, 100, 10, 0, 100, 10, 0},
                      NiceCase{"Tenths", 0, 0.3, 5, 0, 0.3, 0.1, 1},
                      NiceCase{"SumOfTenths", 0, 0.1 + 0.2, 5, 0, 0.3, 0.1, 1},
                      NiceCase{"Hundredths", 0, 0.04, 4, 0, 0.04, 0.01, 2},
                      NiceCase{"Negative", -3, 7, 5, -5, 10, 5, 0},
                      NiceCase{"Inverted", 4, 2, 5, 4, 5, 0.2, 1}),
    [](const ::testing::TestParamInfo<NiceCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- mapping

struct MapCase {
  // Data coordinates; z is the depth fraction, with 0 at the front and 1 shifted by the whole
  // Depth vector.
  double x, y, z;
  QPointF pixel;
};

TEST(ChartGeometry, MapsTableOfValuesToPixels) {
  ChartGeometry g;
  // The plot is 200 by 100 from (50,20). x 0..24 spans 200/24 pixels per unit, y 0..10 rises 10
  // pixels per unit from the bottom edge at 120, and z shifts the point by z × (10,−10).
  g.Plot = QRectF(50, 20, 200, 100);
  g.Depth = QPointF(10, -10);
  g.XAxis = {0, 24, 4};
  g.YAxis = {0, 10, 2};
  // For example (12,5,0) maps to x = 50 + 12·200/24 = 150 and y = 120 − 5·10 = 70. (0,0,0.5) adds
  // half the depth, (5,−5), giving (55,115). (−6,12) maps to 50 − 50 = 0 and 120 − 120 = 0.
  const MapCase cases[] = {
      {0, 0, 0, {50, 120}},   {24, 10, 0, {250, 20}},  {12, 5, 0, {150, 70}},
      {6, 2.5, 0, {100, 95}}, {24, 10, 1, {260, 10}},  {0, 0, 0.5, {55, 115}},
      {24, 0, 1, {260, 110}}, {-6, 12, 0, {0, 0}},  // outside the range maps linearly outside the plot
  };
  for (const MapCase& c : cases) {
    const QPointF p = g.MapPoint(c.x, c.y, c.z);
    EXPECT_NEAR(p.x(), c.pixel.x(), 1e-9) << "x=" << c.x << " y=" << c.y << " z=" << c.z;
    EXPECT_NEAR(p.y(), c.pixel.y(), 1e-9) << "x=" << c.x << " y=" << c.y << " z=" << c.z;
  }
  // A degenerate range puts every value on the axis instead of dividing by zero.
  g.XAxis = {3, 3, 1};
  g.YAxis = {0, 0, 1};
  // With z left out, both degenerate axes put the point at the plot's bottom-left corner (50,120).
  EXPECT_EQ(g.MapPoint(3, 5), QPointF(50, 120));
}

TEST(ChartGeometry, LayoutScalesToVisibleDataFromZero) {
  TChartWidget chart;
  chart.resize(400, 300);
  const QRect r(0, 0, 400, 300);

  // ShowOnly stores 25 points, hence the x axis 0..24.
  ShowOnly(chart, {TChartWidget::Series1}, 0.0);
  ChartGeometry g = chart.Geometry(r);
  EXPECT_DOUBLE_EQ(g.YAxis.Min, 0.0);
  EXPECT_DOUBLE_EQ(g.YAxis.Max, 1.0) << "a flat zero history still gets a 0..1 axis";
  EXPECT_DOUBLE_EQ(g.XAxis.Min, 0.0);
  EXPECT_DOUBLE_EQ(g.XAxis.Max, 24.0);
  // In the flat view there is no depth offset, and the plot stays inside the widget rectangle.
  EXPECT_TRUE(QRectF(r).contains(g.Plot));
  EXPECT_EQ(g.Depth, QPointF(0, 0));

  // An inactive series with large values does not stretch the axis.
  std::vector<double> big(25, 900.0);
  chart.Series(TChartWidget::Series2).AddArray(big.data(), 25);
  std::vector<double> ys(25, 37.0);
  chart.Series(TChartWidget::Series1).Clear();
  chart.Series(TChartWidget::Series1).AddArray(ys.data(), 25);
  g = chart.Geometry(r);
  EXPECT_DOUBLE_EQ(g.YAxis.Min, 0.0);
  // 37 must fit on the axis; the bound below 100 shows that the inactive 900s were ignored.
  EXPECT_GE(g.YAxis.Max, 37.0);
  EXPECT_LT(g.YAxis.Max, 100.0);

  // The 3D view shifts the back wall right and up, which is positive x and negative y in pixels.
  chart.SetView3D(true);
  const ChartGeometry g3 = chart.Geometry(r);
  EXPECT_GT(g3.Depth.x(), 0.0);
  EXPECT_LT(g3.Depth.y(), 0.0);
  EXPECT_TRUE(QRectF(r).contains(g3.Plot.translated(g3.Depth))) << "the back wall stays inside the chart";
}

// ---------------------------------------------------------------- rendering

class ChartRender : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(420, 280);
    chart.Series(TChartWidget::Series1).SetColor(QColor::fromRgba(kLime));
    chart.Series(TChartWidget::Series1).SetLineWidth(5);
    chart.Series(TChartWidget::Series2).SetColor(QColor::fromRgba(kMagenta));
  }
  TChartWidget chart;
};

TEST_F(ChartRender, SeriesLandsWhereTheMappingSays) {
  ShowOnly(chart, {TChartWidget::Series1}, 6.0);
  const QImage image = chart.RenderToImage().convertToFormat(QImage::Format_ARGB32);
  // Geometry is asked for the same rectangle with the rendered image, and the test relies on its
  // mapping landing on the pixels that were actually drawn.
  const ChartGeometry g = chart.Geometry(chart.rect(), &image);
  for (double x : {3.0, 12.0, 20.0}) {
    // The line is 5 pixels wide, and the tolerance of 40 allows for small colour differences in
    // the rendered line.
    const QPoint at = g.MapPoint(x, 6.0).toPoint();
    EXPECT_TRUE(NearColour(image.pixel(at), kLime, 40))
        << "x=" << x << " pixel " << at.x() << "," << at.y() << " is " << std::hex << image.pixel(at);
  }
  // Halfway down there is only the back wall.
  const QPoint below = g.MapPoint(12.0, 3.0).toPoint();
  EXPECT_FALSE(NearColour(image.pixel(below), kLime, 40));

  chart.SetView3D(true);
  const QImage image3 = chart.RenderToImage().convertToFormat(QImage::Format_ARGB32);
  const ChartGeometry g3 = chart.Geometry(chart.rect(), &image3);
  const QPoint middle = g3.MapPoint(12.5, 6.0, 0.5).toPoint();  // inside a ribbon segment
  EXPECT_TRUE(NearColour(image3.pixel(middle), kLime, 40)) << std::hex << image3.pixel(middle);
}

TEST_F(ChartRender, InactiveAndFullyTransparentSeriesAreNotDrawnNorListed) {
  // ShowOnly leaves Series2 inactive and empty; the data and the wider line are added to it
  // afterwards.
  ShowOnly(chart, {TChartWidget::Series1}, 3.0);
  std::vector<double> ys(25, 2.0);
  chart.Series(TChartWidget::Series2).AddArray(ys.data(), 25);  // has data but is inactive
  chart.Series(TChartWidget::Series2).SetLineWidth(6);
  // The line width of 6 makes the drawn line cover well over 100 exact-colour pixels once the
  // series is active.
  EXPECT_EQ(CountPixels(chart.RenderToImage(), kMagenta), 0) << "neither line nor legend marker";

  chart.Series(TChartWidget::Series2).SetActive(true);
  EXPECT_GT(CountPixels(chart.RenderToImage(), kMagenta), 100);

  // At transparency 100 the model gives a drawn alpha of 0, so no pixel of this colour may remain.
  chart.Series(TChartWidget::Series2).SetTransparency(100);
  EXPECT_EQ(CountPixels(chart.RenderToImage(), kMagenta), 0);
}

TEST_F(ChartRender, TwoAndThreeDimensionalViewsDiffer) {
  ShowOnly(chart, {TChartWidget::Series1, TChartWidget::Series2}, 4.0);
  // Pictures are compared whole, so the repeat check at the end needs identical pixels, not just
  // similar ones.
  const QImage flat = chart.RenderToImage();
  ASSERT_FALSE(flat.isNull());
  EXPECT_EQ(flat.size(), QSize(420, 280));
  const QRgb corner = flat.pixel(0, 0);
  bool varied = false;
  // Samples every 7th pixel in each direction and stops at the first one that differs from the
  // corner.
  for (int y = 0; y < flat.height() && !varied; y += 7)
    for (int x = 0; x < flat.width() && !varied; x += 7) varied = flat.pixel(x, y) != corner;
  EXPECT_TRUE(varied) << "the picture is a single colour";

  chart.SetView3D(true);
  EXPECT_NE(chart.RenderToImage(), flat);
  chart.SetView3D(false);
  EXPECT_EQ(chart.RenderToImage(), flat) << "rendering is repeatable";
}

// A series with neither legend text nor title falls back to its name. Even a single space counts
// as legend text and wins over the title.
TEST(ChartSeries, LegendLabelFallsBackFromLegendTextToTitleToName) {
  TChartWidget chart;
  TChartSeries& s = chart.Series(TChartWidget::Series8);
  EXPECT_EQ(s.LegendLabel(), QStringLiteral("Series8"));
  s.SetTitle(QStringLiteral("RTT"));
  EXPECT_EQ(s.LegendLabel(), QStringLiteral("RTT"));
  s.SetLegendText(QStringLiteral(" "));
  EXPECT_EQ(s.LegendLabel(), QStringLiteral(" "));
}

TEST(ChartSeries, AddArrayNumbersPointsFromZero) {
  TChartWidget chart;
  TChartSeries& s = chart.Series(TChartWidget::Series3);
  const double ys[] = {5.0, 7.0, 9.0};
  s.AddArray(ys, 3);
  ASSERT_EQ(s.Count(), 3);
  // AddArray uses each value's index as its x.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.Points()[i], QPointF(i, ys[i]));
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
}

// Every series opens an update. Closing all but the last keeps the chart silent, and the last
// EndUpdate emits Changed once for all the clears, adds and the 3D switch.
TEST(ChartUpdate, ChangesInsideAnUpdateRepaintOnceAtTheEnd) {
  TChartWidget chart;
  QSignalSpy changed(&chart, &TChartWidget::Changed);
  const double ys[] = {1.0, 2.0};
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) chart.Series(s).BeginUpdate();
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) {
    chart.Series(s).Clear();
    chart.Series(s).AddArray(ys, 2);
  }
  chart.SetView3D(true);
  for (int s = 0; s < TChartWidget::SeriesCount - 1; ++s) chart.Series(s).EndUpdate();
  EXPECT_EQ(changed.count(), 0) << "one update is still open";
  chart.Series(TChartWidget::Series8).EndUpdate();
  EXPECT_EQ(changed.count(), 1);

  chart.EndUpdate();  // unbalanced: ignored, and later changes repaint at once
  chart.Series(TChartWidget::Series1).Clear();
  EXPECT_EQ(changed.count(), 2);
  chart.BeginUpdate();
  chart.EndUpdate();
  // An update pair with no change inside must emit nothing.
  EXPECT_EQ(changed.count(), 2) << "an update without changes does not repaint";
}

// ---------------------------------------------------------------- files

TEST_F(ChartRender, SavesPngThatReadsBack) {
  ShowOnly(chart, {TChartWidget::Series1}, 2.0);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("chart.png"));
  QString error;
  // SaveToFile reports failures through error, which is printed if the assertion fails.
  ASSERT_TRUE(chart.SaveToFile(path, &error)) << error.toStdString();
  EXPECT_GT(QFileInfo(path).size(), 0);
  QImage back;
  ASSERT_TRUE(back.load(path, "PNG"));
  EXPECT_EQ(back.size(), chart.size());
  // Both images are converted to ARGB32, since the format a PNG loads back in can differ from the
  // render's.
  EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), chart.RenderToImage().convertToFormat(QImage::Format_ARGB32));
}

TEST_F(ChartRender, FailedSaveReportsAndLeavesNoFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // An empty file used as the parent of a path, which has to make the first save fail.
  QFile plain(dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const QImage before = chart.RenderToImage();

  struct Case {
    QString path;
    const char* why;
  } cases[] = {{dir.filePath(QStringLiteral("file/chart.png")), "parent is a file"},
               {dir.filePath(QStringLiteral("missing/chart.png")), "parent does not exist"},
               {dir.filePath(QStringLiteral("chart.notaformat")), "unknown extension"},
               {dir.filePath(QStringLiteral("chart")), "no extension"}};
  // Each failing path must return false, name the path in the message, and leave no file behind.
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(chart.SaveToFile(c.path, &error)) << c.why;
    EXPECT_TRUE(error.contains(c.path)) << c.why << ": " << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(c.path)) << c.why;
  }
  // Afterwards the directory holds only the plain file, so no failed save left a partial or
  // renamed file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"file"});
  EXPECT_EQ(chart.RenderToImage(), before);
}

TEST(ChartPicture, EmptyWidgetGivesNoPicture) {
  TChartWidget chart;
  // A zero-size widget renders a null image, and saving it must fail with a message.
  chart.resize(0, 0);
  EXPECT_TRUE(chart.RenderToImage().isNull());
  QTemporaryDir dir;
  QString error;
  EXPECT_FALSE(chart.SaveToFile(dir.filePath(QStringLiteral("c.png")), &error));
  EXPECT_FALSE(error.isEmpty());
}

// A paint device that keeps the texts drawn on it, for reading what the chart writes.
class TextRecorder : public QPaintDevice {
 public:
  // Receives the text of every drawTextItem call, in drawing order.
  QStringList texts;
  // Returns the member engine from a const function, which is why FEngine is mutable.
  QPaintEngine* paintEngine() const override { return &FEngine; }

 protected:
  // Reports a 600 by 400 device at 96 dpi, matching the rectangle the test renders into.
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return 600;
      case PdmHeight: return 400;
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmNumColors: return 0;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  // Ignores all drawing except text items; begin and end succeed so that QPainter can become
  // active on the recorder.
  class Engine : public QPaintEngine {
   public:
    // Holds a reference to the recorder's list, so the list must outlive the engine; both are
    // members of the same recorder.
    explicit Engine(QStringList& texts) : QPaintEngine(AllFeatures), FTexts(texts) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { FTexts << item.text(); }
    Type type() const override { return User; }

   private:
    QStringList& FTexts;
  };
  // Declared after texts, so the reference binds to a list that is already constructed, since
  // members initialise in declaration order.
  mutable Engine FEngine{texts};
};

// The axis numbers follow the locale of the results text: a German user reads "0,5", not "0.5".
TEST(ChartAxisNumbers, UseTheLocalesDecimalSeparator) {
  // The previous default locale is restored right after rendering, before any assertion can end
  // the test early, so later tests are not affected.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TChartWidget chart;
  const double values[] = {0.5, 1.5, 2.5, 1.0};
  chart.Series(TChartWidget::Series1).AddArray(values, 4);
  TextRecorder recorder;
  {
    QPainter p(&recorder);
    chart.Render(p, QRect(0, 0, 600, 400));
  }
  QLocale::setDefault(before);
  QStringList numbers;
  // Only texts that start with a digit are taken as axis numbers; other texts, such as series
  // labels, are left out.
  for (const QString& t : recorder.texts)
    if (!t.isEmpty() && t.front().isDigit()) numbers << t;
  ASSERT_FALSE(numbers.isEmpty()) << recorder.texts.join(u'|').toStdString();
  // The values 0.5..2.5 need at least one decimal on the axis, so a separator must appear.
  EXPECT_TRUE(numbers.join(u' ').contains(u',')) << numbers.join(u' ').toStdString();
  for (const QString& n : numbers) EXPECT_FALSE(n.contains(u'.')) << n.toStdString();
}

}  // namespace
