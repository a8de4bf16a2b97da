/*
 * Feeds measurement cycles into a TChartWidget. ChartHistory keeps seven fixed 25-point sliding
 * arrays, and UpdateCharts pushes each new cycle, then refills every chart series from its whole
 * array. The other methods set titles, which series are active in each mode, line width tied to
 * the 3D switch, and colours. Most multi-step changes sit inside BeginUpdate/EndUpdate pairs on
 * the chart or on its series, so the chart repaints once per batch. TResultsChart holds only a
 * reference, so the chart must outlive it.
 */
#include "ui/views/results_chart.h"

#include "ui/views/chart_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>

namespace {

// The table is indexed by series number and sized by ChartHistory::SeriesCount, so it holds seven
// titles and the eighth series gets none.
const char* const kSeriesTitles[ChartHistory::SeriesCount] = {
    "TCP Upstream",      "TCP Downstream",      "UDP Upstream", "UDP Downstream",
    "UDP Upstream Loss", "UDP Downstream Loss", "RTT"};

}  // namespace

void ChartHistory::Clear() {
  // The arrays are zeroed rather than shrunk, so they stay Length long. After a Clear, the first
  // Push plots 24 zeros followed by the new value.
  for (auto& series : Values) series.fill(0.0);
}

void ChartHistory::Push(const ChartValues& v) {
  // Loss arrives as a fraction and is stored in percent, e.g. 0.025 becomes 2.5. The order here
  // fixes which series each value feeds.
  const double newest[SeriesCount] = {v.TCPUpMbps, v.TCPDownMbps, v.UDPUpMbps,  v.UDPDownMbps,
                                      v.UDPUpLoss * 100.0, v.UDPDownLoss * 100.0, v.RTT};
  for (int s = 0; s < SeriesCount; ++s) {
    auto& series = Values[size_t(s)];
    // This shifts left by one, drops index 0 and frees index Length - 1 for the newest value.
    std::copy(series.begin() + 1, series.end(), series.begin());
    series[Length - 1] = newest[s];
  }
}

TResultsChart::TResultsChart(TChartWidget& chart) : FChart(chart) {}

void TResultsChart::PrepareChart(bool view3d) {
  FChart.BeginUpdate();
  for (int s = 0; s < ChartHistory::SeriesCount; ++s)
    FChart.Series(s).SetTitle(QString::fromLatin1(kSeriesTitles[s]));
  // The eighth series never has data; it stays invisible with a blank legend line.
  FChart.Series(TChartWidget::Series8).SetTransparency(100);
  FChart.Series(TChartWidget::Series8).SetLegendText(QStringLiteral(" "));
  FChart.SetView3D(view3d);
  SetSeriesLineWidth();
  FChart.EndUpdate();
}

void TResultsChart::ChartTypeClick(bool tp, bool loss, bool rtt) {
  (void)rtt;  // RTT is also what shows when no mode is checked
  // The first true flag wins: with tp and loss both set, the mode is Throughput.
  enum { Throughput, Loss, RoundTrip } mode = tp ? Throughput : loss ? Loss : RoundTrip;
  FChart.BeginUpdate();
  // Only series 1 to 7 are touched; the eighth keeps the state PrepareChart gave it.
  for (int s = TChartWidget::Series1; s <= TChartWidget::Series7; ++s) {
    // Throughput shows series 1–4, Loss shows series 5 and 6, and RoundTrip shows series 7 alone.
    const bool active = (mode == Throughput && s <= TChartWidget::Series4) ||
                        (mode == Loss && (s == TChartWidget::Series5 || s == TChartWidget::Series6)) ||
                        (mode == RoundTrip && s == TChartWidget::Series7);
    FChart.Series(s).SetActive(active);
  }
  FChart.EndUpdate();
}

void TResultsChart::UpdateCharts(const ChartValues& v, bool enabled) {
  // A skipped cycle never reaches the history either, so hidden periods leave no gap of zeros.
  if (!enabled) return;
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) FChart.Series(s).BeginUpdate();
  FHistory.Push(v);
  for (int s = 0; s < ChartHistory::SeriesCount; ++s) {
    TChartSeries& series = FChart.Series(s);
    // Clearing, then adding the whole array, makes each series mirror its history exactly on every
    // cycle.
    series.Clear();
    series.AddArray(FHistory.Values[size_t(s)].data(), ChartHistory::Length);
  }
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) FChart.Series(s).EndUpdate();
}

void TResultsChart::ClearChartData() {
  FChart.BeginUpdate();
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) FChart.Series(s).Clear();
  FChart.EndUpdate();
  FHistory.Clear();
}

bool TResultsChart::View3DClick() {
  FChart.SetView3D(!FChart.View3D());
  SetSeriesLineWidth();
  FChart.update();
  return FChart.View3D();
}

bool TResultsChart::View3D() const { return FChart.View3D(); }

void TResultsChart::SetSeriesLineWidth() {
  // Width 1 in 3D and 2 in 2D. PrepareChart and View3DClick call this after each change of the 3D
  // flag.
  const int width = FChart.View3D() ? 1 : 2;
  FChart.BeginUpdate();
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) FChart.Series(s).SetLineWidth(width);
  FChart.EndUpdate();
}

bool TResultsChart::CopyChartToClipboard() const {
  // qGuiApp is null when no QGuiApplication exists, for example in a console run.
  if (qGuiApp == nullptr) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  // The picture is rendered on opaque white.
  const QImage image = FChart.RenderToImage(QColor::fromRgba(0xFFFFFFFF));
  // RenderToImage gives a null image for an empty widget.
  if (image.isNull()) return false;
  clipboard->setImage(image);
  return true;
}

bool TResultsChart::SaveChart(const QString& path, QString* errorText) const {
  return FChart.SaveToFile(path, errorText);
}

void TResultsChart::ApplyChartAppearance(bool dark, const QColor& accent) {
  FChart.BeginUpdate();
  // The legend frame takes the accent in both appearances. The back wall, grid and axis line
  // colours are left as they are.
  FChart.SetLegendFrameColor(accent);
  if (dark) {
    FChart.SetPanelGradient(QColor::fromRgba(0xFF222222), QColor::fromRgba(0xFF76777A));
    FChart.SetLegendColor(QColor::fromRgba(0xFF777777));
    FChart.SetLegendTextColor(QColor::fromRgba(0xFFEEEBEB));
    FChart.SetLeftAxisLabelColor(QColor::fromRgba(0xFFFFFFFF));
  } else {
    FChart.SetPanelGradient(QColor::fromRgba(0xFFFCCEBF), QColor::fromRgba(0xFFEFF7FB));
    FChart.SetLegendColor(QColor::fromRgba(0xFFFFFFFF));
    FChart.SetLegendTextColor(QColor::fromRgba(0xFF000000));
    FChart.SetLeftAxisLabelColor(QColor::fromRgba(0xFF000000));
  }
  FChart.EndUpdate();
}
