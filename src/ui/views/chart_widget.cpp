/*
 * Paints a ChartModel as a 2D or 3D line chart and saves it as a picture. Each setter, and each
 * series change, goes through the model's Touch, whose callback repaints and emits Changed, so
 * BeginUpdate/EndUpdate batch both. SetView3D skips Touch when the value is unchanged. Render
 * takes any painter and rectangle. It fills the panel, gets a ChartGeometry measured with the
 * painter's device fonts, then draws back wall, grid, axes, labels, series and legend in that
 * order, so later parts lie on top. paintEvent and RenderToImage share the same Render.
 */
#include "ui/views/chart_widget.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QSaveFile>

namespace {

using G = ChartGeometry;

QFont DefaultChartFont() {
  QFont f(QStringLiteral("Verdana"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(8.0);
  return f;
}

QLinearGradient VerticalGradient(const QRectF& r, const QColor& bottom, const QColor& top) {
  QLinearGradient g(r.bottomLeft(), r.topLeft());
  g.setColorAt(0.0, bottom);
  g.setColorAt(1.0, top);
  return g;
}

}  // namespace

// ---------------------------------------------------------------- TChartWidget: state

TChartWidget::TChartWidget(QWidget* parent)
    : QWidget(parent),
      FModel([this] {
        // update() only schedules a repaint, so several notifications before the next paint cost a
        // single paint.
        update();
        Q_EMIT Changed();
      }),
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
  // The panel gradient covers the whole rect on every paint, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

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

void TChartWidget::BeginUpdate() { FModel.BeginUpdate(); }

void TChartWidget::EndUpdate() { FModel.EndUpdate(); }

void TChartWidget::Touch() { FModel.Touch(); }

// ---------------------------------------------------------------- TChartWidget: layout

QRectF TChartWidget::LegendRect(const QRect& r, const QPaintDevice* device) const {
  QStringList labels;
  for (int i : FModel.ActiveSeries()) labels.append(Series(i).LegendLabel());
  // The legend's width depends on the active series' labels, and Layout needs it to know where the
  // plot's right edge stops.
  return G::LegendBox(QRectF(r), labels, QFontMetricsF(FLegendFont, device));
}

ChartGeometry TChartWidget::Geometry(const QRect& r, const QPaintDevice* device) const {
  if (device == nullptr) device = this;
  // Fonts are measured on the device being painted, so the layout fits that device's resolution; a
  // null device falls back to the widget.
  return G::Layout(QRectF(r), LegendRect(r, device), FModel.Extent(), QFontMetricsF(FLeftLabelFont, device),
                   FView3D);
}

// ---------------------------------------------------------------- TChartWidget: painting

void TChartWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Render(p, rect());
}

void TChartWidget::Render(QPainter& p, const QRect& r) const {
  p.save();
  // The clip keeps the gradient and any overlong label inside r when rendering into part of a
  // larger device.
  p.setClipRect(r);
  DrawPanel(p, r);
  if (!r.isEmpty()) {
    const ChartGeometry g = Geometry(r, p.device());
    DrawBackWall(p, g);
    DrawGrid(p, g);
    DrawAxes(p, g);
    DrawLeftLabels(p, g);
    // Only the series lines are antialiased. Grid, axes and legend frame use cosmetic one-pixel
    // pens drawn without it.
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
  // The back wall is the plot's front face moved by Depth, which is (0,0) in 2D, so there wall and
  // plot coincide.
  const QRectF wall = g.Plot.translated(g.Depth);
  p.fillRect(wall, VerticalGradient(wall, FWallStart, FWallEnd));
}

void TChartWidget::DrawGrid(QPainter& p, const ChartGeometry& g) const {
  QPen pen(FGrid, 1.0, Qt::DotLine);
  pen.setCosmetic(true);
  p.setPen(pen);
  const bool depth = FView3D;
  // Grid lines lie on the back wall (z = 1). In 3D, each value tick also gets a line across the
  // left side wall, and each bottom tick a line across the floor, from front to back.
  g.YAxis.ForEachTick([&](double v) {
    p.drawLine(g.MapPoint(g.XAxis.Min, v, 1.0), g.MapPoint(g.XAxis.Max, v, 1.0));
    if (depth) p.drawLine(g.MapPoint(g.XAxis.Min, v, 0.0), g.MapPoint(g.XAxis.Min, v, 1.0));
  });
  g.XAxis.ForEachTick([&](double v) {
    p.drawLine(g.MapPoint(v, g.YAxis.Min, 1.0), g.MapPoint(v, g.YAxis.Max, 1.0));
    if (depth) p.drawLine(g.MapPoint(v, g.YAxis.Min, 0.0), g.MapPoint(v, g.YAxis.Min, 1.0));
  });
}

void TChartWidget::DrawAxes(QPainter& p, const ChartGeometry& g) const {
  QPen pen(FAxisLine, 1.0);
  pen.setCosmetic(true);
  p.setPen(pen);
  // The axes are drawn on the front face at the minimum of each range, not at zero.
  const QPointF origin = g.MapPoint(g.XAxis.Min, g.YAxis.Min);
  p.drawLine(origin, g.MapPoint(g.XAxis.Min, g.YAxis.Max));
  p.drawLine(origin, g.MapPoint(g.XAxis.Max, g.YAxis.Min));
  g.YAxis.ForEachTick([&](double v) {
    const QPointF at = g.MapPoint(g.XAxis.Min, v);
    p.drawLine(at, at - QPointF(G::kTick, 0.0));
  });
}

void TChartWidget::DrawLeftLabels(QPainter& p, const ChartGeometry& g) const {
  p.setFont(FLeftLabelFont);
  p.setPen(FLeftLabelColor);
  const QFontMetricsF fm(FLeftLabelFont, p.device());
  g.YAxis.ForEachTick([&](double v) {
    const QPointF at = g.MapPoint(g.XAxis.Min, v);
    const qreal right = at.x() - G::kTick - G::kLabelGap;
    // The box is Plot.left() wide and ends just left of the tick mark and gap. Right alignment
    // puts each label's end there, and Layout left room for the widest label.
    const QRectF box(right - g.Plot.left(), at.y() - fm.height() / 2, g.Plot.left(), fm.height());
    p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, g.YAxis.Label(v));
  });
}

void TChartWidget::DrawSeries2D(QPainter& p, const ChartGeometry& g) const {
  for (const TChartSeries& s : FModel.AllSeries()) {
    const QColor color = s.DrawColor();
    // A fully transparent series is skipped here like an inactive one, but the legend still lists
    // it.
    if (!s.Active() || s.Count() == 0 || color.alpha() == 0) continue;
    p.setPen(QPen(color, s.LineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF line;
    line.reserve(s.Count());
    for (const QPointF& pt : s.Points()) line.append(g.MapPoint(pt.x(), pt.y()));
    // A single point has no segment, so it is drawn as a dot of the pen's width.
    if (line.size() == 1)
      p.drawPoint(line.front());
    else
      p.drawPolyline(line);
  }
}

void TChartWidget::DrawSeries3D(QPainter& p, const ChartGeometry& g) const {
  // Each drawn series gets its own slice of the depth, the first series in front.
  QVector<const TChartSeries*> drawn;
  for (const TChartSeries& s : FModel.AllSeries())
    if (s.Active() && s.Count() > 0 && s.DrawColor().alpha() > 0) drawn.append(&s);
  // With three drawn series, slices is 3: the first gets z 0..1/3 and the last gets 2/3..1.
  const double slices = drawn.size();
  // Painting from the back slice forward lets nearer ribbons cover farther ones.
  for (int k = int(drawn.size()) - 1; k >= 0; --k) {  // back to front
    const TChartSeries& s = *drawn[k];
    const double z0 = k / slices, z1 = (k + 1) / slices;
    const QColor fill = s.DrawColor();
    // The edge is a darker shade of the fill but keeps the fill's transparency.
    QColor edge = fill.darker(140);
    edge.setAlpha(fill.alpha());
    p.setPen(QPen(edge, s.LineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    const QVector<QPointF>& pts = s.Points();
    if (pts.size() == 1)
      p.drawLine(g.MapPoint(pts[0].x(), pts[0].y(), z0), g.MapPoint(pts[0].x(), pts[0].y(), z1));
    // Each pair of neighbouring points becomes a four-sided ribbon between the slice's front and
    // back depths.
    for (qsizetype i = 0; i + 1 < pts.size(); ++i) {
      const QPointF a = pts[i], b = pts[i + 1];
      const QPointF ribbon[4] = {g.MapPoint(a.x(), a.y(), z0), g.MapPoint(b.x(), b.y(), z0),
                                 g.MapPoint(b.x(), b.y(), z1), g.MapPoint(a.x(), a.y(), z1)};
      p.drawPolygon(ribbon, 4);
    }
  }
  // The brush is reset so the legend frame, drawn later with drawRect, stays unfilled.
  p.setBrush(Qt::NoBrush);
}

void TChartWidget::DrawLegend(QPainter& p, const QRect& r) const {
  const QRectF box = LegendRect(r, p.device());
  if (box.isNull()) return;
  p.fillRect(box, FLegendBack);
  QPen frame(FLegendFrame, 1.0);
  frame.setCosmetic(true);
  p.setPen(frame);
  // Inset by half a pixel, so the one-pixel frame lies inside the box instead of straddling its
  // edge.
  p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));

  p.setFont(FLegendFont);
  const QFontMetricsF fm(FLegendFont, p.device());
  const qreal lineHeight = G::LegendLineHeight(fm);
  qreal y = box.top() + G::kLegendPad;
  // Lines follow ActiveSeries in the same order LegendBox counted them, so the box height matches.
  for (int i : FModel.ActiveSeries()) {
    const TChartSeries& s = Series(i);
    const qreal mid = y + lineHeight / 2;
    p.setPen(QPen(s.DrawColor(), 2.0));
    p.drawLine(QPointF(box.left() + G::kLegendPad, mid), QPointF(box.left() + G::kLegendPad + G::kLegendMarker, mid));
    p.setPen(FLegendText);
    const qreal textLeft = box.left() + G::kLegendPad + G::kLegendMarker + G::kLegendGap;
    p.drawText(QRectF(textLeft, y, box.right() - textLeft, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               s.LegendLabel());
    y += lineHeight;
  }
}

// ---------------------------------------------------------------- TChartWidget: pictures

QImage TChartWidget::RenderToImage(QColor background) const {
  // A widget with no area gives a null image, which SaveToFile reports as an error.
  if (size().isEmpty()) return {};
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  // This fill shows only where the panel gradient's colours are not opaque.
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
  // The picture format comes from the lowercased file suffix, so chart.PNG is written as png.
  const QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
  if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
    return fail(QStringLiteral("unsupported picture format \"%1\"").arg(QString::fromLatin1(format)));
  const QImage image = RenderToImage();
  if (image.isNull()) return fail(QStringLiteral("the chart has no area"));

  // Written through a temporary file, so a failed save leaves no half-written picture behind.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  // The format is given explicitly, so the writer does not go by the name of the file it writes
  // to.
  QImageWriter writer(&file, format);
  if (!writer.write(image)) {
    // Cancelling leaves any existing file at path as it was.
    file.cancelWriting();
    return fail(writer.errorString());
  }
  if (!file.commit()) return fail(file.errorString());
  return true;
}
