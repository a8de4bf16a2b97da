// The key hook on a native text view (the read-only log) and on the other native views: exact
// modifiers, copy, cut, select all, plain-text paste, F1 to the window, Tab moving on.
#include "ui/controls/key_event_hook.h"

#include "support/spontaneous_input.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTest>
#include <QTreeView>

namespace {

// A window with its own key handler, which records the keys that reach it.
class TRecordingForm : public QWidget {
 public:
  // Each real key that reaches the window, with its modifiers, in arrival order; an empty list
  // proves the hook swallowed the keys before they could travel up.
  QList<QPair<int, Qt::KeyboardModifiers>> Keys;

 protected:
  // Accepting the event stops it here, so a key counted once is not passed on further.
  void keyPressEvent(QKeyEvent* event) override {
    // Modifiers pressed alone travel up from any widget; only real keys count here.
    const int key = event->key();
    if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta) return;
    Keys.append({event->key(), event->modifiers()});
    event->accept();
  }
};

// Two lines, 17 characters in all, so that select all (17) is easy to tell apart from the
// four-character selection the modifier cases start from.
constexpr char kLogText[] = "line one\nline two";

class KeyHookTest : public ::testing::Test {
 protected:
  // Installed once for the whole suite; each SetUp below relies on the hook already being active.
  static void SetUpTestSuite() { TKeyEventHook::InstallKeyEventHook(); }
  void SetUp() override {
    // TextViewsReadOnly is static and outlives a test; it is reset here and in TearDown so a test
    // that clears it cannot change the next one.
    TKeyEventHook::TextViewsReadOnly = true;
    form.resize(300, 300);
    log = new QPlainTextEdit(QString::fromLatin1(kLogText), &form);
    log->setGeometry(0, 0, 300, 150);
    log->setReadOnly(true);
    // Only views marked with a native kind go through the hook; the line edit stays unmarked,
    // which OtherWidgetsAreLeftAlone depends on.
    TKeyEventHook::SetNativeViewKind(log, TNativeViewKind::TextView);
    edit = new QLineEdit(&form);
    edit->setGeometry(0, 160, 300, 22);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    log->setFocus();
    // Key sends to the focus widget, so every test must start with the log focused or its keys
    // would land elsewhere.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == log; }));
  }
  void TearDown() override { TKeyEventHook::TextViewsReadOnly = true; }

  // The target is looked up at each call, so after Tab the next key follows the focus to its new
  // widget.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods); }
  QString Selected() const { return log->textCursor().selectedText(); }
  // Pastes a bold clipboard text at the end of a writable view, then types after it.
  template <class TView>
  void PasteBoldAndType(TView* view) {
    // Called for both a QPlainTextEdit and a QTextEdit; the class name labels any failure with the
    // view it came from.
    SCOPED_TRACE(view->metaObject()->className());
    view->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == view; }));
    // The clipboard takes ownership of the mime data. Both HTML and plain text are offered, so a
    // paste that used the HTML would leave bold text behind.
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b>"));
    mime->setText(QStringLiteral("bold"));
    QGuiApplication::clipboard()->setMimeData(mime);
    // With the cursor at the end the paste appends, giving kLogText followed by "bold".
    view->moveCursor(QTextCursor::End);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->toPlainText(), QString::fromLatin1(kLogText) + QStringLiteral("bold"));
    // A cursor at the end reports the format of the character before it, here the last pasted "d".
    QTextCursor pasted(view->document());
    pasted.movePosition(QTextCursor::End);
    EXPECT_NE(pasted.charFormat().fontWeight(), QFont::Bold) << "pasted without formatting";
    // A plain z after the paste checks that the writable view still takes ordinary typing, giving
    // "boldz".
    Key(Qt::Key_Z);
    EXPECT_TRUE(view->toPlainText().endsWith(QStringLiteral("boldz")));
    // Control+Shift+V is not a paste.
    Key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view->toPlainText().endsWith(QStringLiteral("boldz")));
  }

  TRecordingForm form;
  QPlainTextEdit* log = nullptr;
  QLineEdit* edit = nullptr;
};

