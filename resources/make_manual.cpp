// Build-time tool: draws the logo and writes the manual PDF from its HTML source.
// make_manual <manual.html> <lp.pdf> <logo.png> <version>
// Runs on any Qt platform plugin, offscreen included.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cmath>
#include <cstdio>

namespace {

// The logo at twice its on-screen size (145 x 105) so it stays sharp when scaled.
constexpr int kLogoWidth = 290;
constexpr int kLogoHeight = 210;

void DrawWave(QPainter& p, const QPointF& from, const QPointF& to) {
  QPainterPath wave(from);
  const int steps = 64;
  for (int i = 1; i <= steps; ++i) {
    const double t = double(i) / steps;
    const double x = from.x() + (to.x() - from.x()) * t;
    const double y = from.y() + std::sin(t * 4.0 * M_PI) * 14.0 * std::sin(t * M_PI);
    wave.lineTo(x, y);
  }
  p.setPen(QPen(QColor(0xFF, 0xD1, 0x66), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(wave);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(from, 11, 11);
  p.drawEllipse(to, 11, 11);
}

// The image is filled transparent first, so the corners outside the rounded rectangle stay clear.
// The rectangle is inset 4 px on each side, 282 x 202 on the 290 x 210 image.
QImage DrawLogo() {
  QImage image(kLogoWidth, kLogoHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient back(0, 0, 0, kLogoHeight);
  back.setColorAt(0.0, QColor(0x1F, 0x4E, 0x8C));
  back.setColorAt(1.0, QColor(0x0E, 0x7C, 0x86));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(4, 4, kLogoWidth - 8, kLogoHeight - 8), 28, 28);

  // The wave runs 48 px in from each side along y = 64, above the two text bands at 96 and 150.
  DrawWave(p, QPointF(48, 64), QPointF(kLogoWidth - 48, 64));

  QFont word(QStringLiteral("DejaVu Sans"));
  word.setStyleHint(QFont::SansSerif);
  word.setBold(true);
  word.setPixelSize(46);
  word.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  p.setFont(word);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 96, kLogoWidth, 56), Qt::AlignCenter, QStringLiteral("VELKOR"));

  QFont sub = word;
  sub.setBold(false);
  sub.setPixelSize(24);
  sub.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  p.setFont(sub);
  p.setPen(QColor(0xD8, 0xEE, 0xF2));
  p.drawText(QRectF(0, 150, kLogoWidth, 36), Qt::AlignCenter, QStringLiteral("LINKPROBE"));
  return image;
}

// Returns false only when the source cannot be read; whether the PDF was actually written is
// checked by main afterwards. Every @VERSION@ in the HTML is replaced with the version argument.
bool WriteManual(const QString& htmlPath, const QString& pdfPath, const QImage& logo,
                 const QString& version) {
  QFile source(htmlPath);
  if (!source.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "make_manual: cannot read %s: %s\n", qPrintable(htmlPath),
                 qPrintable(source.errorString()));
    return false;
  }
  QString html = QString::fromUtf8(source.readAll());
  html.replace(QLatin1String("@VERSION@"), version);

  QPdfWriter writer(pdfPath);
  writer.setTitle(QStringLiteral("Velkor Linkprobe Manual"));
  writer.setCreator(QStringLiteral("Velkor Linkprobe ") + version);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
  writer.setResolution(300);

  QTextDocument doc;
  // Registered before setHtml, so an image reference named logo.png resolves to the image in
  // memory rather than to a file.
  doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.png")), logo);
  QFont body(QStringLiteral("DejaVu Sans"));
  body.setPointSizeF(10);
  doc.setDefaultFont(body);
  doc.setHtml(html);
  doc.print(&writer);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A QGuiApplication is needed for the fonts and text drawing that both the logo and the document
  // use.
  QGuiApplication app(argc, argv);
  // Usage errors exit with 2; a file that cannot be read or written exits with 1.
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_manual <manual.html> <lp.pdf> <logo.png> <version>\n");
    return 2;
  }
  const QString htmlPath = QString::fromLocal8Bit(argv[1]);
  const QString pdfPath = QString::fromLocal8Bit(argv[2]);
  const QString logoPath = QString::fromLocal8Bit(argv[3]);
  const QString version = QString::fromLocal8Bit(argv[4]);

  const QImage logo = DrawLogo();
  // The logo is written before the manual, so a failure here stops the run before any PDF is
  // produced.
  if (!logo.save(logoPath, "PNG")) {
    std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(logoPath));
    return 1;
  }
  if (!WriteManual(htmlPath, pdfPath, logo, version)) return 1;
  if (!QFile::exists(pdfPath)) {
    std::fprintf(stderr, "make_manual: cannot write %s\n", qPrintable(pdfPath));
    return 1;
  }
  return 0;
}
