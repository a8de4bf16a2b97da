// The touch bar controller over the stand-in bar: IDs and identifiers, the default list of the
// key window's class, the escape replacement, presses that click enabled controls, enabled
// states that follow the controls, invalidation, and pictures that never leak.
#include "support/wait_until.h"
#include "ui/appearance/message_bus.h"
#include "ui/desktop/touch_bar_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Buttons are registered per form class, given by its meta-object, not per window instance.
const QMetaObject& kMain = QMainWindow::staticMetaObject;
const QMetaObject& kDialog = QDialog::staticMetaObject;

// FreeTouchBar ends the controller. The IdsCount test relies on the next Bar() call giving one
// that reads the current application name.
TVelkTouchBar& Bar() { return GetTouchBar(); }
TTouchBarHost& Host() { return TTouchBarHost::Instance(); }
// The helper forwards to AddButtonForForm with the remaining arguments fixed, and returns whether
// the registration was accepted.
bool Add(const QMetaObject& form, const char* name, const char* caption = "", TAlphaColor color = 0,
         bool escape = false, const QImage& image = QImage()) {
  return Bar().AddButtonForForm(form, QString::fromLatin1(name), QString::fromLatin1(caption), image, QString(), true,
                                escape, color);
}

class TouchBar : public ::testing::Test {
 protected:
  // Every test starts with a fresh controller, the touch bar available and no bar built.
  void SetUp() override {
    FreeTouchBar();
    Host().SetAvailable(true);
    Host().SetTouchBar(nullptr);
  }
  void TearDown() override {
    FreeTouchBar();
    // Availability is restored because the WithoutATouchBar test switches it off.
    Host().SetAvailable(true);
  }

  // A shown, key window of class QMainWindow with buttons "btnA" and "btnB" (inside the
  // composite "frame1"), and how often each was clicked.
  QMainWindow& MakeMainWindow() {
    // The fixture owns the window through unique_ptr, and Qt parents own the widgets. btnB sits
    // inside frame1, so its component path is "frame1.btnB".
    main = std::make_unique<QMainWindow>();
    auto* central = new QWidget(main.get());
    auto* layout = new QVBoxLayout(central);
    btnA = new QPushButton(QStringLiteral("A"), central);
    btnA->setObjectName(QStringLiteral("btnA"));
    auto* frame = new QWidget(central);
    frame->setObjectName(QStringLiteral("frame1"));
    // The composite property is what makes frame1 appear in component paths; the plain central
    // widget does not.
    frame->setProperty(kCompositeProperty, true);
    btnB = new QPushButton(QStringLiteral("B"), frame);
    btnB->setObjectName(QStringLiteral("btnB"));
    layout->addWidget(btnA);
    layout->addWidget(frame);
    main->setCentralWidget(central);
    QObject::connect(btnA, &QPushButton::clicked, [this] { ++clicksA; });
    QObject::connect(btnB, &QPushButton::clicked, [this] { ++clicksB; });
    MakeKey(*main);
    return *main;
  }
  static void MakeKey(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &w; }));
  }
  // This is the controller's identifier string for the button numbered n: the ID prefix followed
  // by the number.
  QString Id(int n) const { return Bar().ItemIdentifier(n); }

  std::unique_ptr<QMainWindow> main;
  QPushButton* btnA = nullptr;
  QPushButton* btnB = nullptr;
  int clicksA = 0;
  int clicksB = 0;
};

struct LowerCase {
  const char* name;
  QString in;
  QString out;
};
void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.name; }

class AsciiLower : public ::testing::TestWithParam<LowerCase> {};

