// The client window's native controls: the results and chart menus, the log as a read-only native
// text view without a context menu, the QoS box's menu and wheel rule, the patched buttons and
// the restyle that follows the appearance.
#include "form_fixture.h"

#include "platform/app_paths.h"
#include "support/context_menu_probe.h"
#include "support/file_dialog_answer.h"
#include "support/spontaneous_input.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/button_patched.h"
#include "ui/controls/native_combo_box.h"
#include "ui/controls/native_popup_menu.h"
#include "ui/views/chart_widget.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <QWindow>

namespace {

// A right click at the middle of a control, as the window system delivers it.
void RightClick(QWidget* target) {
  // The position is the centre in widget coordinates, with its global counterpart from
  // mapToGlobal. sendEvent delivers the event at once instead of queuing it.
  const QPoint at = target->rect().center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
  QApplication::sendEvent(target, &click);
}

// Dark mode is reset before the form is built, so every test starts in the light appearance. The
// window must be exposed before popups, focus and grabs can work.
class ClientControlsTest : public ClientFormTest {
 protected:
  void SetUp() override {
    ClientFormTest::SetUp();
    TUIHelper::IsDarkMode = false;
    MakeForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void TearDown() override {
    // A popup left open would still answer activePopupWidget() in the next test. Closing it here
    // keeps each test's popup checks its own.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    TUIHelper::IsDarkMode = false;
    ClientFormTest::TearDown();
  }
  // The menu that a right click on the control opened.
  QMenu* OpenMenuOf(QWidget* target) {
    RightClick(target);
    QMenu* menu = nullptr;
    // This stays null if the wait ends without a QMenu, so each caller asserts on the result.
    WaitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
    return menu;
  }
  // This returns the first action whose text matches exactly, or nullptr.
  QAction* Entry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  void FocusLog() {
    ui().memLog->setFocus();
    // An ASSERT inside a void helper returns only from the helper. The test itself carries on.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == ui().memLog; }));
  }
};

TEST_F(ClientControlsTest, ResultsTextMenuCopiesTheResults) {
  // The right click goes to the text edit's viewport, which is where a scroll area's mouse events
  // arrive.
  QMenu* menu = OpenMenuOf(ui().memLatest->viewport());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), QStringLiteral("PopupMenu1"));
  EXPECT_EQ(MenuTexts(menu), QStringList{QStringLiteral("Copy to clipboard")});
  QGuiApplication::clipboard()->clear();
  menu->actions().at(0)->trigger();
  menu->close();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), ui().memLatest->toPlainText());
  // This rules out an empty copy of an empty text passing the equality check above.
  EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
}

TEST_F(ClientControlsTest, ChartMenuHoldsItsFourCommandsAndEachWorks) {
  // Only TCPUpMbps is set, so series 0 gains points that Clear Data must then remove.
  for (int n = 1; n <= 3; ++n) {
    TClientResults cycle;
    cycle.TCPUpMbps = n;
    form->UpdateCharts(cycle);
  }
  ASSERT_GT(ui().Chart1->Series(0).Count(), 0);

  QMenu* menu = OpenMenuOf(ui().Chart1);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), QStringLiteral("PopupMenu2"));
  EXPECT_EQ(MenuTexts(menu), (QStringList{"3D", "Clear Data", "Copy to clipboard", "Save As..."}));
  EXPECT_TRUE(Entry(menu, QStringLiteral("3D"))->isChecked());
  Entry(menu, QStringLiteral("3D"))->trigger();
  menu->close();
  EXPECT_FALSE(ui().Chart1->View3D());
  EXPECT_FALSE(ui().N3D1->isChecked());

  menu = OpenMenuOf(ui().Chart1);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Entry(menu, QStringLiteral("3D"))->isChecked()) << "the check mark follows at the next opening";
  QGuiApplication::clipboard()->clear();
  Entry(menu, QStringLiteral("Copy to clipboard"))->trigger();
  EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
  // The entries run on the same open menu, one after another. Save As comes last because it stays
  // in its dialog until the answer rejects it.
  Entry(menu, QStringLiteral("Clear Data"))->trigger();
  EXPECT_EQ(ui().Chart1->Series(0).Count(), 0);
  // Save As waits in its dialog until it is answered.
  bool dialogShown = false;
  AnswerNextFileDialog([&dialogShown](QFileDialog& dialog) {
    dialogShown = true;
    dialog.reject();
    return true;
  });
  Entry(menu, QStringLiteral("Save As..."))->trigger();
  menu->close();
  EXPECT_TRUE(dialogShown);
}

