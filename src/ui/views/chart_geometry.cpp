/*
 * Computes axis ranges and the chart layout from plain numbers and font metrics. Nice picks a
 * rounded tick step. Layout first fixes the plot's top and bottom, so the value axis can be
 * rounded. It then measures that axis's widest label to find the plot's left edge. Last, it rounds
 * the bottom axis only to space the grid, and restores the exact data range.
 */
#include "ui/views/chart_geometry.h"

#include "common/numfmt.h"

#include <QFontMetricsF>

#include <algorithm>

AxisScale AxisScale::Nice(double lo, double hi, int maxTicks) {
  if (!std::isfinite(lo)) lo = 0.0;
  if (!std::isfinite(hi) || !(hi > lo)) hi = lo + 1.0;
  maxTicks = std::max(1, maxTicks);
  // Example: lo 0, hi 7.3 and maxTicks 5 give magnitude 10^floor(log10 1.46) = 1. Multiplier 1
  // spans 0..8 in 8 intervals, which is too many. Multiplier 2 spans 0..8 in 4 intervals, so the
  // result is Step 2, Min 0, Max 8.
  const double magnitude = std::pow(10.0, std::floor(std::log10((hi - lo) / maxTicks)));
  static constexpr double kMultipliers[] = {1, 2, 5, 10, 20, 50, 100};
  AxisScale s;
  for (double m : kMultipliers) {
    s.Step = m * magnitude;
    // kEps stops a value that is a whole step up to rounding error from being pushed out one extra
    // step.
    s.Min = std::floor(lo / s.Step + kEps) * s.Step;
    s.Max = std::ceil(hi / s.Step - kEps) * s.Step;
    if ((s.Max - s.Min) / s.Step <= maxTicks + kEps) break;
  }
  return s;
}

int AxisScale::Decimals() const {
  if (!(Step > 0.0)) return 0;
  // Step 0.2 gives floor(-0.699) = -1, so 1 decimal; Step 5 gives floor(0.699) = 0, so none.
  return std::max(0, int(-std::floor(std::log10(Step) + kEps)));
}

QString AxisScale::Label(double v) const {
  if (std::fabs(v) < kEps) v = 0.0;  // no "-0"
  return FormatFixed(v, Decimals());  // the decimal separator of the results text
}

QPointF ChartGeometry::MapPoint(double x, double y, double z) const {
  const double xSpan = XAxis.Max - XAxis.Min;
  const double ySpan = YAxis.Max - YAxis.Min;
  const double fx = xSpan > 0.0 ? (x - XAxis.Min) / xSpan : 0.0;
  const double fy = ySpan > 0.0 ? (y - YAxis.Min) / ySpan : 0.0;
  return {Plot.left() + fx * Plot.width() + z * Depth.x(),
          Plot.bottom() - fy * Plot.height() + z * Depth.y()};
}

ChartGeometry ChartGeometry::Layout(const QRectF& bounds, const QRectF& legend, const ChartExtent& data,
                                    const QFontMetricsF& labels, bool view3D) {
  ChartGeometry g;
  // Depth moves the back wall right and up, so the plot gives up that many pixels at the top and
  // at the right.
  const qreal depth = view3D ? std::round(std::min(bounds.width(), bounds.height()) * kDepthShare) : 0.0;
  g.Depth = QPointF(depth, -depth);

  const qreal top = bounds.top() + kMargin + labels.height() / 2 + depth;
  const qreal bottom = bounds.bottom() - kMargin - labels.height() / 2;
  const qreal plotHeight = std::max<qreal>(1.0, bottom - top);
  // Ticks aim to be about two label heights apart, and the axis always gets at least two
  // intervals.
  g.YAxis = AxisScale::Nice(data.YMin, data.YMax, std::max(2, int(plotHeight / (labels.height() * 2))));

  qreal labelWidth = 0.0;
  g.YAxis.ForEachTick([&](double v) { labelWidth = std::max(labelWidth, labels.horizontalAdvance(g.YAxis.Label(v))); });
  const qreal left = bounds.left() + kMargin + std::ceil(labelWidth) + kLabelGap + kTick;
  const qreal right = (legend.isNull() ? bounds.right() : legend.left()) - kMargin - depth;
  const qreal plotWidth = std::max<qreal>(1.0, right - left);
  g.Plot = QRectF(left, top, plotWidth, plotHeight);

  // The bottom axis spans the data exactly; the nice step only places the vertical grid lines.
  g.XAxis = AxisScale::Nice(data.XMin, data.XMax, std::max(2, int(plotWidth / 60)));
  g.XAxis.Min = data.XMin;
  g.XAxis.Max = data.XMax;
  return g;
}

QRectF ChartGeometry::LegendBox(const QRectF& bounds, const QStringList& labels, const QFontMetricsF& font) {
  if (labels.isEmpty()) return {};
  qreal textWidth = 0.0;
  for (const QString& label : labels) textWidth = std::max(textWidth, font.horizontalAdvance(label));
  const qreal width = 2 * kLegendPad + kLegendMarker + kLegendGap + std::ceil(textWidth);
  const qreal height = 2 * kLegendPad + labels.size() * LegendLineHeight(font);
  return {bounds.right() - kMargin - width, bounds.top() + kMargin, width, height};
}

qreal ChartGeometry::LegendLineHeight(const QFontMetricsF& font) { return std::ceil(font.height() + 2.0); }
