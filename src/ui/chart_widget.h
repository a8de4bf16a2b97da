#pragma once
// A small line chart: eight series, a legend on the right, a left value axis, gradients,
// and a 2D or oblique 3D view (each series a ribbon at its own depth).
// Painting goes through Render(), so the same picture lands on screen, in a QImage or in a file.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <array>

class QPaintDevice;
class QPainter;
class TChartWidget;

// A linear axis range with the distance between labelled ticks.
struct AxisScale {
  double Min = 0.0;
  double Max = 1.0;
  double Step = 0.2;

  // Rounds [lo, hi] out to multiples of a 1/2/5 x 10^k step giving at most maxTicks intervals.
  // An empty or inverted range becomes [lo, lo + 1].
  static AxisScale Nice(double lo, double hi, int maxTicks);
  // Digits after the point that the step's labels need (0 for steps of 1 and above).
  int Decimals() const;
};

// Where the plot sits and how data maps onto it. Pure values, so the mapping can be checked alone.
struct ChartGeometry {
  QRectF Plot;            // front face of the plot area
  QPointF Depth;          // offset from the front face to the back wall (0,0 in 2D)
  AxisScale XAxis;
  AxisScale YAxis;

  // Pixel of the data point (x, y) at depth z: 0 is the front face, 1 the back wall.
  QPointF MapPoint(double x, double y, double z = 0.0) const;
};

// One line series. Changes ask the owning chart to repaint (once, when inside an update).
class TChartSeries {
 public:
  const QString& Title() const { return FTitle; }
  void SetTitle(const QString& title);
  // Legend shows the legend text when set, else the title, else "Series<n>".
  const QString& LegendText() const { return FLegendText; }
  void SetLegendText(const QString& text);
  QString LegendLabel() const;
  // An inactive series is neither drawn nor listed in the legend.
  bool Active() const { return FActive; }
  void SetActive(bool active);
  // 0 opaque .. 100 invisible.
  int Transparency() const { return FTransparency; }
  void SetTransparency(int percent);
  int LineWidth() const { return FLineWidth; }
  void SetLineWidth(int width);
  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);
  // The series colour with the transparency applied.
  QColor DrawColor() const;

  void Clear();
  // Appends n points with x = 0 .. n-1 and y from the array.
  void AddArray(const double* y, int n);
  int Count() const { return int(FPoints.size()); }
  const QVector<QPointF>& Points() const { return FPoints; }

  // Nest freely with the chart's own updates; the chart repaints once when the last one ends.
  void BeginUpdate();
  void EndUpdate();

 private:
  friend class TChartWidget;
  void Changed();

  TChartWidget* FOwner = nullptr;
  int FIndex = 0;
  QString FTitle;
  QString FLegendText;
  bool FActive = true;
  int FTransparency = 0;
  int FLineWidth = 2;
  QColor FColor;
  QVector<QPointF> FPoints;
};

class TChartWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int SeriesCount = 8;
  static constexpr int Series1 = 0, Series2 = 1, Series3 = 2, Series4 = 3, Series5 = 4, Series6 = 5,
                       Series7 = 6, Series8 = 7;

  explicit TChartWidget(QWidget* parent = nullptr);

  TChartSeries& Series(int index) { return FSeries.at(size_t(index)); }
  const TChartSeries& Series(int index) const { return FSeries.at(size_t(index)); }

  bool View3D() const { return FView3D; }
  void SetView3D(bool on);

  // Gradients run vertically from the start colour (bottom) to the end colour (top).
  QColor PanelGradientStart() const { return FPanelStart; }
  QColor PanelGradientEnd() const { return FPanelEnd; }
  void SetPanelGradient(const QColor& start, const QColor& end);
  QColor BackWallGradientStart() const { return FWallStart; }
  QColor BackWallGradientEnd() const { return FWallEnd; }
  void SetBackWallGradient(const QColor& start, const QColor& end);

  QColor LegendFrameColor() const { return FLegendFrame; }
  void SetLegendFrameColor(const QColor& color);
  QColor LegendColor() const { return FLegendBack; }
  void SetLegendColor(const QColor& color);
  QColor LegendTextColor() const { return FLegendText; }
  void SetLegendTextColor(const QColor& color);
  QFont LegendFont() const { return FLegendFont; }
  void SetLegendFont(const QFont& font);

  QColor AxisLineColor() const { return FAxisLine; }
  void SetAxisLineColor(const QColor& color);
  QColor GridColor() const { return FGrid; }
  void SetGridColor(const QColor& color);
  QColor LeftAxisLabelColor() const { return FLeftLabelColor; }
  void SetLeftAxisLabelColor(const QColor& color);
  QFont LeftAxisLabelFont() const { return FLeftLabelFont; }
  void SetLeftAxisLabelFont(const QFont& font);

  // Batch changes: the chart repaints once when the outermost EndUpdate runs.
  void BeginUpdate();
  void EndUpdate();

  // Layout of the chart in r, measured with the fonts as they render on device (this widget if null).
  ChartGeometry Geometry(const QRect& r, const QPaintDevice* device = nullptr) const;
  // Paints the whole chart (panel, walls, grid, axes, series, legend) into r.
  void Render(QPainter& p, const QRect& r) const;
  // The chart at the widget's current size on the given background; null for an empty widget.
  QImage RenderToImage(QColor background = Qt::white) const;
  // Writes the picture; the format follows the file's extension. On failure nothing is written,
  // false is returned and errorText (when given) says why.
  bool SaveToFile(const QString& path, QString* errorText = nullptr) const;

  QSize sizeHint() const override { return {480, 300}; }

 Q_SIGNALS:
  // Emitted each time the chart asks for a repaint after a change.
  void Changed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TChartSeries;
  void SeriesChanged();
  void Touch();
  QVector<int> LegendItems() const;
  QRectF LegendRect(const QRect& r, const QPaintDevice* device) const;

  void DrawPanel(QPainter& p, const QRect& r) const;
  void DrawBackWall(QPainter& p, const ChartGeometry& g) const;
  void DrawGrid(QPainter& p, const ChartGeometry& g) const;
  void DrawAxes(QPainter& p, const ChartGeometry& g) const;
  void DrawLeftLabels(QPainter& p, const ChartGeometry& g) const;
  void DrawSeries2D(QPainter& p, const ChartGeometry& g) const;
  void DrawSeries3D(QPainter& p, const ChartGeometry& g) const;
  void DrawLegend(QPainter& p, const QRect& r) const;

  std::array<TChartSeries, SeriesCount> FSeries;
  bool FView3D = false;
  int FUpdateDepth = 0;
  bool FPending = false;

  QColor FPanelStart, FPanelEnd;
  QColor FWallStart, FWallEnd;
  QColor FLegendFrame, FLegendBack, FLegendText;
  QFont FLegendFont;
  QColor FAxisLine, FGrid, FLeftLabelColor;
  QFont FLeftLabelFont;
};
