// The form restyler on a form with one control of each kind: fonts, text colours, native menus and
// patches on the first pass only, the dark-only colours and their return to the light values.
#include "ui/form_restyler.h"

#include "ui/chart_widget.h"
#include "ui/control_patches.h"
#include "ui/expander.h"
#include "ui/key_event_hook.h"
#include "ui/message_bus.h"
#include "ui/native_combo_box.h"
#include "ui/native_popup_menu.h"
#include "ui/system_font.h"
#include "ui/uihelper.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

namespace {

// The text colour the dark appearance gives to control text; the dark test looks for pixels near
// it in grabbed images with a tolerance of 8 per channel, so that a match can only come from
// recoloured text.
const QColor kDarkText(0xE0, 0xDF, 0xDF);

// Builds a frame child with a fixed name, shape and place; the name matters because the restyler
// picks out one panel by its exact object name, as the rtInfoPanel and RtInfoPanel pair below
// checks.
QFrame* MakeFrame(QWidget* parent, const char* name, QFrame::Shape shape, const QRect& geometry) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setFrameShape(shape);
  frame->setGeometry(geometry);
  return frame;
}

// Renders the widget and samples the single pixel at its middle; the tests read that pixel as the
// colour of a line or panel, so the widget must be drawn in one colour there.
QColor CentrePixel(QWidget* w) {
  const QImage image = w->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Walks every pixel and returns at the first whose red, green and blue each lie within the
// tolerance; with tolerance 8, (0xE8, 0xDF, 0xD8) matches kDarkText while a red of 0xE9 does not.
// An empty image returns false.
bool HasPixelNear(const QImage& image, const QColor& colour, int tolerance = 24) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        return true;
    }
  return false;
}

// Fixture: one shown top-level form holding one control of each kind the restyler treats, so a
// single restyle call reaches them all.
class RestylerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // IsDarkMode is a static flag shared by every test, so each test starts light and TearDown
    // puts it back, even after a test that failed while dark.
    TUIHelper::IsDarkMode = false;
    form.resize(640, 480);
    edit = new QLineEdit(QStringLiteral("edit"), &form);
    memo = new QPlainTextEdit(QStringLiteral("memo"), &form);
    memo->setGeometry(0, 30, 200, 60);
    button = new QPushButton(QStringLiteral("Connect"), &form);
    button->setGeometry(210, 0, 100, 26);
    label = new QLabel(QStringLiteral("WWWWWWWW"), &form);
    label->setGeometry(210, 30, 150, 30);
    // On black, only the text itself can come near the dark appearance's light text colour.
    QPalette black = label->palette();
    black.setColor(QPalette::Window, Qt::black);
    label->setPalette(black);
    // Without auto-fill the black Window colour would not be painted and the form's own background
    // would show behind the text.
    label->setAutoFillBackground(true);
    check = new QCheckBox(QStringLiteral("TCP only"), &form);
    check->move(210, 70);
    radio = new QRadioButton(QStringLiteral("RTT"), &form);
    radio->move(300, 70);
    // The combo box stays out of TextControls; its size and colours are read through FontSize and
    // the per-entry data roles instead.
    combo = new TNativeComboBox(&form);
    combo->addItems({"Best Effort", "Voice"});
    combo->move(0, 100);
    spin = new QSpinBox(&form);
    spin->move(0, 130);
    number = new QDoubleSpinBox(&form);
    number->move(100, 130);
    hline = MakeFrame(&form, "hline", QFrame::HLine, QRect(0, 170, 200, 3));
    vline = MakeFrame(&form, "vline", QFrame::VLine, QRect(210, 170, 3, 60));
    // A plain shadow draws the line in one colour, so the centre pixel gives a single value to
    // compare.
    hline->setFrameShadow(QFrame::Plain);
    vline->setFrameShadow(QFrame::Plain);
    panel = MakeFrame(&form, "rtInfoPanel", QFrame::NoFrame, QRect(220, 170, 60, 60));
    // Differs from the recoloured panel only in the case of its first letter, and must keep its
    // light colour in the dark pass.
    otherPanel = MakeFrame(&form, "RtInfoPanel", QFrame::NoFrame, QRect(290, 170, 60, 60));
    tree = new QTreeView(&form);
    tree->setGeometry(0, 240, 300, 200);
    tree->setModel(&model);
    model.setHorizontalHeaderLabels({QStringLiteral("Name")});
    model.appendRow(new QStandardItem(QStringLiteral("node")));
    log = new QPlainTextEdit(QStringLiteral("log"), &form);
    log->setGeometry(320, 240, 300, 100);
    // A font unlike the system font, so the first test can show the restyler left the native text
    // view as it was.
    logFont = QFont(QStringLiteral("monospace"), 17);
    log->setFont(logFont);
    // Marking the log as a native text view is what makes the first pass skip it: no system font
    // and no internal popup menu.
    TKeyEventHook::SetNativeViewKind(log, TNativeViewKind::TextView);
    // The one rich-text label with a link; only its Link colour is expected to change in the dark
    // pass.
    links = new QLabel(QStringLiteral("<a href=\"https://example.com\">site</a>"), &form);
    links->setTextFormat(Qt::RichText);
    links->setGeometry(560, 0, 80, 20);
    expander = new TExpander(QStringLiteral("Details"), &form);
    expander->setGeometry(360, 0, 200, 60);
    chart = new TChartWidget(&form);
    chart->setGeometry(320, 350, 300, 120);
    form.show();
    // Waiting for exposure makes later grabs and mouse events act on a mapped window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  void TearDown() override { TUIHelper::IsDarkMode = false; }

  // The controls expected to take the system family, the system size plus the delta and black
  // window text; the tree, combo, log, chart and link label are checked on their own.
  QList<QWidget*> TextControls() const { return {edit, memo, button, label, check, radio, spin, number, expander}; }

  QWidget form;
  QStandardItemModel model;
  QLineEdit* edit = nullptr;
  QPlainTextEdit* memo = nullptr;
  QPushButton* button = nullptr;
  QLabel* label = nullptr;
  QCheckBox* check = nullptr;
  QRadioButton* radio = nullptr;
  TNativeComboBox* combo = nullptr;
  QSpinBox* spin = nullptr;
  QDoubleSpinBox* number = nullptr;
  QFrame* hline = nullptr;
  QFrame* vline = nullptr;
  QFrame* panel = nullptr;
  QFrame* otherPanel = nullptr;
  QTreeView* tree = nullptr;
  QPlainTextEdit* log = nullptr;
  QFont logFont;
  TChartWidget* chart = nullptr;
  TExpander* expander = nullptr;
  QLabel* links = nullptr;
};

