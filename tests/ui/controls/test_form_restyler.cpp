// The form restyler on a form with one control of each kind: fonts, text colours, native menus and
// patches on the first pass only, the dark-only colours and their return to the light values.
#include "ui/controls/form_restyler.h"

#include "support/context_menu_probe.h"
#include "support/wait_until.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/style_resources.h"
#include "ui/appearance/system_font.h"
#include "ui/appearance/toolkit_bridge.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/control_patches.h"
#include "ui/controls/expander.h"
#include "ui/controls/key_event_hook.h"
#include "ui/controls/native_combo_box.h"
#include "ui/controls/native_popup_menu.h"
#include "ui/views/chart_widget.h"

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
#include <QToolButton>
#include <QTreeView>

namespace {

const QColor kDarkText(0xE0, 0xDF, 0xDF);

QFrame* MakeFrame(QWidget* parent, const char* name, QFrame::Shape shape, const QRect& geometry) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setFrameShape(shape);
  frame->setGeometry(geometry);
  return frame;
}

QColor CentrePixel(QWidget* w) {
  const QImage image = w->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

bool IsNear(const QColor& c, const QColor& colour, int tolerance) {
  return std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
         std::abs(c.blue() - colour.blue()) <= tolerance;
}

int CountPixelsNear(const QImage& image, const QColor& colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += IsNear(image.pixelColor(x, y), colour, tolerance);
  return count;
}

bool HasPixelNear(const QImage& image, const QColor& colour, int tolerance = 24) {
  return CountPixelsNear(image, colour, tolerance) > 0;
}

// What a half-transparent fill shows as over an opaque background.
QColor Composite(const QColor& fill, const QColor& background) {
  const double a = fill.alphaF();
  const auto mix = [a](int f, int b) { return int(std::lround(f * a + b * (1.0 - a))); };
  return QColor(mix(fill.red(), background.red()), mix(fill.green(), background.green()),
                mix(fill.blue(), background.blue()));
}

// The first column from x0 on that holds ink (a dark pixel) in the middle third of the rows.
int FirstInkColumn(const QImage& image, int x0) {
  for (int x = x0; x < image.width(); ++x)
    for (int y = image.height() / 3; y < image.height() * 2 / 3; ++y)
      if (image.pixelColor(x, y).lightness() < 100) return x;
  return -1;
}

class RestylerTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    label->setAutoFillBackground(true);
    check = new QCheckBox(QStringLiteral("TCP only"), &form);
    check->move(210, 70);
    radio = new QRadioButton(QStringLiteral("RTT"), &form);
    radio->move(300, 70);
    combo = new TNativeComboBox(&form);
    combo->addItems({"Best Effort", "Voice"});
    combo->move(0, 100);
    spin = new QSpinBox(&form);
    spin->move(0, 130);
    number = new QDoubleSpinBox(&form);
    number->move(100, 130);
    hline = MakeFrame(&form, "hline", QFrame::HLine, QRect(0, 170, 200, 3));
    vline = MakeFrame(&form, "vline", QFrame::VLine, QRect(210, 170, 3, 60));
    hline->setFrameShadow(QFrame::Plain);
    vline->setFrameShadow(QFrame::Plain);
    panel = MakeFrame(&form, "rtInfoPanel", QFrame::NoFrame, QRect(220, 170, 60, 60));
    otherPanel = MakeFrame(&form, "RtInfoPanel", QFrame::NoFrame, QRect(290, 170, 60, 60));
    tree = new QTreeView(&form);
    tree->setGeometry(0, 240, 300, 200);
    tree->setModel(&model);
    model.setHorizontalHeaderLabels({QStringLiteral("Name")});
    model.appendRow(new QStandardItem(QStringLiteral("node")));
    log = new QPlainTextEdit(QStringLiteral("log"), &form);
    log->setGeometry(320, 240, 300, 100);
    logFont = QFont(QStringLiteral("monospace"), 17);
    log->setFont(logFont);
    TKeyEventHook::SetNativeViewKind(log, TNativeViewKind::TextView);
    links = new QLabel(QStringLiteral("<a href=\"https://example.com\">site</a>"), &form);
    links->setTextFormat(Qt::RichText);
    links->setGeometry(560, 0, 80, 20);
    expander = new TExpander(QStringLiteral("Details"), &form);
    expander->setGeometry(360, 0, 200, 60);
    chart = new TChartWidget(&form);
    chart->setGeometry(320, 350, 300, 120);
    speed = new QToolButton(&form);
    speed->setText(QStringLiteral("Go"));
    speed->setGeometry(210, 100, 60, 26);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  void TearDown() override { TUIHelper::IsDarkMode = false; }

  // The window takes a new application palette from a posted event; its controls follow it.
  void FollowApplicationPalette() {
    const QPalette app = QApplication::palette();
    ASSERT_TRUE(WaitUntil([&] {
      return form.palette().color(QPalette::Window) == app.color(QPalette::Window) &&
             form.palette().color(QPalette::Highlight) == app.color(QPalette::Highlight);
    }));
  }
  void LoadStyle(const QString& name) {
    ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(name));
    FollowApplicationPalette();
  }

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
  QToolButton* speed = nullptr;
};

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
  EXPECT_EQ(combo->itemData(1, Qt::FontRole).value<QFont>().pointSize(), size);
  EXPECT_EQ(combo->itemData(1, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
  EXPECT_EQ(chart->LegendFont().pointSize(), size);
  EXPECT_EQ(chart->LeftAxisLabelFont().family(), SystemFontFamily());
  // The native text view is no memo: left as it was.
  EXPECT_EQ(log->font(), logFont);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(log), nullptr);

  TNativePopupMenu* memoMenu = TNativePopupMenu::InternalMenuOf(memo);
  TNativePopupMenu* editMenu = TNativePopupMenu::InternalMenuOf(edit);
  ASSERT_NE(memoMenu, nullptr);
  ASSERT_NE(editMenu, nullptr);
  EXPECT_NE(TNativePopupMenu::InternalMenuOf(spin->findChild<QLineEdit*>()), nullptr);
  EXPECT_TRUE(TControlPatches::IsPatched(button));
  EXPECT_TRUE(TControlPatches::IsPatched(number));
  EXPECT_TRUE(TControlPatches::IsPatched(tree));
  EXPECT_TRUE(TControlPatches::IsPatched(spin)) << "a spin box takes the wheel only while focused";
  EXPECT_EQ(spin->focusPolicy(), Qt::StrongFocus) << "and no focus from it";

  // The expander's header strip toggles it.
  QTest::mouseClick(expander, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
  EXPECT_FALSE(expander->IsExpanded());

  // A restyle-only pass keeps the menus and patches nothing again.
  RestyleFormControls(&form, 1, true);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(memo), memoMenu);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(edit), editMenu);
  int announced = 0;
  QObject context;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::controlEnabledChanged, &context,
                   [&](QWidget* w, bool) { announced += w == button; });
  button->setEnabled(false);
  EXPECT_EQ(announced, 1);
}

