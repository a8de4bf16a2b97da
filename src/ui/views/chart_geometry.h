#pragma once
// Where a chart's plot and legend sit and how data maps onto them: the value axes, the
// data-to-pixel projection and the layout in a given rectangle. Values and font measures only,
// no painting, so each piece can be checked alone.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cmath>

class QFontMetricsF;

// A linear axis range with the distance between labelled ticks.
struct AxisScale {
  static constexpr double kEps = 1e-9;  // tolerance for values that should be whole steps

  double Min = 0.0;
  double Max = 1.0;
  double Step = 0.2;

  // Rounds [lo, hi] out to multiples of a 1/2/5 x 10^k step giving at most maxTicks intervals.
  // An empty or inverted range becomes [lo, lo + 1].
  static AxisScale Nice(double lo, double hi, int maxTicks);
  // Digits after the point that the step's labels need (0 for steps of 1 and above).
  int Decimals() const;
  // The text of the tick at v: Decimals() digits, the results text's decimal separator, no "-0".
  QString Label(double v) const;
  // Calls f(v) for every multiple of Step from Min up to Max, both ends included despite
  // rounding; nothing for a step that is not positive.
  template <typename F>
  void ForEachTick(F f) const;
};

// The value ranges the axes must show.
struct ChartExtent {
  double XMin = 0.0;
  double XMax = 1.0;
  double YMin = 0.0;
  double YMax = 0.0;
};

// Where the plot sits and how data maps onto it.
struct ChartGeometry {
  // Fixed distances of the layout, in pixels.
  static constexpr qreal kMargin = 8.0;       // around the chart and between plot and legend
  static constexpr qreal kTick = 4.0;         // value-axis tick marks
  static constexpr qreal kLabelGap = 3.0;     // between a tick mark and its label
  static constexpr qreal kLegendPad = 4.0;
  static constexpr qreal kLegendMarker = 18.0;
  static constexpr qreal kLegendGap = 5.0;
  static constexpr qreal kDepthShare = 0.08;  // 3D depth as a share of the chart's shorter side

  QRectF Plot;            // front face of the plot area
  QPointF Depth;          // offset from the front face to the back wall (0,0 in 2D)
  AxisScale XAxis;
  AxisScale YAxis;

  // Pixel of the data point (x, y) at depth z: 0 is the front face, 1 the back wall.
  QPointF MapPoint(double x, double y, double z = 0.0) const;

  // Lays the plot out in bounds: room on the left for the widest value label, a margin before the
  // legend (a null rect: none) and, in 3D, room for the back wall. The value axis is rounded out to
  // ticks about two label heights apart; the bottom axis spans the data exactly.
  static ChartGeometry Layout(const QRectF& bounds, const QRectF& legend, const ChartExtent& data,
                              const QFontMetricsF& labels, bool view3D);
  // The legend box in the top right corner of bounds, one line per label; null without labels.
  static QRectF LegendBox(const QRectF& bounds, const QStringList& labels, const QFontMetricsF& font);
  static qreal LegendLineHeight(const QFontMetricsF& font);
};

template <typename F>
void AxisScale::ForEachTick(F f) const {
  if (!(Step > 0.0)) return;
  const double first = std::ceil(Min / Step - kEps) * Step;
  for (int k = 0;; ++k) {
    const double v = first + k * Step;
    if (v > Max + Step * kEps || k > 1000) break;
    f(v);
  }
}