// Only the letters A to Z are lowered. Ä and Ö keep their case, and digits, dots and hyphens pass
// through unchanged.
TEST_P(AsciiLower, LowersOnlyAsciiLetters) { EXPECT_EQ(AsciiLowerCase(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Texts, AsciiLower,
                         ::testing::Values(LowerCase{"Capitals", QStringLiteral("LPClient"), QStringLiteral("lpclient")},
                                           LowerCase{"NonAsciiKeepsCase", QStringLiteral("ÄÖ-Bar."), QStringLiteral("ÄÖ-bar.")},
                                           LowerCase{"DigitsAndDots", QStringLiteral("Com.X9."), QStringLiteral("com.x9.")}),
                         [](const ::testing::TestParamInfo<LowerCase>& p) { return std::string(p.param.name); });

TEST_F(TouchBar, IdsCountSuccessfulRegistrationsAcrossClasses) {
  // After the name change the controller is freed so the next one builds its prefix from the new
  // name. The prefix is "com.velkor.", then the name ASCII-lowered, then a dot; the space and the
  // Ä stay as they are.
  QCoreApplication::setApplicationName(QStringLiteral("LP Client Ä"));
  FreeTouchBar();
  EXPECT_EQ(Bar().IDPrefix(), QStringLiteral("com.velkor.lp client Ä."));
  struct Step {
    const QMetaObject* form;
    const char* name;
    bool accepted;
    int counterAfter;
  };
  // IDs are handed out from the counter, starting at 0. Only accepted registrations advance it.
  // Each step gives the counter value after that call.
  const Step steps[] = {
      {&kMain, "NSTouchBarItemIdentifierFlexibleSpace", true, 1},
      {&kMain, "btnA", true, 2},
      {&kMain, "btnA", false, 2},
      {&kMain, "NSTouchBarItemIdentifierFlexibleSpace", false, 2},
      {&kDialog, "btnA", true, 3},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Add(*s.form, s.name), s.accepted) << s.name;
    EXPECT_EQ(Bar().IDCounter(), s.counterAfter) << s.name;
  }
  EXPECT_EQ(Bar().ButtonsForForm(QStringLiteral("QMainWindow")).size(), 2);
  EXPECT_EQ(Bar().ButtonsForForm(QStringLiteral("QDialog")).value(0).ID, 2);
  EXPECT_EQ(Bar().FindButtonByID(1).ControlName, QStringLiteral("btnA"));
  // An unknown ID yields a record whose ID is -1 rather than failing.
  EXPECT_EQ(Bar().FindButtonByID(7).ID, -1);
  Bar().ClearButtonsForForm(kMain);
  EXPECT_TRUE(Add(kMain, "btnA"));
  // Clearing the class does not reset the counter, so the new btnA gets ID 3.
  EXPECT_EQ(Bar().FindButtonByID(3).ControlName, QStringLiteral("btnA")) << "numbers are never reused";
  // The application name is restored so the next fresh controller builds the usual prefix.
  QCoreApplication::setApplicationName(QStringLiteral("ui tests"));
}

TEST_F(TouchBar, TheKeyWindowsClassGivesTheDefaultListAndItsItems) {
  MakeMainWindow();
  ASSERT_TRUE(Add(kMain, "NSTouchBarItemIdentifierFlexibleSpace"));
  ASSERT_TRUE(Add(kMain, "btnA", "Alpha", 0xFF4277A3));
  ASSERT_TRUE(Add(kMain, "frame1.btnB", "Beta"));
  // The default list starts with two large fixed spaces. The registered flexible space appears as
  // the system identifier kFlexibleSpace, even though it holds ID 0. The two buttons follow as
  // Id(1) and Id(2).
  EXPECT_EQ(Host().Show(), (QStringList{kFixedSpaceLarge, kFixedSpaceLarge, kFlexibleSpace, Id(1), Id(2)}));
  TBarButton* alpha = Host().ShownButton(Id(1));
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->Title, QStringLiteral("Alpha"));
  EXPECT_EQ(alpha->BezelColor, 0xFF4277A3u);
  // The button's Tag carries its ID, and the colour is passed through as given.
  EXPECT_EQ(alpha->Tag, 1);
  EXPECT_EQ(alpha->ButtonType, 7);
  EXPECT_EQ(alpha->BezelStyle, 1);
  EXPECT_TRUE(alpha->ImageHugsTitle);
  EXPECT_EQ(Host().ShownButton(Id(2))->BezelColor, 0u);
  // Spacers get no button object of their own.
  EXPECT_EQ(Host().ShownButton(kFlexibleSpace), nullptr) << "spacers are the system's";

  // A key window of a class without buttons shows an empty bar.
  QDialog dialog;
  MakeKey(dialog);
  // A new key window drops the built bar. Showing for a class with no buttons gives an empty list,
  // without even the fixed spaces.
  EXPECT_EQ(Host().TouchBar(), nullptr) << "a new key window drops the bar";
  EXPECT_TRUE(Host().Show().isEmpty());
}

