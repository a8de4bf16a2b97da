// The busy indicator service: registered under its identity, one spinner centred on the active
// window, replaced by a second start, removed by a stop that may come any number of times.
#include "platform/platform_services.h"
#include "support/wait_until.h"
#include "ui/desktop/please_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>

#include <memory>

namespace {

struct FrameCase {
  const char* name;
  QSizeF view;
  QRectF frame;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class SpinnerFrame : public ::testing::TestWithParam<FrameCase> {};

// PleaseWaitFrame centres a 30 by 30 square: x = (width - 30) / 2 and y = (height - 30) / 2. For
// 400 by 300 that gives (185, 135), and for 401 by 31 it gives (185.5, 0.5). A 10 by 20 view gives
// (-10, -5), so the frame is not clamped into a view smaller than the spinner.
TEST_P(SpinnerFrame, IsAThirtyPointSquareAroundTheMiddle) { EXPECT_EQ(PleaseWaitFrame(GetParam().view), GetParam().frame); }

// The name generator turns each case's name field into the test name, so every name must be unique
// and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Views, SpinnerFrame,
                         ::testing::Values(FrameCase{"FourHundredByThreeHundred", {400, 300}, {185, 135, 30, 30}},
                                           FrameCase{"OddSize", {401, 31}, {185.5, 0.5, 30, 30}},
                                           FrameCase{"SmallerThanTheSpinner", {10, 20}, {-10, -5, 30, 30}}),
                         [](const ::testing::TestParamInfo<FrameCase>& p) { return std::string(p.param.name); });

// findChildren searches all descendants recursively, so this counts spinners at any depth under
// the window.
QList<TBusySpinner*> Spinners(QWidget& w) { return w.findChildren<TBusySpinner*>(); }

class PleaseWait : public ::testing::Test {
 protected:
  // The service places its spinner on the active window, so each test first waits until this
  // window is active. Activation goes through the window system and need not be immediate, hence
  // WaitUntil.
  void SetUp() override {
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &window; }));
    service = TPlatformServices::Current().GetPlatformService<IPleaseWaitService>();
    ASSERT_NE(service, nullptr) << "registered at start-up";
  }
  // This stops any wait still running so no spinner outlives a test. It relies on StopWait doing
  // nothing when nothing is shown, which the second test checks.
  void TearDown() override { service->StopWait(); }
  QMainWindow window;
  std::shared_ptr<IPleaseWaitService> service;
};

// How a module that knows only the published identity asks for the service.
struct ByIdentity {
  // A lookup through this struct must give the same object as a lookup through IPleaseWaitService,
  // so the registry matches services by this IID string rather than by C++ type.
  static constexpr const char* IID = "{86D7671B-A5A0-4ADB-A4F9-E609A8246DC1}";
};

TEST_F(PleaseWait, IsFoundByItsIdentityWhileARegistrationHoldsIt) {
  // The two lookups yield different pointer types, so both are compared as void*.
  EXPECT_EQ(TPlatformServices::Current().GetPlatformService<ByIdentity>().get(), static_cast<void*>(service.get()));
  // The start-up's registration steps aside for one of the test's own, which the registration's
  // end removes again.
  TPlatformServices::Current().RemovePlatformService<IPleaseWaitService>();
  {
    // Constructing the registration adds a new service object, and leaving the scope removes it
    // again.
    TPleaseWaitRegistration own;
    const auto registered = TPlatformServices::Current().GetPlatformService<ByIdentity>();
    EXPECT_NE(registered, nullptr);
    EXPECT_NE(registered.get(), static_cast<void*>(service.get()));
  }
  // Once the scope ends nothing is registered, so the start-up service must be added back. Without
  // that, every later SetUp would fail its ASSERT_NE.
  EXPECT_FALSE(TPlatformServices::Current().SupportsPlatformService<ByIdentity>());
  TPlatformServices::Current().AddPlatformService<IPleaseWaitService>(service);
}

TEST_F(PleaseWait, OneSpinningIndicatorInTheMiddleUntilStopped) {
  service->StopWait();  // nothing shown: nothing happens
  EXPECT_TRUE(Spinners(window).isEmpty());
  service->StartWait();
  // A second StartWait replaces the first spinner rather than adding one, so exactly one is
  // expected.
  service->StartWait();
  ASSERT_TRUE(WaitUntil([&] { return Spinners(window).size() == 1; }));
  TBusySpinner* spinner = Spinners(window).first();
  // The 400 by 300 window gives the same (185, 135) origin that PleaseWaitFrame computes for that
  // view.
  EXPECT_EQ(spinner->geometry(), QRect(185, 135, 30, 30));
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_TRUE(spinner->IsAnimating());
  service->StopWait();
  // StopWait removes the spinner at once: this is checked without waiting. Repeating it afterwards
  // is harmless.
  EXPECT_TRUE(Spinners(window).isEmpty());
  service->StopWait();
  EXPECT_TRUE(Spinners(window).isEmpty());
}

TEST_F(PleaseWait, AnIndicatorTheWindowDeletedIsNotTouchedAgain) {
  // The window is created with new because the test deletes it itself. At 200 by 100 the spinner
  // lands at (85, 35).
  auto* other = new QMainWindow;
  other->resize(200, 100);
  other->show();
  other->activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == other; }));
  service->StartWait();
  ASSERT_EQ(Spinners(*other).size(), 1);
  EXPECT_EQ(Spinners(*other).first()->geometry(), QRect(85, 35, 30, 30));
  // The spinner is a child of the deleted window and goes with it. The StopWait that follows must
  // not touch it, and a later start on the other window must still show exactly one spinner.
  delete other;  // takes its spinner with it
  service->StopWait();
  window.activateWindow();
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &window; }));
  service->StartWait();
  EXPECT_EQ(Spinners(window).size(), 1);
}

TEST_F(PleaseWait, NoActiveWindowShowsNothing) {
  window.hide();
  // With the window hidden and no active window, a start has nowhere to show. Only this window's
  // children are checked afterwards.
  QApplication::setActiveWindow(nullptr);
  ASSERT_TRUE(WaitUntil([] { return QApplication::activeWindow() == nullptr; }));
  service->StartWait();
  service->StopWait();
  EXPECT_TRUE(Spinners(window).isEmpty());
}

}  // namespace

