// The application delegate: questions passed on to the delegate before it, files opened through
// the handler, hiding with the alert count given back later from the event loop, and one
// installation per process. The application's own signals reach it through TApplicationEvents.
#include "support/wait_until.h"
#include "ui/desktop/app_delegate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMenu>
#include <QMainWindow>
#include <QTemporaryFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// Records what reaches it and answers with fixed values.
class RecordingDelegate : public INSApplicationDelegate {
 public:
  long applicationShouldTerminate(QObject*) override { calls.push_back("shouldTerminate"); return reply; }
  void applicationWillTerminate() override { calls.push_back("willTerminate"); }
  void applicationDidFinishLaunching() override { calls.push_back("didFinishLaunching"); }
  void applicationDidHide() override { calls.push_back("didHide"); }
  void applicationDidUnhide() override { calls.push_back("didUnhide"); }
  QMenu* applicationDockMenu() override { calls.push_back("dockMenu"); return &menu; }
  bool applicationOpenFile(const QString&) override { calls.push_back("openFile"); return false; }
  std::vector<std::string> calls;
  long reply = 2;
  QMenu menu;
};

class FakeHost : public IApplicationHost {
 public:
  void Hide() override { ++hides; countSeenWhileHiding = count; }
  void Unhide() override { ++unhides; }
  int AlertCount() const override { return count; }
  void IncAlertCount() override { ++count; }
  void DecAlertCount() override { --count; }
  int hides = 0, unhides = 0, count = 0, countSeenWhileHiding = -1;
};

TEST(AppDelegate, PassesQuestionsOnAndKeepsTheirAnswers) {
  RecordingDelegate previous;
  FakeHost host;
  TNSApplicationDelegate2 d({}, &previous, host);
  EXPECT_EQ(d.applicationShouldTerminate(nullptr), 2);
  d.applicationWillTerminate();
  d.applicationDidFinishLaunching();
  EXPECT_EQ(d.applicationDockMenu(), &previous.menu);
  EXPECT_EQ(previous.calls,
            (std::vector<std::string>{"shouldTerminate", "willTerminate", "didFinishLaunching", "dockMenu"}));
}

TEST(AppDelegate, OpensFilesOnlyThroughAHandler) {
  RecordingDelegate previous;
  FakeHost host;
  QStringList opened;
  TNSApplicationDelegate2 with([&](const QString& p) { opened.append(p); }, &previous, host);
  EXPECT_TRUE(with.applicationOpenFile(QStringLiteral("/tmp/a b.txt")));
  EXPECT_EQ(opened, QStringList{QStringLiteral("/tmp/a b.txt")});
  TNSApplicationDelegate2 without({}, &previous, host);
  EXPECT_FALSE(without.applicationOpenFile(QStringLiteral("/tmp/x")));
  EXPECT_TRUE(previous.calls.empty()) << "opening is not passed on";
}

TEST(AppDelegate, HidingRaisesTheAlertCountUntilTheEventLoopGivesItBack) {
  RecordingDelegate previous;
  FakeHost host;
  TNSApplicationDelegate2 d({}, &previous, host);
  QElapsedTimer clock;
  clock.start();
  d.applicationDidHide();
  EXPECT_EQ(host.hides, 1);
  EXPECT_EQ(host.countSeenWhileHiding, 1);
  EXPECT_EQ(host.count, 1) << "still raised when the call returns";
  ASSERT_TRUE(WaitUntil([&] { return host.count == 0; }));
  EXPECT_GE(clock.nsecsElapsed(), 500000) << "given back at least 0.5 ms later";
  d.applicationDidUnhide();
  EXPECT_EQ(host.unhides, 1);
  EXPECT_TRUE(previous.calls.empty()) << "hiding and unhiding are not passed on";
}

void FeedTheDelegateAndInstallTwice() {
  QTemporaryFile document;
  ASSERT_TRUE(document.open());
  RecordingDelegate previous;
  TApplicationEvents& events = TApplicationEvents::Instance();
  events.SetDelegate(&previous);
  QStringList opened;
  InstallApplicationDelegate([&](const QString& p) { opened.append(p); });
  ASSERT_NE(InstalledAppDelegate(), nullptr);
  EXPECT_EQ(events.Delegate(), InstalledAppDelegate());
  EXPECT_THROW(InstallApplicationDelegate({}), std::logic_error);
  EXPECT_EQ(events.Delegate(), InstalledAppDelegate()) << "the first stays";

  const QStringList files = CommandLineFiles({QStringLiteral("prog"), QStringLiteral("debug"), document.fileName()});
  EXPECT_EQ(files, QStringList{document.fileName()});
  events.Attach(files);
  ASSERT_TRUE(WaitUntil([&] { return !previous.calls.empty(); }));
  EXPECT_EQ(opened, files);
  EXPECT_EQ(previous.calls, std::vector<std::string>{"didFinishLaunching"});

  // A refused quit keeps the application running.
  previous.calls.clear();
  previous.reply = 0;
  QMainWindow window;
  window.show();
  QTimer::singleShot(0, [] {
    QCoreApplication::quit();     // asks the delegate at once (quit works only inside exec)
    QCoreApplication::exit(0);    // ends this exec either way
  });
  QCoreApplication::exec();
  // The refused quit closed no window; the end of exec then says the application terminates.
  EXPECT_EQ(previous.calls, (std::vector<std::string>{"shouldTerminate", "willTerminate"}));
  EXPECT_TRUE(window.isVisible());
  previous.reply = 1;  // the test's own end quits normally
  events.SetDelegate(nullptr);
}

// The delegate is installed once per process: the test runs in a process of its own, where the
// first install is its own however often the tests repeat.
TEST(AppDelegate, ApplicationFeedsTheDelegateAndASecondInstallFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FeedTheDelegateAndInstallTwice();
        std::fflush(stdout);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "the test failed in its own process (its messages are above)";
}

}  // namespace

