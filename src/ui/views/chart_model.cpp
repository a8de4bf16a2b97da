/*
 * Holds the eight series and sends each series change through Changed to the owning model's Touch.
 * Touch either runs the notification at once or marks it pending while an update is open. Series
 * setters skip the notification when the value is unchanged. The constructor links each series to
 * the model and gives it its index and palette colour.
 */
#include "ui/views/chart_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Our own palette, one colour per series, distinct on both the light and the dark panel.
constexpr QRgb kPalette[ChartModel::SeriesCount] = {
    0xFF2E6FD8, 0xFFE8711C, 0xFF2CA02C, 0xFFD62728, 0xFF9467BD, 0xFF8C564B, 0xFF17A2B8, 0xFF7F7F7F};

}  // namespace

// ---------------------------------------------------------------- TChartSeries

void TChartSeries::SetTitle(const QString& title) {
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
  return QStringLiteral("Series%1").arg(FIndex + 1);
}

void TChartSeries::SetActive(bool active) {
  if (active == FActive) return;
  FActive = active;
  Changed();
}

void TChartSeries::SetTransparency(int percent) {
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
  // Transparency scales the colour's own alpha: alpha 1.0 at 25 percent gives 0.75.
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
  // x restarts at 0 on every call, so a second AddArray without Clear lays its points over the
  // same x values rather than after them.
  for (int i = 0; i < n; ++i) FPoints.append(QPointF(i, y[i]));
  Changed();
}

void TChartSeries::BeginUpdate() {
  if (FOwner != nullptr) FOwner->BeginUpdate();
}

void TChartSeries::EndUpdate() {
  if (FOwner != nullptr) FOwner->EndUpdate();
}

void TChartSeries::Changed() {
  if (FOwner != nullptr) FOwner->Touch();
}

// ---------------------------------------------------------------- ChartModel

ChartModel::ChartModel(std::function<void()> onChanged) : FOnChanged(std::move(onChanged)) {
  for (int i = 0; i < SeriesCount; ++i) {
    FSeries[size_t(i)].FOwner = this;
    FSeries[size_t(i)].FIndex = i;
    FSeries[size_t(i)].FColor = QColor::fromRgba(kPalette[i]);
  }
}

QVector<int> ChartModel::ActiveSeries() const {
  QVector<int> items;
  for (int i = 0; i < SeriesCount; ++i)
    if (FSeries[size_t(i)].Active()) items.append(i);
  return items;
}

ChartExtent ChartModel::Extent() const {
  // x starts inverted at +inf/-inf, so the first finite point replaces both ends. y starts at 0,
  // so the value range always includes zero.
  double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo;
  double yLo = 0.0, yHi = 0.0;
  for (const TChartSeries& s : FSeries) {
    if (!s.Active()) continue;
    for (const QPointF& pt : s.Points()) {
      if (!std::isfinite(pt.x()) || !std::isfinite(pt.y())) continue;
      xLo = std::min(xLo, pt.x());
      xHi = std::max(xHi, pt.x());
      yLo = std::min(yLo, pt.y());
      yHi = std::max(yHi, pt.y());
    }
  }
  // This comparison is false only while the infinities are untouched, which is how an empty chart
  // is detected.
  if (!(xHi >= xLo)) {  // nothing drawn
    xLo = 0.0;
    xHi = 1.0;
  }
  // A single x value, say 3, becomes 3..4, so the bottom axis span is never zero.
  if (xHi == xLo) xHi = xLo + 1.0;
  return {xLo, xHi, yLo, yHi};
}

void ChartModel::BeginUpdate() { ++FUpdateDepth; }

void ChartModel::EndUpdate() {
  if (FUpdateDepth == 0) return;  // unbalanced call: nothing to end
  // Only the outermost EndUpdate notifies, and only once, however many changes were pending.
  if (--FUpdateDepth == 0 && FPending) {
    FPending = false;
    Touch();
  }
}

void ChartModel::Touch() {
  if (FUpdateDepth > 0) {
    FPending = true;
    return;
  }
  if (FOnChanged) FOnChanged();
}
