// The log views: read-only, framed, no context menu, I-beam, a monospaced 12-pixel font, and
// colours that are either fixed or follow the window, kept against later changes.
#include "ui/views/log_view.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QMainWindow>
#include <QPlainTextEdit>

namespace {

// Grabs the widget as painted, so colours are checked as shown rather than as stored in a palette.
QColor Pixel(QWidget& w, QPoint at) { return w.grab().toImage().pixelColor(at); }

class LogView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window is the parent and owns the view, so the fixture never deletes it.
    log = new QPlainTextEdit(&window);
    window.setCentralWidget(log);
    window.resize(300, 200);
    // The window is shown so that grab() and the viewport geometry reflect a real layout.
    window.show();
  }
  QMainWindow window;
  QPlainTextEdit* log = nullptr;
};

TEST_F(LogView, IsAFramedReadOnlyMonospacedViewWithoutContextMenu) {
  // The test expects the two numbers to be the left and top text insets; the last two checks find
  // offsets of 2 and 4.
  PrepareLogView(*log, 2, 4);
  EXPECT_TRUE(log->isReadOnly());
  EXPECT_EQ(log->frameShape(), QFrame::StyledPanel);
  EXPECT_EQ(log->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(log->contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(log->viewport()->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(QFontInfo(log->font()).pixelSize(), 12);
  const QFontMetrics m(log->font());
  EXPECT_EQ(m.horizontalAdvance(QLatin1Char('i')), m.horizontalAdvance(QLatin1Char('W'))) << "monospaced";
  // The text inset moves the text area in from the frame.
  EXPECT_EQ(log->viewport()->geometry().left() - log->contentsRect().left(), 2);
  EXPECT_EQ(log->viewport()->geometry().top() - log->contentsRect().top(), 4);
}

TEST_F(LogView, FixedColoursAreKeptAndFollowingColoursFollowTheWindow) {
  PrepareLogView(*log, 2, 4);
  SetLogViewColors(*log, QColor(0x26, 0x26, 0x27), QColor(0xE0, 0xDF, 0xDF));
  const QPoint inside(20, 20);
  EXPECT_EQ(Pixel(*log, inside), QColor(0x26, 0x26, 0x27));
  EXPECT_EQ(log->palette().color(QPalette::Text), QColor(0xE0, 0xDF, 0xDF));
  QPalette other = log->palette();
  other.setColor(QPalette::Base, Qt::yellow);
  log->setPalette(other);  // a restyle pass from elsewhere
  EXPECT_EQ(Pixel(*log, inside), QColor(0x26, 0x26, 0x27));

  // Invalid colours for both switch the view to following the window's palette instead of fixed
  // colours.
  SetLogViewColors(*log, QColor(), QColor());
  QPalette windowPalette = window.palette();
  windowPalette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
  windowPalette.setColor(QPalette::WindowText, QColor(0xAB, 0xCD, 0xEF));
  window.setPalette(windowPalette);
  EXPECT_EQ(Pixel(*log, inside), QColor(0x12, 0x34, 0x56));
  // (3,2) lies in the inset gap between the frame and the text area, which must show the window
  // colour as well.
  EXPECT_EQ(Pixel(*log, QPoint(3, 2)), QColor(0x12, 0x34, 0x56)) << "the inset gap too";
  EXPECT_EQ(log->palette().color(QPalette::Text), QColor(0xAB, 0xCD, 0xEF));
}

TEST_F(LogView, AFontChangeFromElsewhereIsUndone) {
  // After KeepMonospacedFont, an outside font change is expected to be reverted to exactly
  // LogViewFont.
  KeepMonospacedFont(*log);
  QFont big = log->font();
  big.setFamily(QStringLiteral("DejaVu Sans"));
  big.setPixelSize(20);
  log->setFont(big);
  EXPECT_EQ(log->font(), LogViewFont());
}

}  // namespace

