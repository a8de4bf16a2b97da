// The toolkit bridges and TUIHelper's window operations, on real widgets offscreen.
#include "support/wait_until.h"
#include "ui/appearance/accent_style.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/style_resources.h"
#include "ui/appearance/toolkit_bridge.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/modal_event_filter.h"
#include "ui/desktop/form_show_notice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QKeyEvent>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSequentialAnimationGroup>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <stdexcept>

namespace {

TEST(MakeDictionary, PairsKeysWithObjectsAndRefusesUnequalLengths) {
  EXPECT_TRUE(MakeDictionaryWithObjectsAndKeys({}, {}).isEmpty());
  const QVariantMap map = MakeDictionaryWithObjectsAndKeys({QStringLiteral("Title"), 7},
                                                           {QStringLiteral("a"), QStringLiteral("b")});
  EXPECT_EQ(map.value(QStringLiteral("a")).toString(), QStringLiteral("Title"));
  EXPECT_EQ(map.value(QStringLiteral("b")).toInt(), 7);
  try {
    MakeDictionaryWithObjectsAndKeys({1, 2}, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid arguments for MakeDictionaryWithObjectsAndKeys");
  }
}

TEST(RespondsTo, NamesAndSignaturesOverTheMetaObject) {
  QTimer timer;
  EXPECT_TRUE(ObjectRespondsToSelector(&timer, QStringLiteral("start")));
  EXPECT_TRUE(ObjectRespondsToSelector(&timer, QStringLiteral("start(int)")));
  EXPECT_TRUE(ObjectRespondsToSelector(&timer, QStringLiteral("deleteLater")));  // inherited
  EXPECT_FALSE(ObjectRespondsToSelector(&timer, QStringLiteral("start(QString)")));
  EXPECT_FALSE(ObjectRespondsToSelector(&timer, QStringLiteral("noSuchMethod")));
  EXPECT_FALSE(ObjectRespondsToSelector(static_cast<QObject*>(nullptr), QStringLiteral("start")));
  EXPECT_TRUE(ObjectRespondsToSelector(&QPushButton::staticMetaObject, QStringLiteral("click")));
  EXPECT_FALSE(ObjectRespondsToSelector(&QObject::staticMetaObject, QStringLiteral("click")));
}

TEST(ClassName, NullObjectAndRealClass) {
  EXPECT_EQ(GetObjCClassName(nullptr), QStringLiteral("Null object"));
  QPushButton button;
  EXPECT_EQ(GetObjCClassName(&button), QStringLiteral("QPushButton"));
}

TEST(ActiveFormView, IsTheActiveWindowNotItsFocusedControlAndNoneWithoutOne) {
  QWidget window;
  auto* edit = new QPlainTextEdit(&window);
  window.show();
  window.activateWindow();
  edit->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &window && edit->hasFocus(); }));
  EXPECT_EQ(GetActiveFormView(), &window);
  window.hide();
  QApplication::setActiveWindow(nullptr);
  ASSERT_TRUE(WaitUntil([] { return QApplication::activeWindow() == nullptr; }));
  EXPECT_EQ(GetActiveFormView(), nullptr);
}

// A main window and a modal dialog over it; input to the main window is counted.
class ModalFilterTest : public ::testing::Test {
 protected:
  // The main window must be exposed before any input is synthesized, and the beep hook is replaced
  // first so that no test sounds a real beep.
  void SetUp() override {
    SetModalEventFilterBeep([this] { ++beeps; });
    main.resize(200, 100);
    main.show();
    // This is the fixture's own helper, not QObject::connect: it reparents the button into the
    // main window at a fixed place and counts its presses.
    connect(&target);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.resize(100, 50);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  }
  // Enables nest, so one disable per outstanding enable is needed; looping until uninstalled also
  // clears a filter left on by a test that failed midway, and the default beep is put back for
  // later suites.
  void TearDown() override {
    while (ModalEventFilterInstalled()) SetModalEventFilter(false);
    SetModalEventFilterBeep([] { QApplication::beep(); });
  }
  void connect(QPushButton* button) {
    button->setParent(&main);
    button->setGeometry(10, 10, 80, 30);
    QObject::connect(button, &QPushButton::pressed, [this] { ++presses; });
  }

  // Declaration order matters: members die in reverse, so the dialog and the target leave main's
  // children before main is destroyed, and main never deletes a member object.
  QWidget main;
  QPushButton target;
  QDialog dialog{&main};
  int beeps = 0;
  int presses = 0;
};