TEST_F(RestylerTest, RestyleOnlyOnAFreshFormPatchesNothing) {
  RestyleFormControls(&form, 1, true);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(memo), nullptr);
  EXPECT_FALSE(TControlPatches::IsPatched(button));
  EXPECT_EQ(button->font().pointSize(), SystemFontSize() + 1);
}

struct PressedCase {
  const char* name;
  const char* style;
  bool dark;
};

void PrintTo(const PressedCase& c, std::ostream* os) { *os << c.name; }

class PressedButtonTest : public RestylerTest, public ::testing::WithParamInterface<PressedCase> {};

// Held down, push and speed buttons are filled with the accent (a shade darker, as the default
// button when pressed) and show their text in white; released, the text is the look's own again.
TEST_P(PressedButtonTest, FilledWithTheAccentAndWhiteTextReads) {
  LoadStyle(QLatin1String(GetParam().style));
  TUIHelper::IsDarkMode = GetParam().dark;
  RestyleFormControls(&form, 1, false);
  const QColor fill = QColor(0x00, 0x7A, 0xFF).darker(115);
  const QColor ownText = GetParam().dark ? kDarkText : QColor(Qt::black);
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(button), static_cast<QAbstractButton*>(speed)}) {
    SCOPED_TRACE(b->metaObject()->className());
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    ASSERT_TRUE(b->isDown());
    const QImage pressed = b->grab().toImage();
    EXPECT_TRUE(IsNear(pressed.pixelColor(4, pressed.height() / 2), fill, 3))
        << "face " << pressed.pixelColor(4, pressed.height() / 2).name().toStdString();
    EXPECT_GT(CountPixelsNear(pressed, Qt::white, 8), 5) << "no white text";
    EXPECT_FALSE(HasPixelNear(pressed, ownText, 8)) << "text in the released colour";
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    ASSERT_FALSE(b->isDown());
    const QImage released = b->grab().toImage();
    EXPECT_FALSE(IsNear(released.pixelColor(4, released.height() / 2), fill, 24));
    EXPECT_TRUE(HasPixelNear(released, ownText, 8)) << "released text not in the look's colour";
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, PressedButtonTest,
                         ::testing::Values(PressedCase{"Light", "st_blue", false},
                                           PressedCase{"Dark", "st_blue_dk", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A spin box is an edit as a whole: a right click on its arrows opens the same native menu as
// one on its text, and Qt's own spin box menu (Undo ... Step down) never opens.
struct SpinMenuCase {
  const char* name;
  bool numberBox;  // the decimal box rather than the whole-number one
  bool onArrow;    // else on the text
};

void PrintTo(const SpinMenuCase& c, std::ostream* os) { *os << c.name; }

class SpinBoxMenuTest : public RestylerTest, public ::testing::WithParamInterface<SpinMenuCase> {};

TEST_P(SpinBoxMenuTest, RightClickOpensTheNativeEditMenu) {
  RestyleFormControls(&form, 1, false);
  QAbstractSpinBox* box = GetParam().numberBox ? static_cast<QAbstractSpinBox*>(number) : spin;
  auto* text = box->findChild<QLineEdit*>();
  ASSERT_NE(text, nullptr);
  const QPoint at = GetParam().onArrow ? UpArrowOf(box) : text->geometry().center();
  ASSERT_EQ(text->geometry().contains(at), !GetParam().onArrow);
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const TOpenedMenus menus = RightClickMenus<TNativePopupMenu>(box, at);
  EXPECT_TRUE(menus.Blocking.isEmpty()) << "Qt's own menu opened: " << menus.Blocking.value(0).join(QLatin1Char('|')).toStdString();
  ASSERT_NE(menus.Open, nullptr);
  EXPECT_EQ(menus.Open, TNativePopupMenu::InternalMenuOf(text));
  EXPECT_EQ(MenuTexts(menus.Open), (QStringList{"Cut", "Copy", "Paste", "-", "Select All"}));
  menus.Open->close();
}

INSTANTIATE_TEST_SUITE_P(Boxes, SpinBoxMenuTest,
                         ::testing::Values(SpinMenuCase{"SpinBoxArrow", false, true},
                                           SpinMenuCase{"SpinBoxText", false, false},
                                           SpinMenuCase{"NumberBoxArrow", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Edits and memos show selections in the half-transparent selection fill, also after a new style
// was loaded without another restyle; selected text keeps its colour.
TEST_F(RestylerTest, SelectionsUseTheSelectionFillAtEveryStyle) {
  const QString blanks(12, QLatin1Char(' '));  // a selection without glyphs in it
  edit->setText(blanks);
  edit->selectAll();
  memo->setPlainText(blanks);
  memo->selectAll();
  LoadStyle(QStringLiteral("st_blue"));
  RestyleFormControls(&form, 1, false);
  for (const char* style : {"st_blue", "st_green"}) {
    SCOPED_TRACE(style);
    LoadStyle(QLatin1String(style));
    const QColor plain = QApplication::palette().color(QPalette::Highlight);
    const QColor shown = Composite(AlphaColorToNSColor(TUIHelper::SelectionFillColor()),
                                   QApplication::palette().color(QPalette::Base));
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(memo->viewport())}) {
      const QImage image = w->grab().toImage();
      EXPECT_GT(CountPixelsNear(image, shown, 2), 20) << w->metaObject()->className();
      EXPECT_FALSE(HasPixelNear(image, plain, 2)) << w->metaObject()->className();
    }
  }
}

// The text of an edit starts 5 units further in than in an edit without the handler.
TEST_F(RestylerTest, EditTextHasAFiveUnitLeftMargin) {
  RestyleFormControls(&form, 1, false);
  QLineEdit plain;
  plain.setFont(edit->font());
  plain.setText(edit->text());
  plain.resize(edit->size());
  const int restyled = FirstInkColumn(edit->grab().toImage(), 3);
  const int reference = FirstInkColumn(plain.grab().toImage(), 3);
  ASSERT_GT(reference, 0);
  EXPECT_EQ(restyled - reference, 5);
}

// The current node of a focused tree view has no focus rectangle: its row shows the node fill
// like the empty area below the rows.
TEST_F(RestylerTest, TreeViewShowsNoFocusRectangle) {
  RestyleFormControls(&form, 1, false);
  QAbstractItemDelegate* delegate = tree->itemDelegate();
  RestyleFormControls(&form, 1, true);
  EXPECT_EQ(tree->itemDelegate(), delegate) << "a later pass replaced the delegate again";
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  tree->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return tree->hasFocus(); }));
  const QModelIndex node = model.index(0, 0);
  tree->selectionModel()->setCurrentIndex(node, QItemSelectionModel::NoUpdate);
  const QRect row = tree->visualRect(node);
  const QImage image = tree->viewport()->grab().toImage();
  const QColor empty = image.pixelColor(row.right() - 3, image.height() - 3);
  for (const QPoint& at : {QPoint(row.right() - 3, row.center().y()), QPoint(row.right() - 1, row.top()),
                           QPoint(row.right() - 3, row.bottom())})
    EXPECT_EQ(image.pixelColor(at), empty) << at.x() << "," << at.y();
}

// Each change runs as in the programs: the listener restyles while the previous style is still in
// force, then the style of the new appearance is loaded.
TEST_F(RestylerTest, DarkOnlyColoursAndTheWayBackToLight) {
  const auto listenerRestyles = [this](bool dark) {
    TUIHelper::IsDarkMode = dark;
    RestyleFormControls(&form, 1, true);
  };
  const auto loadStyle = [this] {
    ApplyAccentStyle();
    FollowApplicationPalette();
  };
  loadStyle();
  RestyleFormControls(&form, 1, false);
  const QColor lightHLine = CentrePixel(hline);
  const QColor lightVLine = CentrePixel(vline);
  const QColor lightPanel = CentrePixel(panel);
  const QColor lightTree = CentrePixel(tree->viewport());
  ASSERT_FALSE(HasPixelNear(label->grab().toImage(), kDarkText, 8));

  const QColor lightLink = links->palette().color(QPalette::Link);
  // The restyler's own dark colours, before the dark style brings its own.
  listenerRestyles(true);
  EXPECT_EQ(links->palette().color(QPalette::Link), QColor(0x4A, 0xAD, 0xFF));
  EXPECT_NE(label->palette().color(QPalette::Link), QColor(0x4A, 0xAD, 0xFF)) << "plain labels have no links";
  EXPECT_TRUE(HasPixelNear(label->grab().toImage(), kDarkText, 8)) << "no light text on the label";
  EXPECT_EQ(CentrePixel(hline), QColor(0x5A, 0x5A, 0x5A));
  EXPECT_EQ(CentrePixel(vline), lightVLine) << "vertical lines keep their colour";
  EXPECT_EQ(CentrePixel(panel), QColor(0x56, 0x56, 0x56));
  EXPECT_EQ(CentrePixel(otherPanel), lightPanel) << "only the exact name is recoloured";
  EXPECT_EQ(tree->viewport()->grab().toImage().pixelColor(5, tree->viewport()->height() - 5), QColor(0x26, 0x26, 0x27));
  EXPECT_EQ(tree->header()->palette().color(QPalette::Button), QColor(0x2B, 0x2B, 0x2B));
  EXPECT_EQ(tree->header()->palette().color(QPalette::ButtonText), kDarkText);

  loadStyle();

  listenerRestyles(false);
  loadStyle();
  EXPECT_FALSE(HasPixelNear(label->grab().toImage(), kDarkText, 8));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(links->palette().color(QPalette::Link), lightLink);
  EXPECT_EQ(links->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(CentrePixel(hline), lightHLine);
  EXPECT_EQ(CentrePixel(panel), lightPanel);
  EXPECT_EQ(CentrePixel(tree->viewport()), lightTree);
  // The column header is light again, with dark text.
  const QImage header = tree->header()->grab().toImage();
  EXPECT_GT(header.pixelColor(header.width() - 10, header.height() / 2).lightness(), 200);
  EXPECT_TRUE(HasPixelNear(header, Qt::black, 20)) << "no dark header text";
}

}  // namespace

