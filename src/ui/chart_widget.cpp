/*
 * Draws an eight-series line chart with a legend, a left value axis, gradients and an optional
 * oblique depth view. Each series stores points and display settings. Every setter reports to its
 * owning widget, which repaints at once, or only once the outermost update ends when a batch is
 * open. At paint time Geometry measures fonts, picks nice axis scales and places the plot. The
 * Draw helpers then paint panel, back wall, grid, axes, labels, series and legend in that order,
 * each later layer covering the earlier ones. Render serves the screen, an offscreen image and
 * file export alike.
 */
#include "ui/chart_widget.h"

#include "common/numfmt.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qreal kMargin = 8.0;       // around the chart and between plot and legend
constexpr qreal kTick = 4.0;         // left-axis tick marks
constexpr qreal kLabelGap = 3.0;     // between a tick mark and its label
constexpr qreal kLegendPad = 4.0;
constexpr qreal kLegendMarker = 18.0;
constexpr qreal kLegendGap = 5.0;
// With a 480x300 area the depth is round(300 * 0.08) = 24 pixels.
constexpr qreal kDepthShare = 0.08;  // 3D depth as a share of the chart's shorter side
constexpr double kEps = 1e-9;

// Our own palette, one colour per series, distinct on both the light and the dark panel.
constexpr QRgb kPalette[TChartWidget::SeriesCount] = {
    0xFF2E6FD8, 0xFFE8711C, 0xFF2CA02C, 0xFFD62728, 0xFF9467BD, 0xFF8C564B, 0xFF17A2B8, 0xFF7F7F7F};