// No dialog is shown here, yet with the filter on the main window's button takes no press. One
// click gives one beep, and the Space key that would press a focused button is dropped with no
// further beep.
TEST_F(ModalFilterTest, ClickInOtherWindowBeepsAndIsLostKeysAreLostSilently) {
  SetModalEventFilter(true);
  QTest::mousePress(&target, Qt::LeftButton);
  QTest::mouseRelease(&target, Qt::LeftButton);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(beeps, 1);
  target.setFocus();
  QTest::keyClick(&target, Qt::Key_Space);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(beeps, 1);
  SetModalEventFilter(false);
  QTest::mouseClick(&target, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
}

// A click on a child of the window-modal dialog passes through the filter untouched and costs no
// beep.
TEST_F(ModalFilterTest, ModalWindowTakesInput) {
  QPushButton inDialog(&dialog);
  int dialogPresses = 0;
  QObject::connect(&inDialog, &QPushButton::pressed, [&] { ++dialogPresses; });
  SetModalEventFilter(true);
  QTest::mouseClick(&inDialog, Qt::LeftButton);
  EXPECT_EQ(dialogPresses, 1);
  EXPECT_EQ(beeps, 0);
}

// A popup parented to the dialog counts as part of it; one parented to the main window is blocked
// like the window, giving the single beep.
TEST_F(ModalFilterTest, PopupsOfTheModalWindowTakeInputOthersDoNot) {
  QWidget dialogPopup(&dialog, Qt::Popup);
  QPushButton inDialogPopup(&dialogPopup);
  QWidget mainPopup(&main, Qt::Popup);
  QPushButton inMainPopup(&mainPopup);
  int dialogPresses = 0, mainPresses = 0;
  QObject::connect(&inDialogPopup, &QPushButton::pressed, [&] { ++dialogPresses; });
  QObject::connect(&inMainPopup, &QPushButton::pressed, [&] { ++mainPresses; });
  SetModalEventFilter(true);
  QTest::mouseClick(&inDialogPopup, Qt::LeftButton);
  QTest::mouseClick(&inMainPopup, Qt::LeftButton);
  EXPECT_EQ(dialogPresses, 1);
  EXPECT_EQ(mainPresses, 0);
  EXPECT_EQ(beeps, 1);
}

// A popup that no widget opened (a completer's list) belongs to the modal window that was up
// when it showed; one that showed before stays shut, as does the window behind.
TEST_F(ModalFilterTest, APopupWithoutOpenerBelongsToTheModalWindowUpWhenItShowed) {
  // Both popups have no parent, so only the moment each is shown ties it to a modal window.
  QWidget early(nullptr, Qt::Popup);
  QPushButton inEarly(&early);
  QWidget late(nullptr, Qt::Popup);
  QPushButton inLate(&late);
  int earlyPresses = 0, latePresses = 0;
  QObject::connect(&inEarly, &QPushButton::pressed, [&] { ++earlyPresses; });
  QObject::connect(&inLate, &QPushButton::pressed, [&] { ++latePresses; });
  SetModalEventFilter(true);
  // The order is the point of the test: early shows before the dialog and belongs to none, while
  // late shows after the dialog is exposed and belongs to it.
  early.show();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  late.show();
  QTest::mouseClick(&inLate, Qt::LeftButton);
  QTest::mouseClick(&inEarly, Qt::LeftButton);
  QTest::mouseClick(&target, Qt::LeftButton);
  EXPECT_EQ(latePresses, 1);
  EXPECT_EQ(earlyPresses, 0);
  EXPECT_EQ(presses, 0);
  // Two beeps: one for the click in early and one for the main window's button; the click in late
  // costs none.
  EXPECT_EQ(beeps, 2);
  // Shown again with no modal window up, the popup no longer belongs to one.
  late.hide();
  dialog.hide();
  // The filter is still installed here, so the re-shown popup is blocked and the count rises from
  // 2 to 3.
  late.show();
  QTest::mouseClick(&inLate, Qt::LeftButton);
  EXPECT_EQ(latePresses, 1);
  EXPECT_EQ(beeps, 3);
}

// Enables count like a depth: the filter comes off only once disables match enables, and the
// surplus disable neither fails nor reinstalls it.
TEST_F(ModalFilterTest, NestedEnablesKeepTheFilterUntilTheOuterEnds) {
  SetModalEventFilter(true);   // outer panel
  SetModalEventFilter(true);   // inner panel
  SetModalEventFilter(false);  // inner panel ends
  EXPECT_TRUE(ModalEventFilterInstalled());
  QTest::mouseClick(&target, Qt::LeftButton);
  EXPECT_EQ(presses, 0);
  SetModalEventFilter(false);  // outer panel ends
  SetModalEventFilter(false);  // one too many: nothing
  EXPECT_FALSE(ModalEventFilterInstalled());
  QTest::mouseClick(&target, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
}

// The reset walks the whole child tree: an animation nested in a group, a pause, and one directly
// under the root all end with duration 0. A null root must simply return.
TEST(UIHelperOps, TurnOffAnimationReachesTheWholeTree) {
  QObject root;
  auto* group = new QSequentialAnimationGroup(&root);
  auto* fade = new QPropertyAnimation(group);
  fade->setDuration(300);
  auto* pause = new QPauseAnimation(500, group);
  auto* alone = new QPropertyAnimation(&root);
  alone->setDuration(250);
  TUIHelper::TurnOffAnimation(&root);
  EXPECT_EQ(fade->duration(), 0);
  EXPECT_EQ(pause->duration(), 0);
  EXPECT_EQ(alone->duration(), 0);
  TUIHelper::TurnOffAnimation(nullptr);
}

// The columns that a text drawn from x = 0 in that font inks: the first and one past the last.
std::pair<int, int> InkedColumns(const QString& text, const QFont& font) {
  // The text is drawn with its origin at x = 0 and its baseline at y = 150, leaving room above for
  // the ascent and below for descenders.
  QImage image(4000, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(0, 150), text);
  painter.end();
  // Starting first at the image width and end at 0 means a blank image gives first >= end, which
  // the caller asserts against. Ink in columns 3 to 57 gives {3, 58}.
  int first = image.width(), end = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        first = std::min(first, x);
        end = std::max(end, x + 1);
      }
  return {first, end};
}

struct TextWidthCase {
  const char* name;
  const char* text;
  int pointSize;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TextWidthCase& c, std::ostream* os) { *os << c.name; }

class TextWidthTest : public ::testing::TestWithParam<TextWidthCase> {};

// The width reaches from where the text starts to where it ends, on one line: within the side
// bearings of the first and last glyph of the ink that the text really leaves.
TEST_P(TextWidthTest, IsTheWidthOfTheTextDrawnOnOneLine) {
  // Only the point size changes, so every case uses the application font's family and rendering.
  QFont font = QApplication::font();
  font.setPointSize(GetParam().pointSize);
  const QString text = QString::fromUtf8(GetParam().text);
  const auto [first, end] = InkedColumns(text, font);
  ASSERT_LT(first, end) << "the text left no ink";
  const float width = TUIHelper::GetTextWidthForFont(text, font);
  // The width may not be shorter than the inked span. It may reach past the ink's right edge by
  // half the point size plus 2 pixels of bearing slack; at 12 pt with ink ending at 50, the limit
  // is 58.
  EXPECT_GE(width, float(end - first)) << "ink " << first << ".." << end;
  EXPECT_LE(width, float(end + GetParam().pointSize / 2 + 2)) << "ink " << first << ".." << end;
}

// The generator turns each case's name into the test-name suffix, for example
// Texts/TextWidthTest.IsTheWidthOfTheTextDrawnOnOneLine/LongLine.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextWidthTest,
    ::testing::Values(TextWidthCase{"Word", "Connect", 12}, TextWidthCase{"LargeFont", "Connect", 36},
                      // Longer than the 100-unit box that a wrapping layout would break it in.
                      TextWidthCase{"LongLine", "Connected to 127.0.0.1 port 27100 over IPv4 and IPv6", 12},
                      TextWidthCase{"OneLetter", "W", 20}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UIHelperOps, EmptyTextHasNoWidth) {
  // A null window yields a neutral scale of 1.
  EXPECT_EQ(TUIHelper::GetTextWidthForFont(QString(), QApplication::font()), 0.0f);
  EXPECT_EQ(TUIHelper::ScreenScalingFactor(nullptr), 1.0f);
}

// The size is that of the scroll bars that views really get, under the programs' own style.
TEST(UIHelperOps, ScrollbarSizeIsThatOfTheScrollBarsShown) {
  // The style is loaded first because the scroll bar width comes from the style in force.
  ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(QStringLiteral("st_blue")));
  QPlainTextEdit view;
  // AlwaysOn makes the bar visible with no text, and waiting for exposure ensures it has been laid
  // out before its width is read.
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view.resize(200, 120);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(view.verticalScrollBar()->isVisible());
  EXPECT_EQ(TUIHelper::StandardScrollbarSize(), double(view.verticalScrollBar()->width()));
}