TEST_F(TouchBar, TheLastEscapeReplacementWinsAndAnotherClassClearsIt) {
  MakeMainWindow();
  ASSERT_TRUE(Add(kMain, "btnA", "A", 0, /*escape=*/true));
  ASSERT_TRUE(Add(kMain, "frame1.btnB", "B", 0, /*escape=*/true));
  // Buttons registered for escape are left out of the default list. Only the last one, btnB as
  // Id(1), becomes the escape replacement, and pressing escape clicks it.
  EXPECT_EQ(Host().Show(), (QStringList{kFixedSpaceLarge, kFixedSpaceLarge}));
  EXPECT_EQ(Host().TouchBar()->EscapeKeyReplacementItemIdentifier(), Id(1));
  EXPECT_TRUE(Host().PressEscape());
  EXPECT_EQ(clicksB, 1);

  // The dialog class gets a button of its own so a bar is built for it. Because that button is not
  // an escape one, the main window's replacement does not carry over.
  ASSERT_TRUE(Add(kDialog, "other"));
  QDialog dialog;
  MakeKey(dialog);
  Host().Show();
  EXPECT_EQ(Host().TouchBar()->EscapeKeyReplacementItemIdentifier(), QString());
}

TEST_F(TouchBar, APressClicksTheEnabledControlFoundByItsPath) {
  MakeMainWindow();
  ASSERT_TRUE(Add(kMain, "btnA", "A"));
  ASSERT_TRUE(Add(kMain, "frame1.btnB", "B"));
  ASSERT_TRUE(Add(kMain, "missing", "M"));
  Host().Show();
  // Id(0) clicks btnA, and Id(1) finds btnB through its path inside frame1.
  EXPECT_TRUE(Host().Press(Id(0)));
  EXPECT_TRUE(Host().Press(Id(1)));
  EXPECT_TRUE(Host().Press(Id(2)));  // the bar button works; there is nothing to click
  EXPECT_EQ(clicksA, 1);
  EXPECT_EQ(clicksB, 1);

  // The control's enabled state is read at press time. The press still reports true because the
  // bar button itself stays enabled.
  btnA->setEnabled(false);  // a plain button: the bar is not told, the press finds it disabled
  EXPECT_TRUE(Host().Press(Id(0)));
  EXPECT_EQ(clicksA, 1);
}

TEST_F(TouchBar, BarButtonsFollowTheEnabledStateTheirControlsAnnounce) {
  MakeMainWindow();
  ASSERT_TRUE(Add(kMain, "btnA", "A"));
  ASSERT_TRUE(Add(kMain, "frame1.btnB", "B"));
  Host().Show();
  // An enabled-state announcement on the message bus disables btnB's bar button. Pressing it then
  // returns false and clicks nothing.
  TUIMessageBus::Instance().SendControlEnabled(btnB, false);
  EXPECT_FALSE(Host().ShownButton(Id(1))->Enabled);
  EXPECT_TRUE(Host().ShownButton(Id(0))->Enabled);
  EXPECT_FALSE(Host().Press(Id(1)));
  EXPECT_EQ(clicksB, 0);

  // Matching a control needs more than its object name: a widget outside the key window named btnA
  // leaves Id(0) enabled.
  QPushButton stray;  // no bar button: nothing changes
  stray.setObjectName(QStringLiteral("btnA"));
  TUIMessageBus::Instance().SendControlEnabled(&stray, false);
  EXPECT_TRUE(Host().ShownButton(Id(0))->Enabled);

  // The manual change sets the shown button's enabled state and title from the class and path. The
  // stored record keeps its caption.
  Bar().ChangeButtonStateManually(kMain, QStringLiteral("frame1.btnB"), true, QStringLiteral("Bee"));
  EXPECT_TRUE(Host().ShownButton(Id(1))->Enabled);
  EXPECT_EQ(Host().ShownButton(Id(1))->Title, QStringLiteral("Bee"));
  EXPECT_EQ(Bar().FindButtonByID(1).Caption, QStringLiteral("B")) << "the record keeps its caption";
}

TEST_F(TouchBar, AddingClearingAndANewKeyWindowDropTheBar) {
  MakeMainWindow();
  ASSERT_TRUE(Add(kMain, "btnA"));
  Host().Show();
  ASSERT_NE(Host().TouchBar(), nullptr);
  ASSERT_TRUE(Add(kMain, "frame1.btnB"));
  // A successful registration drops the built bar, while the rejected one below leaves it in
  // place.
  EXPECT_EQ(Host().TouchBar(), nullptr);
  Host().Show();
  EXPECT_FALSE(Add(kMain, "btnA"));
  EXPECT_NE(Host().TouchBar(), nullptr) << "a rejected registration changes nothing";
  Bar().ClearButtonsForForm(kMain);
  // Clearing a class that has buttons drops the bar; a second clear of the now empty class changes
  // nothing.
  EXPECT_EQ(Host().TouchBar(), nullptr);
  Host().Show();
  Bar().ClearButtonsForForm(kMain);
  EXPECT_NE(Host().TouchBar(), nullptr) << "a class without buttons has nothing to clear";
}