QFont DefaultChartFont() {
  QFont f(QStringLiteral("Verdana"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(8.0);
  return f;
}

QString TickLabel(double v, int decimals) {
  if (std::fabs(v) < kEps) v = 0.0;  // no "-0"
  // Values within kEps of zero are forced to exactly zero first, since first + k * step can leave
  // a tiny residue where the zero tick should be.
  return FormatFixed(v, decimals);  // the decimal separator of the results text
}

// Calls f for each multiple of the step from the first one at or above from, up to Max plus a
// small tolerance. It stops after at most 1001 calls, whatever the range.
template <typename F>
void ForEachTick(const AxisScale& s, double from, F f) {
  // A zero, negative or NaN step would never advance, so nothing is visited.
  if (!(s.Step > 0.0)) return;
  const double first = std::ceil(from / s.Step - kEps) * s.Step;
  for (int k = 0;; ++k) {
    const double v = first + k * s.Step;
    if (v > s.Max + s.Step * kEps || k > 1000) break;
    f(v);
  }
}

QLinearGradient VerticalGradient(const QRectF& r, const QColor& bottom, const QColor& top) {
  // The gradient runs from the rectangle's bottom edge (position 0) to its top edge (position 1).
  QLinearGradient g(r.bottomLeft(), r.topLeft());
  g.setColorAt(0.0, bottom);
  g.setColorAt(1.0, top);
  return g;
}

}  // namespace

// ---------------------------------------------------------------- AxisScale / ChartGeometry

AxisScale AxisScale::Nice(double lo, double hi, int maxTicks) {
  // A non-finite lo falls back to 0; a non-finite, equal or lower hi becomes lo + 1.
  if (!std::isfinite(lo)) lo = 0.0;
  if (!std::isfinite(hi) || !(hi > lo)) hi = lo + 1.0;
  maxTicks = std::max(1, maxTicks);
  // Power of ten at or below the raw interval size. For lo 0, hi 7.3 and 5 ticks: 7.3 / 5 = 1.46,
  // giving a magnitude of 1.
  const double magnitude = std::pow(10.0, std::floor(std::log10((hi - lo) / maxTicks)));
  static constexpr double kMultipliers[] = {1, 2, 5, 10, 20, 50, 100};
  AxisScale s;
  // Tries steps 1, 2, 5, 10... times the magnitude and keeps the first whose rounded-out range
  // fits maxTicks intervals. For 0..7.3 with 5 ticks, step 1 gives 0..8 (8 intervals, too many),
  // and step 2 gives 0..8 in 4 intervals, which is chosen. If none fits, the last multiplier's
  // scale is returned.
  for (double m : kMultipliers) {
    s.Step = m * magnitude;
    s.Min = std::floor(lo / s.Step + kEps) * s.Step;
    s.Max = std::ceil(hi / s.Step - kEps) * s.Step;
    if ((s.Max - s.Min) / s.Step <= maxTicks + kEps) break;
  }
  return s;
}

int AxisScale::Decimals() const {
  if (!(Step > 0.0)) return 0;
  // Step 0.2: log10 is -0.70, floor -1, so 1 decimal. Step 0.05 gives 2. Steps of 1 and above
  // clamp to 0.
  return std::max(0, int(-std::floor(std::log10(Step) + kEps)));
}

QPointF ChartGeometry::MapPoint(double x, double y, double z) const {
  const double xSpan = XAxis.Max - XAxis.Min;
  const double ySpan = YAxis.Max - YAxis.Min;
  // A zero-width axis maps every value to the left or bottom edge. Example: plot left 50, width
  // 400, axis 0..10, x = 2.5 gives fx 0.25 and pixel x 150.
  const double fx = xSpan > 0.0 ? (x - XAxis.Min) / xSpan : 0.0;
  const double fy = ySpan > 0.0 ? (y - YAxis.Min) / ySpan : 0.0;
  // Screen y grows downward, so larger values sit higher. The depth offset is scaled by z, which
  // moves back-wall points up and right in 3D.
  return {Plot.left() + fx * Plot.width() + z * Depth.x(),
          Plot.bottom() - fy * Plot.height() + z * Depth.y()};
}

// ---------------------------------------------------------------- TChartSeries

void TChartSeries::SetTitle(const QString& title) {
  // Each setter returns early on an unchanged value, so no repaint or Changed signal is raised for
  // it.
  if (title == FTitle) return;
  FTitle = title;
  Changed();
}

void TChartSeries::SetLegendText(const QString& text) {
  if (text == FLegendText) return;
  FLegendText = text;
  Changed();
}

QString TChartSeries::LegendLabel() const {
  if (!FLegendText.isEmpty()) return FLegendText;
  if (!FTitle.isEmpty()) return FTitle;
  // Falls back to a one-based name: the series at index 2 reads "Series3".
  return QStringLiteral("Series%1").arg(FIndex + 1);
}

void TChartSeries::SetActive(bool active) {
  if (active == FActive) return;
  FActive = active;
  Changed();
}

void TChartSeries::SetTransparency(int percent) {
  // Out-of-range input is clamped: 150 becomes 100 and -5 becomes 0.
  percent = std::clamp(percent, 0, 100);
  if (percent == FTransparency) return;
  FTransparency = percent;
  Changed();
}

void TChartSeries::SetLineWidth(int width) {
  width = std::max(1, width);
  if (width == FLineWidth) return;
  FLineWidth = width;
  Changed();
}

void TChartSeries::SetColor(const QColor& color) {
  if (color == FColor) return;
  FColor = color;
  Changed();
}

QColor TChartSeries::DrawColor() const {
  QColor c = FColor;
  // Scales the colour's own alpha. An opaque colour at 25 percent transparency draws with alpha
  // 0.75, and at 100 percent with 0, which the draw helpers skip.
  c.setAlphaF(c.alphaF() * (100 - FTransparency) / 100.0);
  return c;
}

void TChartSeries::Clear() {
  FPoints.clear();
  Changed();
}

void TChartSeries::AddArray(const double* y, int n) {
  if (y == nullptr || n <= 0) return;
  FPoints.reserve(FPoints.size() + n);
  // The x values restart at 0 on every call and are not offset by points already held.
  for (int i = 0; i < n; ++i) FPoints.append(QPointF(i, y[i]));
  Changed();
}

void TChartSeries::BeginUpdate() {
  // Series batches share the owner's single nesting counter, so they nest with the chart's own
  // BeginUpdate calls.
  if (FOwner != nullptr) FOwner->BeginUpdate();
}

void TChartSeries::EndUpdate() {
  if (FOwner != nullptr) FOwner->EndUpdate();
}

void TChartSeries::Changed() {
  // A series with no owner records changes silently; the widget's constructor sets the owner for
  // all eight.
  if (FOwner != nullptr) FOwner->SeriesChanged();
}

// ---------------------------------------------------------------- TChartWidget: state

TChartWidget::TChartWidget(QWidget* parent)
    : QWidget(parent),
      FPanelStart(QColor::fromRgba(0xFFFCCEBF)),
      FPanelEnd(QColor::fromRgba(0xFFEFF7FB)),
      FWallStart(QColor::fromRgba(0xFFEAEAEA)),
      FWallEnd(Qt::white),
      FLegendFrame(Qt::black),
      FLegendBack(Qt::white),
      FLegendText(Qt::black),
      FLegendFont(DefaultChartFont()),
      FAxisLine(QColor::fromRgba(0xFF404040)),
      FGrid(Qt::darkGray),
      FLeftLabelColor(Qt::black),
      FLeftLabelFont(DefaultChartFont()) {
  // Wires each series to this widget and gives it its index and palette colour before any setter
  // can run.
  for (int i = 0; i < SeriesCount; ++i) {
    FSeries[size_t(i)].FOwner = this;
    FSeries[size_t(i)].FIndex = i;
    FSeries[size_t(i)].FColor = QColor::fromRgba(kPalette[i]);
  }
  // Every paint starts by filling the whole rectangle with the panel gradient, so Qt need not
  // clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The appearance setters below, unlike View3D, store without comparing, so setting the same colour
// again still repaints.
void TChartWidget::SetView3D(bool on) {
  if (on == FView3D) return;
  FView3D = on;
  Touch();
}

void TChartWidget::SetPanelGradient(const QColor& start, const QColor& end) {
  FPanelStart = start;
  FPanelEnd = end;
  Touch();
}

void TChartWidget::SetBackWallGradient(const QColor& start, const QColor& end) {
  FWallStart = start;
  FWallEnd = end;
  Touch();
}

void TChartWidget::SetLegendFrameColor(const QColor& color) {
  FLegendFrame = color;
  Touch();
}

void TChartWidget::SetLegendColor(const QColor& color) {
  FLegendBack = color;
  Touch();
}

void TChartWidget::SetLegendTextColor(const QColor& color) {
  FLegendText = color;
  Touch();
}

void TChartWidget::SetLegendFont(const QFont& font) {
  FLegendFont = font;
  Touch();
}

void TChartWidget::SetAxisLineColor(const QColor& color) {
  FAxisLine = color;
  Touch();
}

void TChartWidget::SetGridColor(const QColor& color) {
  FGrid = color;
  Touch();
}

void TChartWidget::SetLeftAxisLabelColor(const QColor& color) {
  FLeftLabelColor = color;
  Touch();
}

void TChartWidget::SetLeftAxisLabelFont(const QFont& font) {
  FLeftLabelFont = font;
  Touch();
}

void TChartWidget::BeginUpdate() { ++FUpdateDepth; }

void TChartWidget::EndUpdate() {
  // Extra EndUpdate calls are ignored, so the counter never goes below zero.
  if (FUpdateDepth == 0) return;  // unbalanced call: nothing to end
  // Only the outermost EndUpdate flushes, and only if something changed during the batch: one
  // repaint and one Changed signal, however many edits were made.
  if (--FUpdateDepth == 0 && FPending) {
    FPending = false;
    Touch();
  }
}

void TChartWidget::SeriesChanged() { Touch(); }

void TChartWidget::Touch() {
  // Inside a batch the change is only noted and flushed by the final EndUpdate.
  if (FUpdateDepth > 0) {
    FPending = true;
    return;
  }
  update();
  Q_EMIT Changed();
}

// ---------------------------------------------------------------- TChartWidget: layout

QVector<int> TChartWidget::LegendItems() const {
  // Series indices in order, for the legend's rows; inactive series are left out.
  QVector<int> items;
  for (int i = 0; i < SeriesCount; ++i)
    if (FSeries[size_t(i)].Active()) items.append(i);
  return items;
}

QRectF TChartWidget::LegendRect(const QRect& r, const QPaintDevice* device) const {
  const QVector<int> items = LegendItems();
  // With no active series there is no legend. The null rectangle tells Geometry and DrawLegend to
  // skip it.
  if (items.isEmpty()) return {};
  const QFontMetricsF fm(FLegendFont, device);
  qreal textWidth = 0.0;
  for (int i : items) textWidth = std::max(textWidth, fm.horizontalAdvance(Series(i).LegendLabel()));
  // Width is the padding on both sides plus marker, gap and the widest label: a 60-pixel label
  // gives 8 + 18 + 5 + 60 = 91.
  const qreal width = 2 * kLegendPad + kLegendMarker + kLegendGap + std::ceil(textWidth);
  const qreal height = 2 * kLegendPad + items.size() * std::ceil(fm.height() + 2.0);
  const QRectF bounds(r);
  // Anchored to the top-right corner, inset by the margin.
  return {bounds.right() - kMargin - width, bounds.top() + kMargin, width, height};
}

ChartGeometry TChartWidget::Geometry(const QRect& r, const QPaintDevice* device) const {
  if (device == nullptr) device = this;
  const QRectF bounds(r);
  const QFontMetricsF fm(FLeftLabelFont, device);
  const QRectF legend = LegendRect(r, device);

  ChartGeometry g;
  // The depth is rounded to whole pixels and is zero in 2D, so the layout below needs no 2D
  // special case.
  const qreal depth = FView3D ? std::round(std::min(bounds.width(), bounds.height()) * kDepthShare) : 0.0;
  g.Depth = QPointF(depth, -depth);

  // Value ranges of what is drawn: active series only.
  double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo;
  // The y range starts at 0 rather than at infinity, so the value axis always includes zero. Data
  // from 5 to 9 still yields an axis starting at 0.
  double yLo = 0.0, yHi = 0.0;
  for (const TChartSeries& s : FSeries) {
    if (!s.Active()) continue;
    for (const QPointF& pt : s.Points()) {
      // NaN and infinite points are left out of the range.
      if (!std::isfinite(pt.x()) || !std::isfinite(pt.y())) continue;
      xLo = std::min(xLo, pt.x());
      xHi = std::max(xHi, pt.x());
      yLo = std::min(yLo, pt.y());
      yHi = std::max(yHi, pt.y());
    }
  }
  // No finite active point leaves xHi at minus infinity below xLo; the bottom axis then spans
  // 0..1.
  if (!(xHi >= xLo)) {  // nothing drawn
    xLo = 0.0;
    xHi = 1.0;
  }
  // A single distinct x, such as one point at x = 3, widens to 3..4 so the span is never zero.
  if (xHi == xLo) xHi = xLo + 1.0;

  // Half a label height is reserved above and below so the top and bottom tick labels are not cut
  // off. In 3D the depth is also reserved at the top, since the back wall is raised by it.
  const qreal top = bounds.top() + kMargin + fm.height() / 2 + depth;
  const qreal bottom = bounds.bottom() - kMargin - fm.height() / 2;
  const qreal plotHeight = std::max<qreal>(1.0, bottom - top);
  // Allows about one tick per two label heights, at least 2.
  g.YAxis = AxisScale::Nice(yLo, yHi, std::max(2, int(plotHeight / (fm.height() * 2))));

  qreal labelWidth = 0.0;
  // The widest tick label decides how far the plot starts from the left edge, so labels and tick
  // marks fit beside it.
  ForEachTick(g.YAxis, g.YAxis.Min, [&](double v) {
    labelWidth = std::max(labelWidth, fm.horizontalAdvance(TickLabel(v, g.YAxis.Decimals())));
  });
  const qreal left = bounds.left() + kMargin + std::ceil(labelWidth) + kLabelGap + kTick;
  // The plot ends left of the legend when there is one. The depth is subtracted so the back wall,
  // shifted right, stays clear of it.
  const qreal right = (legend.isNull() ? bounds.right() : legend.left()) - kMargin - depth;
  const qreal plotWidth = std::max<qreal>(1.0, right - left);
  g.Plot = QRectF(left, top, plotWidth, plotHeight);

  // The bottom axis spans the data exactly; the nice step only places the vertical grid lines.
  g.XAxis = AxisScale::Nice(xLo, xHi, std::max(2, int(plotWidth / 60)));
  // Overriding Min and Max after Nice keeps the step but makes the data fill the plot width. Grid
  // lines then start at the first step multiple at or above xLo.
  g.XAxis.Min = xLo;
  g.XAxis.Max = xHi;
  return g;
}

// ---------------------------------------------------------------- TChartWidget: painting

void TChartWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Render(p, rect());
}

void TChartWidget::Render(QPainter& p, const QRect& r) const {
  // Saving the painter state lets Render draw into a caller's painter without leaving clip, pen,
  // brush or font changed.
  p.save();
  p.setClipRect(r);
  // The panel is painted before the emptiness check, so even an empty area is filled.
  DrawPanel(p, r);
  if (!r.isEmpty()) {
    const ChartGeometry g = Geometry(r, p.device());
    DrawBackWall(p, g);
    DrawGrid(p, g);
    DrawAxes(p, g);
    DrawLeftLabels(p, g);
    // Antialiasing is turned on only for the series curves. Grid, axes and frames stay crisp on
    // pixel lines.
    p.setRenderHint(QPainter::Antialiasing, true);
    if (FView3D)
      DrawSeries3D(p, g);
    else
      DrawSeries2D(p, g);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawLegend(p, r);
  }
  p.restore();
}

void TChartWidget::DrawPanel(QPainter& p, const QRect& r) const {
  const QRectF bounds(r);
  p.fillRect(bounds, VerticalGradient(bounds, FPanelStart, FPanelEnd));
}

void TChartWidget::DrawBackWall(QPainter& p, const ChartGeometry& g) const {
  // In 2D the depth is zero and the wall coincides with the plot.
  const QRectF wall = g.Plot.translated(g.Depth);
  p.fillRect(wall, VerticalGradient(wall, FWallStart, FWallEnd));
}

void TChartWidget::DrawGrid(QPainter& p, const ChartGeometry& g) const {
  QPen pen(FGrid, 1.0, Qt::DotLine);
  // A cosmetic pen stays one device pixel wide under any painter transform.
  pen.setCosmetic(true);
  p.setPen(pen);
  const bool depth = FView3D;
  ForEachTick(g.YAxis, g.YAxis.Min, [&](double v) {
    // Horizontal grid lines lie on the back wall (z = 1). In 3D a matching line also runs along
    // the left side wall from front to back.
    p.drawLine(g.MapPoint(g.XAxis.Min, v, 1.0), g.MapPoint(g.XAxis.Max, v, 1.0));
    if (depth) p.drawLine(g.MapPoint(g.XAxis.Min, v, 0.0), g.MapPoint(g.XAxis.Min, v, 1.0));
  });
  ForEachTick(g.XAxis, g.XAxis.Min, [&](double v) {
    // Vertical grid lines lie on the back wall too. In 3D each is continued across the floor from
    // front to back.
    p.drawLine(g.MapPoint(v, g.YAxis.Min, 1.0), g.MapPoint(v, g.YAxis.Max, 1.0));
    if (depth) p.drawLine(g.MapPoint(v, g.YAxis.Min, 0.0), g.MapPoint(v, g.YAxis.Min, 1.0));
  });
}

void TChartWidget::DrawAxes(QPainter& p, const ChartGeometry& g) const {
  QPen pen(FAxisLine, 1.0);
  pen.setCosmetic(true);
  p.setPen(pen);
  // The axes are drawn on the front face (z = 0), so in 3D the back-wall grid is visible behind
  // them.
  const QPointF origin = g.MapPoint(g.XAxis.Min, g.YAxis.Min);
  p.drawLine(origin, g.MapPoint(g.XAxis.Min, g.YAxis.Max));
  p.drawLine(origin, g.MapPoint(g.XAxis.Max, g.YAxis.Min));
  ForEachTick(g.YAxis, g.YAxis.Min, [&](double v) {
    const QPointF at = g.MapPoint(g.XAxis.Min, v);
    // Tick marks stick out kTick pixels to the left of the axis.
    p.drawLine(at, at - QPointF(kTick, 0.0));
  });
}

void TChartWidget::DrawLeftLabels(QPainter& p, const ChartGeometry& g) const {
  p.setFont(FLeftLabelFont);
  p.setPen(FLeftLabelColor);
  const QFontMetricsF fm(FLeftLabelFont, p.device());
  const int decimals = g.YAxis.Decimals();
  ForEachTick(g.YAxis, g.YAxis.Min, [&](double v) {
    const QPointF at = g.MapPoint(g.XAxis.Min, v);
    const qreal right = at.x() - kTick - kLabelGap;
    // The text box ends kTick + kLabelGap left of the axis and is as wide as the plot's left
    // offset. It is centred on the tick's height, and right alignment puts each label's end
    // against the tick.
    const QRectF box(right - g.Plot.left(), at.y() - fm.height() / 2, g.Plot.left(), fm.height());
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, TickLabel(v, decimals));
  });
}