TEST(UIHelperOps, ToolTipDelayReachesTheApplicationStyle) {
  ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(QStringLiteral("st_blue")));
  // The delay is taken in seconds and the style hint is in milliseconds: 0.25 becomes 250.
  TUIHelper::SetToolTipDelay(0.25);
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 250);
  TUIHelper::SetToolTipDelay(std::numeric_limits<double>::quiet_NaN());  // ignored
  TUIHelper::SetToolTipDelay(-1.0);                                      // ignored
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 250);
}

// The Force calls set state directly, so an event filter counting Show events sees none even
// though the form becomes visible.
TEST(UIHelperOps, ForcedFormFlagsRunNoEvents) {
  QWidget form;
  int shows = 0;
  struct Counter : QObject {
    int* count;
    explicit Counter(int* c) : count(c) {}
    // Returning false only observes; the Show event, had there been one, would still reach the
    // form.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Show) ++*count;
      return false;
    }
  } counter(&shows);
  form.installEventFilter(&counter);
  TUIHelper::ForceFormVisibleRTTI(&form, true);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(shows, 0);
  TUIHelper::ForceFormVisibleRTTI(&form, false);
  EXPECT_FALSE(form.isVisible());
  TUIHelper::ForceFormActiveRTTI(&form, true);
  // Active and form state are kept as dynamic properties on the widget, the state as the OR of its
  // flags read back as an unsigned value.
  EXPECT_TRUE(form.property("FActive").toBool());
  TUIHelper::ForceFormStateRTTI(&form, fsModal | fsShowing);
  EXPECT_EQ(form.property("FFormState").toUInt(), unsigned(fsModal | fsShowing));
}

