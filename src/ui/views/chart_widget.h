#pragma once
// A small line chart: eight series, a legend on the right, a left value axis, gradients,
// and a 2D or oblique 3D view (each series a ribbon at its own depth).
// Painting goes through Render(), so the same picture lands on screen, in a QImage or in a file.
// The series are kept by chart_model.h, the layout and data-to-pixel mapping by chart_geometry.h.

#include "ui/views/chart_geometry.h"
#include "ui/views/chart_model.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QPaintDevice;
class QPainter;

class TChartWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int SeriesCount = ChartModel::SeriesCount;
  static constexpr int Series1 = 0, Series2 = 1, Series3 = 2, Series4 = 3, Series5 = 4, Series6 = 5,
                       Series7 = 6, Series8 = 7;

  explicit TChartWidget(QWidget* parent = nullptr);

  TChartSeries& Series(int index) { return FModel.Series(index); }
  const TChartSeries& Series(int index) const { return FModel.Series(index); }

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
  void Touch();
  QRectF LegendRect(const QRect& r, const QPaintDevice* device) const;

  void DrawPanel(QPainter& p, const QRect& r) const;
  void DrawBackWall(QPainter& p, const ChartGeometry& g) const;
  void DrawGrid(QPainter& p, const ChartGeometry& g) const;
  void DrawAxes(QPainter& p, const ChartGeometry& g) const;
  void DrawLeftLabels(QPainter& p, const ChartGeometry& g) const;
  void DrawSeries2D(QPainter& p, const ChartGeometry& g) const;
  void DrawSeries3D(QPainter& p, const ChartGeometry& g) const;
  void DrawLegend(QPainter& p, const QRect& r) const;

  ChartModel FModel;
  bool FView3D = false;

  QColor FPanelStart, FPanelEnd;
  QColor FWallStart, FWallEnd;
  QColor FLegendFrame, FLegendBack, FLegendText;
  QFont FLegendFont;
  QColor FAxisLine, FGrid, FLeftLabelColor;
  QFont FLeftLabelFont;
};
