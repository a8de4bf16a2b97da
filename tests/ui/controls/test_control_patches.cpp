// Control patches on live widgets: enabled announcements, number boxes (wheel, double click,
// stepping), tree views (wheel with Tag bit 2, Esc), Tag bits and the modal focus fix.
#include "ui/controls/control_patches.h"

#include "support/spontaneous_input.h"
#include "support/wait_until.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/system_font.h"
#include "ui/controls/button_patched.h"
#include "ui/controls/expander.h"
#include "ui/controls/key_event_hook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

// Counts the wheel events that reach a widget (those its children pass on).
class TWheelCounter : public QObject {
 public:
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Wheel) ++Count;
    return false;
  }
};

// Worked through: SetTagFlags(3, true) turns 0x10 into 0x13, and SetTagFlags(3, false) turns it
// back into 0x10. TagHasFlags(mask) holds only when every bit of the mask is set, so mask 2 holds
// on 0x13 but mask 6 fails, because bit 0x4 is clear.
TEST(TagFlags, MaskRules) {
  QObject component;
  EXPECT_TRUE(TControlPatches::TagHasFlags(&component, 0)) << "mask 0 is always true";
  TControlPatches::SetTag(&component, 0x10);
  TControlPatches::SetTagFlags(&component, 3, true);
  EXPECT_EQ(TControlPatches::Tag(&component), 0x13);
  EXPECT_TRUE(TControlPatches::TagHasFlags(&component, 2));
  EXPECT_FALSE(TControlPatches::TagHasFlags(&component, 6));
  TControlPatches::SetTagFlags(&component, 3, false);
  EXPECT_EQ(TControlPatches::Tag(&component), 0x10) << "other bits are left alone";
  // A negative mask widens with its sign.
  EXPECT_FALSE(TControlPatches::TagHasFlags(&component, -1));
  // A mask of -1 asks for every bit, which 0x10 lacks. Once the tag itself is -1, every bit is set
  // and the check holds.
  TControlPatches::SetTag(&component, -1);
  EXPECT_TRUE(TControlPatches::TagHasFlags(&component, -1));
}

// SystemFontSize must stay within 0.5 of the general font's fractional point size, so it is that
// size rounded to a whole number.
TEST(SystemFont, FamilyAndWholeSizeOfTheGeneralFont) {
  const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  EXPECT_EQ(SystemFontFamily(), general.family());
  EXPECT_GT(SystemFontSize(), 0);
  EXPECT_LE(std::abs(SystemFontSize() - general.pointSizeF()), 0.5);
}

// PatchButton with true only restyles and leaves the button unpatched. The two later calls with
// false patch it once. Each setEnabled below must then give exactly one announcement, in call
// order, so a doubled patch would show up as a repeated pair.
TEST(ButtonPatches, EveryEnabledChangeIsAnnounced) {
  QWidget form;
  auto* patched = new TButtonPatched(QStringLiteral("Connect"), &form);
  auto* plain = new QPushButton(QStringLiteral("Apply"), &form);
  TControlPatches::PatchButton(plain, true);
  EXPECT_FALSE(TControlPatches::IsPatched(plain)) << "restyle-only passes patch nothing";
  TControlPatches::PatchButton(plain, false);
  TControlPatches::PatchButton(plain, false);  // twice: no second announcement
  QList<QPair<QWidget*, bool>> heard;
  // The connection lives only as long as context, so it ends with this test and later tests cannot
  // append to a list that no longer exists.
  QObject context;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::controlEnabledChanged, &context,
                   [&](QWidget* w, bool enabled) { heard.append({w, enabled}); });
  patched->setEnabled(false);
  plain->setEnabled(false);
  plain->setEnabled(true);
  patched->setEnabled(true);
  const QList<QPair<QWidget*, bool>> expected = {
      {patched, false}, {plain, false}, {plain, true}, {patched, true}};
  EXPECT_EQ(heard, expected);
}

// Each test starts with a patched box holding 7 in the range -100 to 100, plus a line edit that
// can take the focus away from it.
class NumberBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.resize(300, 200);
    box = new QDoubleSpinBox(&form);
    box->setGeometry(10, 10, 120, 26);
    box->setRange(-100, 100);
    box->setDecimals(2);
    box->setValue(7);
    other = new QLineEdit(&form);
    other->setGeometry(10, 60, 120, 22);
    TControlPatches::PatchNumberBox(box, false);
    TControlPatches::PatchSpinButtons(box, false);
    form.show();
    // Without an exposed, active window, focus changes and spontaneous input would not land, so
    // the test stops here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
  }
  // Builds the same spin box style option the style paints with, so the returned point lies on the
  // arrow in whichever style is in force.
  QPoint ArrowCentre(QStyle::SubControl arrow) const {
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.rect = box->rect();
    option.subControls = QStyle::SC_All;
    option.frame = box->hasFrame();
    return box->style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, box).center();
  }
  QWidget form;
  QDoubleSpinBox* box = nullptr;
  QLineEdit* other = nullptr;
};

