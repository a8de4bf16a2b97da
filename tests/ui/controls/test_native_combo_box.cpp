// The native combo box: its menu opens on a left press only, at the box, with the current entry
// checked; sections, indentation, the section guard, the hint modes and the wheel rule.
#include "ui/controls/native_combo_box.h"

#include "support/spontaneous_input.h"
#include "support/wait_until.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/control_patches.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace {

class ComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(400, 200);
    box = new TNativeComboBox(&window);
    box->setGeometry(50, 40, 150, 22);
    box->addItems({"Best Effort", "Background", "Excellent Effort", "AudioVideo", "Voice", "Control"});
    other = new QLineEdit(&window);
    other->setGeometry(50, 100, 150, 22);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    if (box->NativeMenu()) box->NativeMenu()->hide();
  }
  QMenu* Menu() { return box->NativeMenu(); }
  QStringList MenuTexts() {
    QStringList texts;
    for (QAction* a : Menu()->actions()) texts << a->text();
    return texts;
  }
  QWidget window;
  TNativeComboBox* box = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(ComboTest, LeftPressOpensTheMenuWithTheCurrentEntryChecked) {
  box->setCurrentIndex(4);
  QTest::mouseClick(box, Qt::RightButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(Menu()->isVisible()) << "the right button opens nothing";
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  EXPECT_EQ(MenuTexts(), (QStringList{"Best Effort", "Background", "Excellent Effort", "AudioVideo", "Voice", "Control"}));
  for (int i = 0; i < Menu()->actions().size(); ++i) EXPECT_EQ(Menu()->actions().at(i)->isChecked(), i == 4) << i;
  // The platform's own list never opens.
  EXPECT_FALSE(box->view()->isVisible());
  // Over the box, at least the box's width less 9.
  EXPECT_EQ(Menu()->pos(), box->mapToGlobal(QPoint(0, 0)));
  EXPECT_EQ(Menu()->minimumWidth(), 141);

  int activated = -1;
  QObject::connect(box, &QComboBox::activated, [&](int i) { activated = i; });
  Menu()->actions().at(2)->trigger();
  EXPECT_EQ(box->currentIndex(), 2);
  EXPECT_EQ(activated, 2);
}

struct PlacementCase {
  const char* name;
  bool fromBottom;
  QPoint menuAt;
  int minimumWidth;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public ComboTest, public ::testing::WithParamInterface<PlacementCase> {};

// A box 150 by 22 whose top left is at (300, 100) on the screen.
TEST_P(PlacementTest, MenuOfABox150By22At300And100) {
  // The window's frame lies between its position and its contents.
  window.move(window.pos() + QPoint(300, 100) - box->mapToGlobal(QPoint(0, 0)));
  ASSERT_TRUE(WaitUntil([&] { return box->mapToGlobal(QPoint(0, 0)) == QPoint(300, 100); }));
  box->SetDropDownFromControlBotton(GetParam().fromBottom);
  QTest::mouseClick(box, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  EXPECT_EQ(Menu()->pos(), GetParam().menuAt);
  EXPECT_EQ(Menu()->minimumWidth(), GetParam().minimumWidth);
  EXPECT_GE(Menu()->width(), GetParam().minimumWidth);
}

INSTANTIATE_TEST_SUITE_P(Placements, PlacementTest,
                         ::testing::Values(PlacementCase{"OverTheBox", false, QPoint(300, 100), 141},
                                           PlacementCase{"BelowTheBox", true, QPoint(300, 126), 150}),
                         [](const auto& p) { return std::string(p.param.name); });

struct FontListCase {
  const char* name;
  double capHeight;
  double menuSize;
  int size;
};

void PrintTo(const FontListCase& c, std::ostream* os) { *os << c.name; }

class FontListSizeTest : public ::testing::TestWithParam<FontListCase> {};

TEST_P(FontListSizeTest, TallFontsScaledToACapHeightOfTwenty) {
  EXPECT_EQ(TNativeComboBox::FontListEntrySize(GetParam().capHeight, GetParam().menuSize), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontListSizeTest,
                         ::testing::Values(FontListCase{"Forty", 40, 14, 7}, FontListCase{"Twenty", 20, 14, 14},
                                           FontListCase{"Unknown", 0, 14, 14}, FontListCase{"HalfToEven", 25, 12.5, 10},
                                           FontListCase{"Thirty", 30, 15, 10}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ComboTest, AmpersandsSectionsAndIndentation) {
  EXPECT_EQ(TNativeComboBox::EntryTitle(QStringLiteral("Fish && Chips")), QStringLiteral("Fish & Chips"));
  box->clear();
  box->addItems({"Network", "Fish && Chips", "<b>Voice</b>", "Other"});
  box->SetSections({0, 3});
  box->SetIndentations({2});
  box->setCurrentIndex(1);
  box->showPopup();
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  const QList<QAction*> entries = Menu()->actions();
  ASSERT_EQ(entries.size(), 4);
  // A menu entry doubles an ampersand to show it.
  EXPECT_EQ(entries.at(1)->text(), QStringLiteral("Fish && Chips"));
  // Names are shown as written, markup included.
  EXPECT_TRUE(entries.at(2)->text().endsWith(QStringLiteral("<b>Voice</b>")));
  EXPECT_NE(entries.at(2)->text(), QStringLiteral("<b>Voice</b>")) << "entry 2 is indented";
  for (int i : {0, 3}) {
    EXPECT_FALSE(entries.at(i)->isEnabled()) << i;
    EXPECT_TRUE(entries.at(i)->font().bold()) << i;
  }
  EXPECT_TRUE(entries.at(1)->isChecked());
  EXPECT_EQ(Menu()->palette().color(QPalette::Disabled, QPalette::Text), QColor(0x8c, 0x8c, 0x8c));
  entries.at(2)->trigger();
  EXPECT_EQ(box->currentIndex(), 2);

  // In font-list mode sections and indentation are not applied.
  Menu()->hide();
  box->SetIsFontList(true);
  box->showPopup();
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  EXPECT_TRUE(Menu()->actions().at(0)->isEnabled());
  EXPECT_EQ(Menu()->actions().at(2)->text(), QStringLiteral("<b>Voice</b>"));
  for (QAction* entry : Menu()->actions()) EXPECT_GE(Menu()->actionGeometry(entry).height(), 26);
  // Light appearance: the highlighted name in white, the others in the control text colour.
  EXPECT_EQ(Menu()->palette().color(QPalette::HighlightedText), QColor(Qt::white));
  EXPECT_EQ(Menu()->palette().color(QPalette::Text), QApplication::palette().color(QPalette::ButtonText));
  Menu()->hide();
  TUIHelper::IsDarkMode = true;
  box->showPopup();
  TUIHelper::IsDarkMode = false;
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  EXPECT_EQ(Menu()->palette().color(QPalette::HighlightedText), QApplication::palette().color(QPalette::ButtonText));
  // Each entry is drawn in the font it names.
  EXPECT_EQ(Menu()->actions().at(0)->font().family(), QFont(QStringLiteral("Network")).family());
}

TEST_F(ComboTest, SectionGuardPutsThePreviousSelectionBack) {
  box->SetSections({0, 3});
  box->setCurrentIndex(2);
  QList<int> changes;
  QObject::connect(box, &TNativeComboBox::Change, [&](int i) { changes << i; });
  box->setCurrentIndex(3);
  EXPECT_EQ(changes, (QList<int>{3, 2}));
  EXPECT_EQ(box->currentIndex(), 2);
}

TEST_F(ComboTest, SectionGuardWithoutAnEarlierSelectionTakesTheFirstNonSection) {
  TNativeComboBox fresh;
  fresh.SetSections({0, 3});
  fresh.addItems({"Section", "One", "Two", "Section 2"});
  // Adding the items selected the section at 0: the guard moved on to the first entry.
  EXPECT_EQ(fresh.currentIndex(), 1);
  fresh.SetSections({0, 1, 2, 3});
  fresh.setCurrentIndex(2);
  EXPECT_EQ(fresh.currentIndex(), -1) << "all sections: nothing stays selected";
}

TEST_F(ComboTest, AnEntryOutsideTheListSelectsNothing) {
  box->setCurrentIndex(1);
  box->showPopup();
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  QAction* last = Menu()->actions().last();
  box->removeItem(5);
  box->removeItem(4);
  last->trigger();
  EXPECT_EQ(box->currentIndex(), 1);
}

TEST_F(ComboTest, WheelOverAnUnfocusedBoxChangesNothingAndTakesNoFocus) {
  box->setCurrentIndex(2);
  window.activateWindow();
  other->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));
  SpontaneousWheel(box, -120);
  SpontaneousWheel(box, 120);
  SpontaneousWheel(box, -120);
  EXPECT_EQ(box->currentIndex(), 2);
  EXPECT_TRUE(other->hasFocus()) << "the wheel gives no focus";
  // Tab gives the focus; then the wheel moves through the entries.
  QTest::keyClick(other, Qt::Key_Tab);
  ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
  SpontaneousWheel(box, -120);
  EXPECT_EQ(box->currentIndex(), 3);
}

struct HintCase {
  const char* name;
  bool showHintFirst;  // ShowHint is set before the items arrive, else after them
  qint64 tag;          // set by the form after the items; 0: as loading left it
  bool showHint;
  const char* hint;    // set after the items
  qint64 tagAfter;
  const char* hintAfter;  // after entry 1 ("b") was chosen
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class HintModeTest : public ::testing::TestWithParam<HintCase> {};

// The items come first, as a form's set-up adds them; Tag and Hint follow. Adding the items
// selects the first one, a change that must not decide the mode: the form has not yet said
// whether the box shows hints or has a hint text of its own.
TEST_P(HintModeTest, DecidedAtTheFirstChangeAfterLoading) {
  const HintCase& c = GetParam();
  TNativeComboBox box;
  if (c.showHintFirst) box.SetShowHint(c.showHint);
  box.addItems({"a", "b"});
  EXPECT_EQ(box.Tag(), 0) << "decided while loading";
  if (c.tag != 0) TControlPatches::SetTag(&box, c.tag);
  if (!c.showHintFirst) box.SetShowHint(c.showHint);
  box.SetHint(QString::fromLatin1(c.hint));
  box.setCurrentIndex(1);
  EXPECT_EQ(box.Tag(), c.tagAfter);
  EXPECT_EQ(TControlPatches::Tag(&box), c.tagAfter) << "one Tag, the one the patches read";
  EXPECT_EQ(box.Hint(), QString::fromLatin1(c.hintAfter));
  // Decided once: a later hint text does not change the mode.
  box.SetHint(QStringLiteral("later"));
  box.setCurrentIndex(0);
  EXPECT_EQ(box.Tag(), c.tagAfter);
  EXPECT_EQ(box.Hint(), (c.tagAfter & TNativeComboBox::kAutoHint) ? QStringLiteral("a") : QStringLiteral("later"));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HintModeTest,
    ::testing::Values(HintCase{"ShowsHintsWithoutAText", false, 0, true, "", TNativeComboBox::kAutoHint, "b"},
                      HintCase{"KeepsAHintOfItsOwn", false, 0, true, "Traffic class", TNativeComboBox::kFixedHint, "Traffic class"},
                      HintCase{"HintTextComesAfterTheItems", true, 0, true, "Traffic class", TNativeComboBox::kFixedHint, "Traffic class"},
                      HintCase{"ShowsNoHints", false, 0, false, "", TNativeComboBox::kFixedHint, ""},
                      HintCase{"OtherTagLeftAlone", false, 7, true, "", 7, ""},
                      HintCase{"OtherTagWithBit15Follows", false, 0x8001, false, "", 0x8001, "b"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NativeComboHint, AutoHintShowsTheNameAsWritten) {
  TNativeComboBox box;
  box.addItems({"a<b>", "b"});
  box.SetShowHint(true);
  box.setCurrentIndex(1);
  EXPECT_EQ(box.toolTip(), QStringLiteral("b"));
  box.setCurrentIndex(0);
  EXPECT_EQ(box.Hint(), QStringLiteral("a<b>"));
  // The tooltip shows the name as written, not as markup.
  EXPECT_TRUE(box.toolTip().contains(QStringLiteral("a&lt;b&gt;"))) << box.toolTip().toStdString();
}

}  // namespace

