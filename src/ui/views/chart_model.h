#pragma once
// The chart's data: eight line series with their looks, and changes batched into one
// notification. No painting: the chart widget owns one model and repaints when it is notified.

#include "ui/views/chart_geometry.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QVector>

#include <array>
#include <functional>

class ChartModel;

// One line series. Changes notify the owning model (once, when inside an update).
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
  friend class ChartModel;
  void Changed();

  ChartModel* FOwner = nullptr;
  int FIndex = 0;
  QString FTitle;
  QString FLegendText;
  bool FActive = true;
  int FTransparency = 0;
  int FLineWidth = 2;
  QColor FColor;
  QVector<QPointF> FPoints;
};

// The series of one chart, each in its own default colour. Main thread only.
class ChartModel {
 public:
  static constexpr int SeriesCount = 8;

  // onChanged runs after each change outside an update, and once when the outermost update ends
  // if anything changed inside it.
  explicit ChartModel(std::function<void()> onChanged = {});
  ChartModel(const ChartModel&) = delete;  // the series point back at their model
  ChartModel& operator=(const ChartModel&) = delete;

  TChartSeries& Series(int index) { return FSeries.at(size_t(index)); }
  const TChartSeries& Series(int index) const { return FSeries.at(size_t(index)); }
  const std::array<TChartSeries, SeriesCount>& AllSeries() const { return FSeries; }
  // Indices of the active series in order: the ones drawn and listed in the legend.
  QVector<int> ActiveSeries() const;
  // The ranges of the active series' finite points. The value range always holds 0; the bottom
  // range is at least one wide, and 0..1 without points.
  ChartExtent Extent() const;

  void BeginUpdate();
  void EndUpdate();
  // Reports a change: notifies now, or when the outermost update ends.
  void Touch();

 private:
  std::array<TChartSeries, SeriesCount> FSeries;
  std::function<void()> FOnChanged;
  int FUpdateDepth = 0;
  bool FPending = false;
};
