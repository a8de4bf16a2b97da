// The native combo box: its menu opens on a left press only, at the box, with the current entry
// checked; sections, indentation, the section guard, the hint modes and the wheel rule.
#include "ui/native_combo_box.h"

#include "support/wait_until.h"
#include "ui/uihelper.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

namespace {

// Fixture: a six-entry combo box of 150 by 22 and a line edit that can take focus away from it.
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
    // Hides any menu left open so it cannot stay up into the next test.
    if (box->NativeMenu()) box->NativeMenu()->hide();
  }
  // The box creates its menu itself; it can be null until the first opening, as the check in
  // TearDown allows.
  QMenu* Menu() { return box->NativeMenu(); }
  QStringList MenuTexts() {
    QStringList texts;
    for (QAction* a : Menu()->actions()) texts << a->text();
    return texts;
  }
  // Sends a synthetic vertical wheel event at the box centre; 120 is one standard notch and the
  // sign gives the direction.
  void Wheel(int delta) {
    const QPoint at = box->rect().center();
    QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
  }

  QWidget window;
  TNativeComboBox* box = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(ComboTest, LeftPressOpensTheMenuWithTheCurrentEntryChecked) {
  box->setCurrentIndex(4);
  QTest::mouseClick(box, Qt::RightButton);
  // Lets any popup the right click may have queued appear before its visibility is checked.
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
  // For this box: 150 − 9 = 141.
  EXPECT_EQ(Menu()->minimumWidth(), 141);

  int activated = -1;
  // activated must fire with the chosen index, as it does for a user's choice in a plain combo
  // box.
  QObject::connect(box, &QComboBox::activated, [&](int i) { activated = i; });
  Menu()->actions().at(2)->trigger();
  EXPECT_EQ(box->currentIndex(), 2);
  EXPECT_EQ(activated, 2);
}

// Dropping from the bottom places the menu at y 26, below the 22-pixel box, and sets the minimum
// width to the box's full 150.
TEST_F(ComboTest, FromTheBottomTheMenuOpensBelowAtTheBoxWidth) {
  box->SetDropDownFromControlBotton(true);
  box->showPopup();
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  EXPECT_EQ(Menu()->pos(), box->mapToGlobal(QPoint(0, 26)));
  EXPECT_EQ(Menu()->minimumWidth(), 150);
}

// A row of the placement table: a name for the test label, the drop-from-bottom mode and the
// expected origin and minimum width.
struct PlacementCase {
  const char* name;
  bool fromBottom;
  QPoint origin;
  int minimumWidth;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, BoxOf150By22) {
  // MenuPlacement needs only the box size and the mode, so it is checked without a widget; its
  // values agree with the ones the real box showed above.
  const auto placement = TNativeComboBox::MenuPlacement(QSize(150, 22), GetParam().fromBottom);
  EXPECT_EQ(placement.Origin, GetParam().origin);
  EXPECT_EQ(placement.MinimumWidth, GetParam().minimumWidth);
}

INSTANTIATE_TEST_SUITE_P(Placements, PlacementTest,
                         ::testing::Values(PlacementCase{"OverTheBox", false, QPoint(0, 0), 141},
                                           PlacementCase{"BelowTheBox", true, QPoint(0, 26), 150}),
                         [](const auto& p) { return std::string(p.param.name); });

// A row: the font's cap height, the menu font size and the entry size expected from them.
struct FontListCase {
  const char* name;
  double capHeight;
  double menuSize;
  int size;
};

class FontListSizeTest : public ::testing::TestWithParam<FontListCase> {};

