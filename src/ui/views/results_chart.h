#pragma once
// The client's results chart: a 25-point history of seven measured values on a TChartWidget,
// the chart mode (throughput, loss, round-trip time), the 3D switch, clearing, copying and saving,
// and the chart colours of the dark and light appearance. Main thread only.

#include <QColor>
#include <QString>

#include <array>

class TChartWidget;

// The values of one measurement cycle, as the results record holds them (loss as a fraction).
struct ChartValues {
  double TCPUpMbps = 0.0;
  double TCPDownMbps = 0.0;
  double UDPUpMbps = 0.0;
  double UDPDownMbps = 0.0;
  double UDPUpLoss = 0.0;
  double UDPDownLoss = 0.0;
  double RTT = 0.0;
};

// One array per series 1 to 7; index Length - 1 is the newest point, index 0 the oldest.
struct ChartHistory {
  static constexpr int SeriesCount = 7;
  static constexpr int Length = 25;
  std::array<std::array<double, Length>, SeriesCount> Values{};

  void Clear();
  // Shifts every array one place towards index 0 and stores v at the end (loss in percent).
  void Push(const ChartValues& v);
};

class TResultsChart {
 public:
  // The chart belongs to the window and must outlive this object.
  explicit TResultsChart(TChartWidget& chart);

  TChartWidget& Chart() { return FChart; }
  const ChartHistory& History() const { return FHistory; }

  // Start-up, GUI mode: series titles, the blank eighth series, the 3D view and line widths.
  // The caller applies the chart mode with ChartTypeClick.
  void PrepareChart(bool view3d);
  // Shows the series of the first checked mode in the order throughput, loss, RTT (RTT when none).
  void ChartTypeClick(bool tp, bool loss, bool rtt);
  // Adds v as the newest point of every history and redraws once. Does nothing unless enabled
  // (the window is visible and the program is not in console mode).
  void UpdateCharts(const ChartValues& v, bool enabled);
  // Empties every series and zeroes the histories.
  void ClearChartData();
  // Toggles the 3D view and returns the new state; the caller sets the "3D" check mark to it.
  bool View3DClick();
  bool View3D() const;
  // Line width 1 in 3D, 2 in 2D, on all eight series.
  void SetSeriesLineWidth();
  // Puts the chart as an image on the clipboard; false when there is no clipboard or no picture.
  bool CopyChartToClipboard() const;
  // Writes the chart to path, format from the extension; false with errorText on failure.
  bool SaveChart(const QString& path, QString* errorText = nullptr) const;
  // The chart colours of the dark or light appearance; the legend frame takes the accent colour.
  void ApplyChartAppearance(bool dark, const QColor& accent);

 private:
  TChartWidget& FChart;
  ChartHistory FHistory;
};