TEST_F(ClientControlsTest, LogShowsNoContextMenu) {
  // Both the viewport and the widget itself are clicked. processEvents lets any queued popup
  // appear before the check.
  RightClick(ui().memLog->viewport());
  RightClick(ui().memLog);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(ClientControlsTest, LogTakesNoTypingPasteOrDeleteButCopiesSelectsAllAndHelps) {
  const QString before = ui().memLog->toPlainText();
  FocusLog();
  QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
  QTest::keyClicks(ui().memLog, QStringLiteral("typed"));
  QTest::keyClick(ui().memLog, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(ui().memLog, Qt::Key_A, Qt::ControlModifier);
  // selectedText() replaces each line break with U+2029 one for one. Equal lengths therefore mean
  // Ctrl+A selected the whole log.
  EXPECT_EQ(ui().memLog->textCursor().selectedText().size(), before.size());
  QTest::keyClick(ui().memLog, Qt::Key_Delete);
  QTest::keyClick(ui().memLog, Qt::Key_Backspace);
  QTest::keyClick(ui().memLog, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(ui().memLog->toPlainText(), before);

  QTextCursor cursor = ui().memLog->textCursor();
  cursor.setPosition(0);
  cursor.setPosition(5, QTextCursor::KeepAnchor);
  ui().memLog->setTextCursor(cursor);
  // Characters 0 to 4 of the log are selected, and the log begins with "Ready".
  QTest::keyClick(ui().memLog, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Ready"));

  // F1 opens lp.pdf from the resources folder. The fixture records the URL in openedUrls instead
  // of opening it.
  QTest::keyClick(ui().memLog, Qt::Key_F1);
  ASSERT_EQ(openedUrls.size(), 1u);
  EXPECT_EQ(openedUrls.at(0), QUrl::fromLocalFile(AppResourcesPath() + QStringLiteral("lp.pdf")));
}

TEST_F(ClientControlsTest, TabLeavesTheLog) {
  FocusLog();
  // Tab and Backtab must both move the focus out, rather than being taken as text by the log.
  QTest::keyClick(ui().memLog, Qt::Key_Tab);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() != ui().memLog; }));
  FocusLog();
  QTest::keyClick(ui().memLog, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() != ui().memLog; }));
}

TEST_F(ClientControlsTest, QoSBoxOpensItsMenuOnALeftClickWithTheCurrentEntryChecked) {
  auto* box = qobject_cast<TNativeComboBox*>(ui().cbQoS);
  ASSERT_NE(box, nullptr);
  // With DropDownFromControlBotton false, the menu opens at the box's top-left corner, as the
  // pos() check confirms.
  EXPECT_FALSE(box->DropDownFromControlBotton());
  box->setCurrentIndex(3);
  QTest::mouseClick(box, Qt::RightButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::mouseClick(box, Qt::LeftButton);
  QMenu* menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
  EXPECT_EQ(MenuTexts(menu), (QStringList{"Best Effort", "Background", "Excellent Effort", "AudioVideo", "Voice", "Control"}));
  // Of the six entries, only the current index 3 carries a check mark.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(menu->actions().at(i)->isChecked(), i == 3) << i;
  EXPECT_EQ(menu->pos(), box->mapToGlobal(QPoint(0, 0)));
  menu->actions().at(4)->trigger();
  menu->close();
  EXPECT_EQ(form->QoSIndex(), 4);
}

TEST_F(ClientControlsTest, WheelOverTheUnfocusedQoSBoxChangesNothingAndTakesNoFocus) {
  ui().cbQoS->setCurrentIndex(2);
  ui().cbIP->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return ui().cbIP->hasFocus(); }));
  // Each step is 120 units, one wheel notch. While cbIP holds the focus, the down, up, down
  // sequence leaves index 2 and the focus where they were.
  SpontaneousWheel(ui().cbQoS, -120);
  SpontaneousWheel(ui().cbQoS, 120);
  SpontaneousWheel(ui().cbQoS, -120);
  EXPECT_EQ(form->QoSIndex(), 2);
  EXPECT_TRUE(ui().cbIP->hasFocus()) << "the wheel gives no focus";
  ui().cbQoS->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return ui().cbQoS->hasFocus(); }));
  // Once the box is focused, one notch down moves the index from 2 to 3.
  SpontaneousWheel(ui().cbQoS, -120);
  EXPECT_EQ(form->QoSIndex(), 3);
}