TEST(VirtualKeys, TableMapsTheKeysTheHookTestsAndKeepsTheFirstEntry) {
  TKeyEventHook::InstallKeyEventHook();
  struct {
    int key;
    quint16 vk;
    TKeyKind kind;
  } cases[] = {{Qt::Key_A, 0x41, TKeyKind::Usual},  {Qt::Key_C, 0x43, TKeyKind::Usual},
               {Qt::Key_V, 0x56, TKeyKind::Usual},  {Qt::Key_X, 0x58, TKeyKind::Usual},
               {Qt::Key_F1, 0x70, TKeyKind::Functional}, {Qt::Key_F12, 0x7B, TKeyKind::Functional},
               {Qt::Key_Escape, 0x1B, TKeyKind::Functional}};
  for (const auto& c : cases) {
    TKeyKind kind = TKeyKind::Unknown;
    EXPECT_EQ(TKeyEventHook::LookupVirtualKey(c.key, kind), c.vk) << c.key;
    EXPECT_EQ(kind, c.kind) << c.key;
  }
  // The table lasts as long as the process: the key this test adds is the first media key
  // without an entry, so that a run before in the same process left none for it.
  int added = Qt::Key_MediaPlay;
  TKeyKind kind = TKeyKind::Usual;
  while (TKeyEventHook::LookupVirtualKey(added, kind) != 0 && added < Qt::Key_MediaLast) ++added;
  EXPECT_EQ(TKeyEventHook::LookupVirtualKey(added, kind), 0);
  // A failed lookup writes Unknown into kind rather than leaving the Usual set beforehand.
  EXPECT_EQ(kind, TKeyKind::Unknown);
  // A second entry for a key already in the table is refused and the first code, 0x41, stays.
  EXPECT_FALSE(TKeyEventHook::AddVirtualKey(Qt::Key_A, 0x99, TKeyKind::Functional));
  EXPECT_EQ(TKeyEventHook::LookupVirtualKey(Qt::Key_A, kind), 0x41);
  EXPECT_TRUE(TKeyEventHook::AddVirtualKey(added, 0xB3, TKeyKind::Functional));
  EXPECT_EQ(TKeyEventHook::LookupVirtualKey(added, kind), 0xB3);
}

TEST_F(KeyHookTest, ReadOnlyLogTakesNoTypingPasteOrDelete) {
  // The view itself would take all of these: only TextViewsReadOnly keeps the log as it is.
  log->setReadOnly(false);
  QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
  // Everything is selected, so any typed key, delete or cut that got through would change or
  // remove the whole text.
  log->selectAll();
  for (int key : {int(Qt::Key_Q), int(Qt::Key_Delete), int(Qt::Key_Backspace), int(Qt::Key_Return)}) Key(key);
  Key(Qt::Key_V, Qt::ControlModifier);
  Key(Qt::Key_X, Qt::ControlModifier);
  // This desktop's other paste and cut keys.
  Key(Qt::Key_Insert, Qt::ShiftModifier);
  Key(Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(log->toPlainText(), QString::fromLatin1(kLogText));
  // The clipboard still holds "PASTED", so neither Ctrl+X nor Shift+Delete cut anything.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("PASTED")) << "nothing was cut";
  EXPECT_TRUE(form.Keys.isEmpty()) << "swallowed keys do not reach the window";
}

// One key press and its expected effects: copying the selected "line", selecting all of the log,
// or passing up to the window.
struct ModifierCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  bool copies;
  bool selectsAll;
  bool reachesForm;
};

// Lets gtest print a failing case by its name.
void PrintTo(const ModifierCase& c, std::ostream* os) { *os << c.name; }

class ModifierTest : public KeyHookTest, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(ModifierTest, OnlyTheExactShiftStateCounts) {
  const ModifierCase& c = GetParam();
  QTextCursor cursor = log->textCursor();
  cursor.setPosition(0);
  // Selects "line" (positions 0 to 4); the clipboard is then set to "before" so a copy shows as a
  // change.
  cursor.setPosition(4, QTextCursor::KeepAnchor);
  log->setTextCursor(cursor);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  Key(c.key, c.mods);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copies ? QStringLiteral("line") : QStringLiteral("before"));
  // Select all makes the selection the full 17 characters; otherwise it must stay at 4.
  EXPECT_EQ(Selected().size(), c.selectsAll ? log->toPlainText().size() : 4);
  EXPECT_EQ(form.Keys.size(), c.reachesForm ? 1 : 0);
  if (c.reachesForm) {
    EXPECT_EQ(form.Keys.at(0).first, int(Qt::Key_F1));
  }
  // No case, copying or not, may edit the read-only log.
  EXPECT_EQ(log->toPlainText(), QString::fromLatin1(kLogText));
}