// A full first pass (last argument false) with a delta of 1: fonts at the system size plus one,
// for example 13 when the system size is 12, and menus and patches installed.
TEST_F(RestylerTest, FirstPassGivesFontsColoursMenusAndPatches) {
  RestyleFormControls(&form, 1, false);
  const int size = SystemFontSize() + 1;
  for (QWidget* w : TextControls()) {
    EXPECT_EQ(w->font().family(), SystemFontFamily()) << w->metaObject()->className();
    EXPECT_EQ(w->font().pointSize(), size) << w->metaObject()->className();
    EXPECT_EQ(w->palette().color(QPalette::WindowText), QColor(Qt::black)) << w->metaObject()->className();
  }
  // The tree view's nodes and header get the system size without the delta.
  EXPECT_EQ(tree->font().pointSize(), SystemFontSize());
  EXPECT_EQ(tree->header()->font().pointSize(), SystemFontSize());
  EXPECT_EQ(tree->header()->height(), 24);
  EXPECT_EQ(combo->FontSize(), size);
  // Each combo entry carries its own font and foreground in its item data, so the second entry is
  // checked directly.
  EXPECT_EQ(combo->itemData(1, Qt::FontRole).value<QFont>().pointSize(), size);
  EXPECT_EQ(combo->itemData(1, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
  EXPECT_EQ(chart->LegendFont().pointSize(), size);
  EXPECT_EQ(chart->LeftAxisLabelFont().family(), SystemFontFamily());
  // The native text view is no memo: left as it was.
  EXPECT_EQ(log->font(), logFont);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(log), nullptr);

  // The menus are kept to compare pointers after the second pass; a pass that rebuilt them would
  // give new objects.
  TNativePopupMenu* memoMenu = TNativePopupMenu::InternalMenuOf(memo);
  TNativePopupMenu* editMenu = TNativePopupMenu::InternalMenuOf(edit);
  ASSERT_NE(memoMenu, nullptr);
  ASSERT_NE(editMenu, nullptr);
  // The spin box's inner line edit gets its own menu like a plain edit, while the spin box itself
  // stays unpatched.
  EXPECT_NE(TNativePopupMenu::InternalMenuOf(spin->findChild<QLineEdit*>()), nullptr);
  EXPECT_TRUE(TControlPatches::IsPatched(button));
  EXPECT_TRUE(TControlPatches::IsPatched(number));
  EXPECT_TRUE(TControlPatches::IsPatched(tree));
  EXPECT_FALSE(TControlPatches::IsPatched(spin)) << "a spin box is restyled as an edit only";

  // The expander's header strip toggles it.
  QTest::mouseClick(expander, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
  EXPECT_FALSE(expander->IsExpanded());

  // A restyle-only pass keeps the menus and patches nothing again.
  RestyleFormControls(&form, 1, true);
  // Equal pointers show the restyle-only pass reused the menus created by the first pass.
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(memo), memoMenu);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(edit), editMenu);
  // Counts bus announcements for the button alone; exactly one is expected after disabling it, so
  // a patch added a second time would show as a higher count.
  int announced = 0;
  // The context object scopes the connection, so it is dropped at the end of the test before the
  // captured local counter goes away.
  QObject context;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::controlEnabledChanged, &context,
                   [&](QWidget* w, bool) { announced += w == button; });
  button->setEnabled(false);
  EXPECT_EQ(announced, 1);
}