void TChartWidget::DrawSeries2D(QPainter& p, const ChartGeometry& g) const {
  for (const TChartSeries& s : FSeries) {
    const QColor color = s.DrawColor();
    // Inactive, empty or fully transparent series are skipped.
    if (!s.Active() || s.Count() == 0 || color.alpha() == 0) continue;
    p.setPen(QPen(color, s.LineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF line;
    line.reserve(s.Count());
    for (const QPointF& pt : s.Points()) line.append(g.MapPoint(pt.x(), pt.y()));
    // A single point is drawn as a dot, since a one-vertex polyline would draw nothing.
    if (line.size() == 1)
      p.drawPoint(line.front());
    else
      p.drawPolyline(line);
  }
}

void TChartWidget::DrawSeries3D(QPainter& p, const ChartGeometry& g) const {
  // Each drawn series gets its own slice of the depth, the first series in front.
  QVector<const TChartSeries*> drawn;
  for (const TChartSeries& s : FSeries)
    if (s.Active() && s.Count() > 0 && s.DrawColor().alpha() > 0) drawn.append(&s);
  const double slices = drawn.size();
  // Painting from the back slice to the front lets nearer ribbons cover farther ones. With three
  // series, index 0 takes z 0 to 1/3 and is drawn last.
  for (int k = int(drawn.size()) - 1; k >= 0; --k) {  // back to front
    const TChartSeries& s = *drawn[k];
    const double z0 = k / slices, z1 = (k + 1) / slices;
    const QColor fill = s.DrawColor();
    QColor edge = fill.darker(140);
    // darker() yields an opaque colour, so the fill's alpha is copied back to keep the edges as
    // transparent as the ribbon.
    edge.setAlpha(fill.alpha());
    p.setPen(QPen(edge, s.LineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    const QVector<QPointF>& pts = s.Points();
    if (pts.size() == 1)
      p.drawLine(g.MapPoint(pts[0].x(), pts[0].y(), z0), g.MapPoint(pts[0].x(), pts[0].y(), z1));
    for (qsizetype i = 0; i + 1 < pts.size(); ++i) {
      const QPointF a = pts[i], b = pts[i + 1];
      // Each pair of neighbouring points becomes a quadrilateral: both points at the slice's
      // front, then both at its back, in an order that keeps the outline from crossing.
      const QPointF ribbon[4] = {g.MapPoint(a.x(), a.y(), z0), g.MapPoint(b.x(), b.y(), z0),
                                 g.MapPoint(b.x(), b.y(), z1), g.MapPoint(a.x(), a.y(), z1)};
      p.drawPolygon(ribbon, 4);
    }
  }
  // The brush is reset because DrawLegend's drawRect runs later with this painter and would
  // otherwise be filled with the last series colour.
  p.setBrush(Qt::NoBrush);
}

void TChartWidget::DrawLegend(QPainter& p, const QRect& r) const {
  const QRectF box = LegendRect(r, p.device());
  if (box.isNull()) return;
  p.fillRect(box, FLegendBack);
  QPen frame(FLegendFrame, 1.0);
  frame.setCosmetic(true);
  p.setPen(frame);
  // Moving the edges in by half a pixel puts the one-pixel frame on pixel centres inside the
  // filled box.
  p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));

  p.setFont(FLegendFont);
  const QFontMetricsF fm(FLegendFont, p.device());
  // Must match the row height used by LegendRect, or the rows would overflow or underfill the box.
  const qreal lineHeight = std::ceil(fm.height() + 2.0);
  qreal y = box.top() + kLegendPad;
  for (int i : LegendItems()) {
    const TChartSeries& s = Series(i);
    const qreal mid = y + lineHeight / 2;
    // The marker is a 2-pixel line in the series' draw colour, transparency included.
    p.setPen(QPen(s.DrawColor(), 2.0));
    p.drawLine(QPointF(box.left() + kLegendPad, mid), QPointF(box.left() + kLegendPad + kLegendMarker, mid));
    p.setPen(FLegendText);
    const qreal textLeft = box.left() + kLegendPad + kLegendMarker + kLegendGap;
    p.drawText(QRectF(textLeft, y, box.right() - textLeft, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               s.LegendLabel());
    y += lineHeight;
  }
}

// ---------------------------------------------------------------- TChartWidget: pictures

QImage TChartWidget::RenderToImage(QColor background) const {
  // A zero-sized widget yields a null image, which SaveToFile reports as an error.
  if (size().isEmpty()) return {};
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  // The panel gradient covers the whole image, so the background shows only through translucent
  // panel colours.
  image.fill(background);
  QPainter p(&image);
  Render(p, image.rect());
  return image;
}

bool TChartWidget::SaveToFile(const QString& path, QString* errorText) const {
  auto fail = [&](const QString& reason) {
    if (errorText != nullptr)
      *errorText = QStringLiteral("Could not save the chart to \"%1\": %2").arg(path, reason);
    return false;
  };
  // The format comes from the lowercased extension: "chart.PNG" gives "png". A path without an
  // extension is rejected.
  const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
  if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
    return fail(QStringLiteral("unsupported picture format \"%1\"").arg(QString::fromLatin1(format)));
  const QImage image = RenderToImage();
  if (image.isNull()) return fail(QStringLiteral("the chart has no area"));

  // Written through a temporary file, so a failed save leaves no half-written picture behind.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  QImageWriter writer(&file, format);
  if (!writer.write(image)) {
    // The pending write is dropped before returning, so no commit happens and the target file is
    // untouched.
    file.cancelWriting();
    return fail(writer.errorString());
  }
  // Commit moves the finished temporary file into place; a failure there is reported as well.
  if (!file.commit()) return fail(file.errorString());
  return true;
}