// Control must be the only modifier for copy and select all; the keypad flag is ignored, so CtrlC
// with it still copies. F1 reaches the window only without Shift.
INSTANTIATE_TEST_SUITE_P(
    Keys, ModifierTest,
    ::testing::Values(ModifierCase{"CtrlC", Qt::Key_C, Qt::ControlModifier, true, false, false},
                      ModifierCase{"CtrlInsert", Qt::Key_Insert, Qt::ControlModifier, true, false, false},
                      ModifierCase{"CtrlShiftInsert", Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier, false, false, false},
                      ModifierCase{"CtrlShiftC", Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, false, false, false},
                      ModifierCase{"CtrlAltC", Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, false, false, false},
                      ModifierCase{"MetaC", Qt::Key_C, Qt::MetaModifier, false, false, false},
                      ModifierCase{"CtrlA", Qt::Key_A, Qt::ControlModifier, false, true, false},
                      ModifierCase{"PlainA", Qt::Key_A, Qt::NoModifier, false, false, false},
                      ModifierCase{"CtrlShiftV", Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, false, false, false},
                      ModifierCase{"F1", Qt::Key_F1, Qt::NoModifier, false, false, true},
                      ModifierCase{"ShiftF1", Qt::Key_F1, Qt::ShiftModifier, false, false, false},
                      ModifierCase{"KeypadIgnored", Qt::Key_C, Qt::ControlModifier | Qt::KeypadModifier, true, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(KeyHookTest, TabAndShiftTabMoveTheFocusOn) {
  // The line edit was created after the log, so it is next in the focus chain.
  Key(Qt::Key_Tab);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; }));
  log->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == log; }));
  Key(Qt::Key_Backtab, Qt::ShiftModifier);
  // Backtab is only required to leave the log; where the focus goes depends on the window's chain
  // wrapping round.
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() != log; }));
  EXPECT_EQ(log->toPlainText(), QString::fromLatin1(kLogText));
}

TEST_F(KeyHookTest, WritableViewPastesPlainTextAndTakesTyping) {
  // Both the hook's flag and the view's own read-only state must be cleared, or the paste would be
  // refused.
  TKeyEventHook::TextViewsReadOnly = false;
  log->setReadOnly(false);
  PasteBoldAndType(log);
  // A rich text view would paste the formatting too.
  auto* rich = new QTextEdit(&form);
  rich->setGeometry(0, 190, 300, 100);
  rich->setPlainText(QString::fromLatin1(kLogText));
  rich->show();
  TKeyEventHook::SetNativeViewKind(rich, TNativeViewKind::TextView);
  PasteBoldAndType(rich);
}

// A text view that counts the key presses reaching its own key handling.
class TCountingView : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  // Counts presses that reach the view's own handler; zero after Ctrl+X shows the hook took the
  // key first.
  int OwnKeyPresses = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    ++OwnKeyPresses;
    QPlainTextEdit::keyPressEvent(event);
  }
};

// The hook takes Ctrl+X before the view sees it, so the cut is the hook's own: the selection
// leaves the view for the clipboard without the view's key handling running.
TEST_F(KeyHookTest, CtrlXInAWritableViewIsCutByTheHook) {
  TKeyEventHook::TextViewsReadOnly = false;
  auto* view = new TCountingView(QString::fromLatin1(kLogText), &form);
  view->setGeometry(0, 190, 300, 100);
  TKeyEventHook::SetNativeViewKind(view, TNativeViewKind::TextView);
  view->show();
  view->setFocus();
  // SpontaneousKey takes no target widget, unlike Key, so the test waits until both the focus
  // widget and the focus window are the ones the key must reach.
  ASSERT_TRUE(WaitUntil([&] {
    return QApplication::focusWidget() == view && QGuiApplication::focusWindow() == form.windowHandle();
  }));
  QTextCursor cursor = view->textCursor();
  cursor.setPosition(0);
  // Selects "line " (positions 0 to 5), leaving "one\nline two" after the cut.
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  view->setTextCursor(cursor);
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  SpontaneousKey(Qt::Key_X, Qt::ControlModifier, QStringLiteral("\x18"));
  EXPECT_EQ(view->toPlainText().toStdString(), "one\nline two");
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "line ");
  EXPECT_EQ(view->OwnKeyPresses, 0) << "the view's own Ctrl+X ran";
  EXPECT_TRUE(form.Keys.isEmpty());
}

TEST_F(KeyHookTest, OtherWidgetsAreLeftAlone) {
  edit->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == edit; }));
  // The line edit has no native kind, so typing reaches it unchanged and nothing is passed up to
  // the window.
  QTest::keyClicks(edit, QStringLiteral("abc"));
  EXPECT_EQ(edit->text(), QStringLiteral("abc"));
  EXPECT_TRUE(form.Keys.isEmpty());
}

TEST_F(KeyHookTest, OutlineViewHandsEveryKeyToTheWindow) {
  auto* tree = new QTreeView(&form);
  tree->setGeometry(0, 190, 300, 100);
  tree->show();
  // An outline view passes every key, arrows and shortcuts alike, up to the window with its
  // modifiers intact.
  TKeyEventHook::SetNativeViewKind(tree, TNativeViewKind::OutlineView);
  tree->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == tree; }));
  Key(Qt::Key_Down);
  Key(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(form.Keys.size(), 2);
  EXPECT_EQ(form.Keys.at(0).first, int(Qt::Key_Down));
  // The pair compares key and modifiers together, so Ctrl+S must arrive with Control and nothing
  // else.
  EXPECT_EQ(form.Keys.at(1), qMakePair(int(Qt::Key_S), Qt::KeyboardModifiers(Qt::ControlModifier)));
}

}  // namespace