// On a form never given a full pass, a restyle-only pass still sets fonts but installs no menu and
// no patch.
TEST_F(RestylerTest, RestyleOnlyOnAFreshFormPatchesNothing) {
  RestyleFormControls(&form, 1, true);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(memo), nullptr);
  EXPECT_FALSE(TControlPatches::IsPatched(button));
  EXPECT_EQ(button->font().pointSize(), SystemFontSize() + 1);
}

// grab() makes the button paint in its current state; the pressed state is expected to have white
// button text by then, and black again after release.
TEST_F(RestylerTest, PressedButtonTextIsWhite) {
  RestyleFormControls(&form, 1, false);
  QTest::mousePress(button, Qt::LeftButton);
  button->grab();
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
  QTest::mouseRelease(button, Qt::LeftButton);
  button->grab();
  EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::black));
}

// Records the light colours after a full pass, restyles dark, then restyles light again and
// expects every dark-only colour to return to its recorded value.
TEST_F(RestylerTest, DarkOnlyColoursAndTheWayBackToLight) {
  RestyleFormControls(&form, 1, false);
  const QColor lightHLine = CentrePixel(hline);
  const QColor lightVLine = CentrePixel(vline);
  const QColor lightPanel = CentrePixel(panel);
  const QColor lightTree = CentrePixel(tree->viewport());
  // In light mode no label pixel may come near kDarkText, so the later positive check can only
  // pass if the dark pass recoloured the text.
  ASSERT_FALSE(HasPixelNear(label->grab().toImage(), kDarkText, 8));

  const QColor lightLink = links->palette().color(QPalette::Link);
  TUIHelper::IsDarkMode = true;
  RestyleFormControls(&form, 1, true);
  EXPECT_EQ(links->palette().color(QPalette::Link), QColor(0x4A, 0xAD, 0xFF));
  EXPECT_NE(label->palette().color(QPalette::Link), QColor(0x4A, 0xAD, 0xFF)) << "plain labels have no links";
  EXPECT_TRUE(HasPixelNear(label->grab().toImage(), kDarkText, 8)) << "no light text on the label";
  EXPECT_EQ(CentrePixel(hline), QColor(0x5A, 0x5A, 0x5A));
  EXPECT_EQ(CentrePixel(vline), lightVLine) << "vertical lines keep their colour";
  EXPECT_EQ(CentrePixel(panel), QColor(0x56, 0x56, 0x56));
  EXPECT_EQ(CentrePixel(otherPanel), lightPanel) << "only the exact name is recoloured";
  // Five pixels in from the bottom-left of the viewport lies below the single row, so it samples
  // the empty background of the tree.
  EXPECT_EQ(tree->viewport()->grab().toImage().pixelColor(5, tree->viewport()->height() - 5), QColor(0x26, 0x26, 0x27));
  EXPECT_EQ(tree->header()->palette().color(QPalette::Button), QColor(0x2B, 0x2B, 0x2B));
  EXPECT_EQ(tree->header()->palette().color(QPalette::ButtonText), kDarkText);

  TUIHelper::IsDarkMode = false;
  // Back to light with a restyle-only pass: colours set only in dark mode must be undone without a
  // full pass.
  RestyleFormControls(&form, 1, true);
  EXPECT_FALSE(HasPixelNear(label->grab().toImage(), kDarkText, 8));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(links->palette().color(QPalette::Link), lightLink);
  EXPECT_EQ(links->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(CentrePixel(hline), lightHLine);
  EXPECT_EQ(CentrePixel(panel), lightPanel);
  EXPECT_EQ(CentrePixel(tree->viewport()), lightTree);
  // The header's Button colour returns to the application palette's Base colour rather than the
  // dark header colour.
  EXPECT_EQ(tree->header()->palette().color(QPalette::Button), QApplication::palette().color(QPalette::Base));
}

}  // namespace