TEST_F(NumberBoxTest, WheelOverAnUnfocusedBoxPassesOnAndTakesNoFocus) {
  TWheelCounter reachedForm;
  form.installEventFilter(&reachedForm);
  other->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));
  // Two opposite steps over the unfocused box: the value stays at 7 and both wheel events reach
  // the form, which makes the count 2.
  SpontaneousWheel(box, -120);
  SpontaneousWheel(box, 120);
  EXPECT_DOUBLE_EQ(box->value(), 7);
  EXPECT_TRUE(other->hasFocus()) << "the wheel gives no focus";
  EXPECT_EQ(reachedForm.Count, 2) << "the wheel goes on to the parent";

  // A click still gives the focus; then the wheel steps the value, downwards incrementing.
  QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
  // Once the box has the focus, -120 (wheel down) raises 7 to 8, and two +120 steps bring it down
  // to 6. The count stays 2 because the box consumes these events.
  ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
  SpontaneousWheel(box, -120);
  EXPECT_DOUBLE_EQ(box->value(), 8);
  SpontaneousWheel(box, 120);
  SpontaneousWheel(box, 120);
  EXPECT_DOUBLE_EQ(box->value(), 6);
  EXPECT_EQ(reachedForm.Count, 2) << "a focused box uses the wheel up";

  // So does Tab.
  other->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));
  // Tab from the line edit must reach the box, so the patch still lets it take focus from the
  // keyboard.
  QTest::keyClick(other, Qt::Key_Tab);
  EXPECT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
}

TEST_F(NumberBoxTest, DoubleClickSelectsTheWholeText) {
  box->setValue(12.5);
  QLineEdit* edit = box->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  // Double click near the left edge of the text. The second check stops an empty text from passing
  // as "all of it selected".
  QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(4, edit->height() / 2));
  EXPECT_EQ(edit->selectedText(), edit->text());
  EXPECT_FALSE(edit->text().isEmpty());
}

TEST_F(NumberBoxTest, ArrowsStepByExactlyOneFromTheText) {
  // A step of 0.25 is set to show that the arrows ignore it: the patched arrows move by 1, so 7
  // goes to 8 and two down clicks reach 6.
  box->setSingleStep(0.25);
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre(QStyle::SC_SpinBoxUp));
  EXPECT_DOUBLE_EQ(box->value(), 8) << "7 becomes 8 whatever the box's own step";
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre(QStyle::SC_SpinBoxDown));
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre(QStyle::SC_SpinBoxDown));
  EXPECT_DOUBLE_EQ(box->value(), 6);
  // In double precision: 1.1 steps up to 2.1, not to 2.0999999.
  box->setDecimals(10);
  box->setValue(1.1);
  TControlPatches::StepNumberBox(box, 1);
  EXPECT_EQ(box->text(), box->textFromValue(2.1));
}

TEST_F(NumberBoxTest, HoldingAnArrowRepeatsTheStep) {
  // Holding the up arrow must repeat the step at least three times (7 to 10) within five seconds.
  QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre(QStyle::SC_SpinBoxUp));
  EXPECT_TRUE(WaitUntil([&] { return box->value() >= 10; }, 5000));
  QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, ArrowCentre(QStyle::SC_SpinBoxUp));
  // The release stops the repeat.
  const auto* repeat = box->findChild<QTimer*>(QStringLiteral("lpSpinRepeat"));
  // The repeat timer is found by its object name. A timer left active after the release would keep
  // stepping the value.
  ASSERT_NE(repeat, nullptr);
  EXPECT_FALSE(repeat->isActive());
}