TEST_F(TouchBar, ComponentPathsNameCompositeWidgetsOnly) {
  MakeMainWindow();
  // GetComponentPath gives an empty text for null. Otherwise it joins the names of composite
  // ancestors and the widget with dots.
  EXPECT_EQ(TVelkTouchBar::GetComponentPath(nullptr), QString());
  EXPECT_EQ(TVelkTouchBar::GetComponentPath(btnA), QStringLiteral("btnA"));
  EXPECT_EQ(TVelkTouchBar::GetComponentPath(btnB), QStringLiteral("frame1.btnB"));
  EXPECT_EQ(TVelkTouchBar::FindComponentByPath(main.get(), QStringLiteral("frame1.btnB")), btnB);
  // FindComponentByPath also finds btnB by its bare name. A blank text, an empty segment or a null
  // root gives null.
  EXPECT_EQ(TVelkTouchBar::FindComponentByPath(main.get(), QStringLiteral("btnB")), btnB);
  EXPECT_EQ(TVelkTouchBar::FindComponentByPath(main.get(), QStringLiteral("   ")), nullptr);
  EXPECT_EQ(TVelkTouchBar::FindComponentByPath(main.get(), QStringLiteral("frame1..btnB")), nullptr);
  EXPECT_EQ(TVelkTouchBar::FindComponentByPath(nullptr, QStringLiteral("btnA")), nullptr);
}

TEST_F(TouchBar, IdentifiersThatNameNoButtonGiveNoItem) {
  ASSERT_TRUE(Add(kMain, "btnA"));
  // The delegate makes an item only for an identifier that starts with the prefix and ends in the
  // decimal ID of a registered button. Id(5) names no button, a leading "x" moves the prefix, and
  // "1x" is not a number.
  TNSTouchBarDelegate delegate;
  TTouchBar bar;
  EXPECT_NE(delegate.MakeItemForIdentifier(bar, Id(0)), nullptr);
  EXPECT_EQ(delegate.MakeItemForIdentifier(bar, Id(5)), nullptr);
  EXPECT_EQ(delegate.MakeItemForIdentifier(bar, QStringLiteral("x") + Id(0)), nullptr) << "prefix only at the start";
  EXPECT_EQ(delegate.MakeItemForIdentifier(bar, Bar().IDPrefix() + QStringLiteral("1x")), nullptr);
}

TEST_F(TouchBar, PicturesOfRejectedAndClearedButtonsAreReleased) {
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  // LiveCount tracks pictures still alive. Only accepted registrations keep one: the rejected
  // duplicate adds none. Freeing the controller brings the count back to its starting value.
  const int before = TNSImage::LiveCount();
  ASSERT_TRUE(Add(kMain, "btnA", "A", 0, false, picture));
  EXPECT_EQ(TNSImage::LiveCount(), before + 1);
  EXPECT_FALSE(Add(kMain, "btnA", "A", 0, false, picture));
  EXPECT_EQ(TNSImage::LiveCount(), before + 1);
  ASSERT_TRUE(Add(kDialog, "btnA", "A", 0, false, picture));
  FreeTouchBar();  // the controller's end releases the rest
  EXPECT_EQ(TNSImage::LiveCount(), before);
}

TEST_F(TouchBar, WithoutATouchBarEveryOperationIsWithoutEffect) {
  // Availability is switched off before the controller is freed, so the new controller is created
  // without a touch bar. Adding is then rejected and leaves the counter at 0. Clearing and manual
  // changes do nothing, and no bar exists.
  Host().SetAvailable(false);
  FreeTouchBar();
  EXPECT_FALSE(Bar().Supported());
  EXPECT_FALSE(Add(kMain, "btnA"));
  EXPECT_EQ(Bar().IDCounter(), 0);
  Bar().ClearButtonsForForm(kMain);
  Bar().ChangeButtonStateManually(kMain, QStringLiteral("btnA"), false, QStringLiteral("x"));
  EXPECT_EQ(Bar().Bar(), nullptr);
}

}  // namespace