// Windows shown while the listener is subscribed are kept out of tab groups. A second call adds
// no second listener: after the finalization no window is touched any more.
TEST(UIHelperOps, AutotabbingOneSubscriptionUntilFinalized) {
  // Subscribing twice must leave a single listener, so the one EnableAutotabbing below removes it
  // fully and resets the subscription id to 0.
  TUIHelper::DisableAutotabbing();
  TUIHelper::DisableAutotabbing();
  QWidget form;
  AnnounceFormShows(&form);
  form.show();
  ASSERT_NE(form.windowHandle(), nullptr);
  // While subscribed, a shown window's handle carries a tabbingMode property with the value
  // checked here.
  EXPECT_EQ(form.windowHandle()->property("tabbingMode").toInt(), 2);
  TUIHelper::EnableAutotabbing();
  EXPECT_EQ(TUIHelper::AutotabbingSubscription, 0);
  QWidget other;
  AnnounceFormShows(&other);
  other.show();
  ASSERT_NE(other.windowHandle(), nullptr);
  // After unsubscribing, no listener sets the property, so it stays invalid on a newly shown
  // window.
  EXPECT_FALSE(other.windowHandle()->property("tabbingMode").isValid());
}

// Takes what the desktop is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
  // Q_INVOKABLE lets QDesktopServices call the handler by the method name given at registration;
  // each URL it is asked to open is recorded.
  Q_INVOKABLE void Open(const QUrl& url) { urls << url; }
};

TEST(UIHelperOps, OpenSysPreferencesAsksTheDesktopForThePane) {
  const QString scheme = QStringLiteral("x-apple.systempreferences");
  UrlCatcher catcher;
  // Registering a handler for the scheme routes the open request to the catcher instead of the
  // desktop, and unsetting it right after keeps later tests from reaching a destroyed catcher.
  QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  TUIHelper::OpenSysPreferences(QStringLiteral("preference.security"));
  QDesktopServices::unsetUrlHandler(scheme);
  ASSERT_EQ(catcher.urls.size(), 1);
  // The pane name is appended to a fixed prefix after the scheme, and exactly one request is made.
  EXPECT_EQ(catcher.urls[0].toString(), QStringLiteral("x-apple.systempreferences:com.apple.preference.security"));
}

}  // namespace

#include "test_helpers.moc"