// Two hundred rows make both views scrollable. Only the view with Tag bit 2 set refuses the wheel
// while it lacks the focus.
TEST(TreeViewPatch, WheelWithTagTwoOnlyWhileFocusedAndEscPassesOn) {
  class TForm : public QWidget {
   public:
    int Escapes = 0;

   protected:
    // Counts the Esc presses that children pass up to the form.
    void keyPressEvent(QKeyEvent* e) override {
      if (e->key() == Qt::Key_Escape) ++Escapes;
    }
  } form;
  form.resize(300, 300);
  QStandardItemModel model;
  for (int i = 0; i < 200; ++i) model.appendRow(new QStandardItem(QStringLiteral("node %1").arg(i)));
  auto* tagged = new QTreeView(&form);
  auto* untagged = new QTreeView(&form);
  auto* other = new QLineEdit(&form);
  for (QTreeView* view : {tagged, untagged}) {
    view->setModel(&model);
    TControlPatches::PatchTreeView(view, false);
  }
  tagged->setGeometry(0, 0, 150, 200);
  untagged->setGeometry(150, 0, 150, 200);
  other->setGeometry(0, 250, 100, 22);
  TControlPatches::SetTag(tagged, 2);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  other->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));

  // With the line edit focused, the tagged view stays at the top while the untagged one scrolls.
  SpontaneousWheel(tagged->viewport(), -120);
  SpontaneousWheel(untagged->viewport(), -120);
  EXPECT_EQ(tagged->verticalScrollBar()->value(), 0);
  EXPECT_GT(untagged->verticalScrollBar()->value(), 0);
  tagged->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return tagged->hasFocus(); }));
  SpontaneousWheel(tagged->viewport(), -120);
  EXPECT_GT(tagged->verticalScrollBar()->value(), 0);

  // Esc on the focused tree is not consumed, so it reaches the form.
  QTest::keyClick(tagged, Qt::Key_Escape);
  EXPECT_EQ(form.Escapes, 1);

  // Esc while a node is edited only ends the edit; the next Esc passes on again.
  tagged->edit(model.index(0, 0));
  QWidget* editor = nullptr;
  // The editor is the focused widget inside the tree, other than the tree itself. The test waits
  // until the edit has actually opened.
  ASSERT_TRUE(WaitUntil([&] {
    editor = QApplication::focusWidget();
    return editor && editor != tagged && tagged->isAncestorOf(editor);
  }));
  // This Esc only closes the editor and gives the focus back to the tree, so the form's count
  // stays at 1.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == tagged; }));
  EXPECT_EQ(form.Escapes, 1);
  QTest::keyClick(tagged, Qt::Key_Escape);
  EXPECT_EQ(form.Escapes, 2);
}

// y is the click row in the expander's own coordinates. toggles says whether that click must
// change the state.
struct ExpanderCase {
  const char* name;
  Qt::MouseButton button;
  int y;
  bool toggles;
};
// Lets gtest print a failing case by its name.
void PrintTo(const ExpanderCase& c, std::ostream* os) { *os << c.name; }

class ExpanderTest : public ::testing::TestWithParam<ExpanderCase> {};

// The expander starts expanded, so a toggling click must leave it collapsed. Hooking it twice must
// not make one click toggle twice, which would leave it expanded.
TEST_P(ExpanderTest, LeftMouseUpInsideTheHeaderStripToggles) {
  QWidget form;
  auto* expander = new TExpander(QStringLiteral("Details"), &form);
  expander->SetContent(new QLabel(QStringLiteral("content")));
  expander->setGeometry(0, 0, 200, 100);
  TControlPatches::HookExpander(expander);
  TControlPatches::HookExpander(expander);  // twice: still one toggle per click
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(expander, GetParam().button, Qt::NoModifier, QPoint(50, GetParam().y));
  EXPECT_EQ(expander->IsExpanded(), !GetParam().toggles);
}

// Rows 10 and 20 differ only in y: the header strip is taken to end before row 20. Row 0, the
// right button and the content area must not toggle.
INSTANTIATE_TEST_SUITE_P(Clicks, ExpanderTest,
                         ::testing::Values(ExpanderCase{"Top", Qt::LeftButton, 0, false},
                                           ExpanderCase{"Middle", Qt::LeftButton, 10, true},
                                           ExpanderCase{"BottomEdge", Qt::LeftButton, 20, false},
                                           ExpanderCase{"Content", Qt::LeftButton, 60, false},
                                           ExpanderCase{"RightButton", Qt::RightButton, 10, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Only a modal form, and only while a view marked as a native text view has the focus, takes the
// focus away. An ordinary edit and a modeless form leave it where it is.
TEST(ModalFocusFix, NativeViewGivesUpTheFocusBeforeAModalFormShows) {
  TControlPatches::FixOSXShowModal();
  QWidget form;
  form.resize(200, 200);
  auto* log = new QPlainTextEdit(&form);
  auto* edit = new QLineEdit(&form);
  edit->move(0, 150);
  TKeyEventHook::SetNativeViewKind(log, TNativeViewKind::TextView);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &form; }));

  // This dialog is never shown; it is only passed to SendFormBeforeShown as a form without
  // modality.
  QDialog modeless;
  edit->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }));
  QDialog modal;
  modal.setWindowModality(Qt::ApplicationModal);
  // Modal, but the focused control is an ordinary line edit, so the focus must stay.
  TUIMessageBus::Instance().SendFormBeforeShown(&modal);
  EXPECT_TRUE(edit->hasFocus()) << "an ordinary control keeps the focus";

  log->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return log->hasFocus(); }));
  TUIMessageBus::Instance().SendFormBeforeShown(&modeless);
  EXPECT_TRUE(log->hasFocus()) << "forms shown without modality pass untouched";
  TUIMessageBus::Instance().SendFormBeforeShown(&modal);
  // The modal form made the native text view give up the focus before it would show.
  EXPECT_FALSE(log->hasFocus());
}

}  // namespace