TEST_F(ClientControlsTest, WheelOverTheUnfocusedPortBoxChangesNothingAndTakesNoFocus) {
  ui().cbIP->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return ui().cbIP->hasFocus(); }));
  const int port = ui().spnPort->value();
  SpontaneousWheel(ui().spnPort, 120);
  SpontaneousWheel(ui().spnPort, 120);
  EXPECT_EQ(ui().spnPort->value(), port);
  EXPECT_TRUE(ui().cbIP->hasFocus()) << "the wheel gives no focus";
  ui().spnPort->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return ui().spnPort->hasFocus(); }));
  // A notch up on the focused port box adds exactly 1.
  SpontaneousWheel(ui().spnPort, 120);
  EXPECT_EQ(ui().spnPort->value(), port + 1) << "a focused spin box steps as the toolkit's own";
}

// The port box is an edit as a whole: a right click on its arrows opens the native edit menu,
// never Qt's own spin box menu.
TEST_F(ClientControlsTest, PortBoxArrowsOpenTheNativeEditMenu) {
  const TOpenedMenus menus = RightClickMenus<TNativePopupMenu>(ui().spnPort, UpArrowOf(ui().spnPort));
  // Blocking lists the texts of Qt's own menus that opened, and it must be empty. Open must be the
  // native popup menu, where "-" stands for a separator.
  EXPECT_TRUE(menus.Blocking.isEmpty()) << "Qt's own menu opened: " << menus.Blocking.value(0).join(QLatin1Char('|')).toStdString();
  ASSERT_NE(qobject_cast<TNativePopupMenu*>(menus.Open), nullptr);
  EXPECT_EQ(MenuTexts(menus.Open), (QStringList{"Cut", "Copy", "Paste", "-", "Select All"}));
  menus.Open->close();
}

// EnableControls announces btnConnect only: false, then true, in call order. btnDisconnect sends
// nothing. The context object ends the connection when the test returns.
TEST_F(ClientControlsTest, ButtonsAreTheAnnouncingKind) {
  ASSERT_NE(qobject_cast<TButtonPatched*>(ui().btnConnect), nullptr);
  ASSERT_NE(qobject_cast<TButtonPatched*>(ui().btnDisconnect), nullptr);
  QList<QPair<QWidget*, bool>> heard;
  QObject context;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::controlEnabledChanged, &context,
                   [&](QWidget* w, bool enabled) { heard.append({w, enabled}); });
  form->EnableControls(false);
  form->EnableControls(true);
  const QList<QPair<QWidget*, bool>> expected = {{ui().btnConnect, false}, {ui().btnConnect, true}};
  EXPECT_EQ(heard, expected);
}

TEST_F(ClientControlsTest, RestyleFollowsTheAppearanceAndReturnsToLight) {
  const QColor darkText(0xE0, 0xDF, 0xDF);
  const QFont labelFont = ui().Label1->font();
  EXPECT_EQ(ui().Label1->palette().color(QPalette::WindowText), QColor(Qt::black));

  // A message without a change does nothing.
  TUIHelper::IsDarkMode = true;
  // {false, false} leaves the label black even with IsDarkMode set. Only {false, true} restyles
  // here.
  TUIMessageBus::Instance().SendStyleChange({false, false});
  EXPECT_EQ(ui().Label1->palette().color(QPalette::WindowText), QColor(Qt::black));

  TUIMessageBus::Instance().SendStyleChange({false, true});
  for (QWidget* w : {static_cast<QWidget*>(ui().Label1), static_cast<QWidget*>(ui().chkTCPOnly),
                     static_cast<QWidget*>(ui().btnConnect), static_cast<QWidget*>(ui().rbTP)})
    EXPECT_EQ(w->palette().color(QPalette::WindowText), darkText) << w->objectName().toStdString();
  EXPECT_EQ(ui().Label1->font(), labelFont) << "the same font in both appearances";
  // The label's text is drawn in the light colour.
  const QImage dark = ui().Label1->grab().toImage();
  // The scan stops at the first pixel that exactly equals darkText.
  bool light = false;
  for (int y = 0; y < dark.height() && !light; ++y)
    for (int x = 0; x < dark.width() && !light; ++x) light = dark.pixelColor(x, y) == darkText;
  EXPECT_TRUE(light);

  TUIHelper::IsDarkMode = false;
  TUIMessageBus::Instance().SendStyleChange({false, true});
  EXPECT_EQ(ui().Label1->palette().color(QPalette::WindowText), QColor(Qt::black));
  // Returning to light must also reset the foreground colour stored on the QoS items.
  EXPECT_EQ(ui().cbQoS->itemData(0, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
}

// The window was announced before it showed: the window-tabbing listener kept it out of tab groups.
TEST_F(ClientControlsTest, TheWindowIsKeptOutOfTabGroups) {
  ASSERT_NE(form->windowHandle(), nullptr);
  // The window handle must carry the tabbingMode value that the listener set before the window was
  // shown.
  EXPECT_EQ(form->windowHandle()->property("tabbingMode").toInt(), 2);
}

}  // namespace