TEST_P(FontListSizeTest, TallFontsScaledToACapHeightOfTwenty) {
  // The rows fit scaling the menu size by 20 over the cap height: 14 × 20 / 40 = 7, 15 × 20 / 30 =
  // 10, 12.5 × 20 / 25 = 10, while a cap height of 20 or 0 keeps 14.
  EXPECT_EQ(TNativeComboBox::FontListEntrySize(GetParam().capHeight, GetParam().menuSize), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Fonts, FontListSizeTest,
                         ::testing::Values(FontListCase{"Forty", 40, 14, 7}, FontListCase{"Twenty", 20, 14, 14},
                                           FontListCase{"Unknown", 0, 14, 14}, FontListCase{"HalfToEven", 25, 12.5, 10},
                                           FontListCase{"Thirty", 30, 15, 10}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ComboTest, AmpersandsSectionsAndIndentation) {
  // EntryTitle turns the doubled ampersand of a stored name into a single one, while menu entries
  // keep it doubled so one ampersand shows.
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
  // Section entries are disabled and bold, so they appear as headings that cannot be chosen.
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
  // Font-list mode ignores sections and indentation, shows each entry in the font it names and
  // makes every entry at least 26 pixels tall.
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
  // The flag is read while the menu is prepared in showPopup, so the dark colours stay in place
  // even though the flag is reset straight after.
  TUIHelper::IsDarkMode = true;
  box->showPopup();
  TUIHelper::IsDarkMode = false;
  ASSERT_TRUE(WaitUntil([&] { return Menu()->isVisible(); }));
  EXPECT_EQ(Menu()->palette().color(QPalette::HighlightedText), QApplication::palette().color(QPalette::ButtonText));
  // Each entry is drawn in the font it names.
  EXPECT_EQ(Menu()->actions().at(0)->font().family(), QFont(QStringLiteral("Network")).family());
}

// Choosing section 3 first announces 3, then the guard restores the earlier choice 2 and announces
// that too, giving the sequence (3, 2).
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
  // With every entry a section there is nothing to fall back to, so the index becomes -1.
  fresh.SetSections({0, 1, 2, 3});
  fresh.setCurrentIndex(2);
  EXPECT_EQ(fresh.currentIndex(), -1) << "all sections: nothing stays selected";
}

// The last action, made while six entries existed, is triggered after entries 4 and 5 are removed;
// its index 5 is now past the end, so the selection stays at 1.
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

// Three notches while the line edit has focus leave index 2; once the box has focus a single notch
// moves it.
TEST_F(ComboTest, WheelChangesTheEntryOnlyWhileFocused) {
  box->setCurrentIndex(2);
  other->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));
  Wheel(-120);
  Wheel(120);
  Wheel(-120);
  EXPECT_EQ(box->currentIndex(), 2);
  box->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
  Wheel(-120);
  EXPECT_NE(box->currentIndex(), 2);
}

// The tag selects the hint mode: tag 0 with hints shown becomes kAutoHint at the first change, or
// kFixedHint when a hint was set; any other tag is kept and no hint is made.
TEST_F(ComboTest, HintModes) {
  // Shows hints without a text of its own: the hint follows the selected entry.
  TNativeComboBox autoBox;
  autoBox.addItems({"a<b>", "b"});
  autoBox.SetTag(0);
  autoBox.SetShowHint(true);
  autoBox.setCurrentIndex(1);
  EXPECT_EQ(autoBox.Tag(), TNativeComboBox::kAutoHint);
  EXPECT_EQ(autoBox.Hint(), QStringLiteral("b"));
  EXPECT_EQ(autoBox.toolTip(), QStringLiteral("b"));
  autoBox.setCurrentIndex(0);
  EXPECT_EQ(autoBox.Hint(), QStringLiteral("a<b>"));
  // The tooltip shows the name as written, not as markup.
  EXPECT_TRUE(autoBox.toolTip().contains(QStringLiteral("a&lt;b&gt;"))) << autoBox.toolTip().toStdString();

  // A hint of its own is kept.
  TNativeComboBox fixedBox;
  fixedBox.addItems({"a", "b"});
  fixedBox.SetTag(0);
  fixedBox.SetShowHint(true);
  fixedBox.SetHint(QStringLiteral("Traffic class"));
  fixedBox.setCurrentIndex(1);
  EXPECT_EQ(fixedBox.Tag(), TNativeComboBox::kFixedHint);
  EXPECT_EQ(fixedBox.Hint(), QStringLiteral("Traffic class"));

  // Another tag set before the first change is left alone.
  TNativeComboBox tagged;
  tagged.addItems({"a", "b"});
  tagged.SetTag(7);
  tagged.SetShowHint(true);
  tagged.setCurrentIndex(1);
  EXPECT_EQ(tagged.Tag(), 7);
  EXPECT_TRUE(tagged.Hint().isEmpty());
}

}  // namespace

