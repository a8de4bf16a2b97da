// The appearance observer and the style resources: what a change of the desktop sends and loads,
// what a change that changes nothing does not, and styles that fail to load.
#include "appearance/fake_portal.h"
#include "platform/qstring_print.h"
#include "support/wait_until.h"
#include "ui/appearance/toolkit_bridge.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPalette>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The change signals that reach the observer itself. Each comes from the bus thread as a queued
// call on the observer, so each such call handed to it is one signal taken: its slot has run
// once the event has been handled.
struct SignalLog : QObject {
  explicit SignalLog(TStyleObserver* observer) {
    clock.start();
    observer->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) receivedMs.push_back(clock.elapsed());
    return false;
  }
  int Count() const { return int(receivedMs.size()); }

  // How many checks the observer's burst rule allows for the signals from `from` on: a burst
  // ends when it falls quiet or reaches its limit, so one check for the first burst, one for
  // each quiet gap, and one for each time the limit fits into the whole span. Timers may fire a
  // little early, so gaps and limits are taken slightly shorter than the rule's.
  int ChecksAllowedFrom(size_t from) const {
    if (from >= receivedMs.size()) return 0;
    constexpr qint64 kQuietMs = TStyleObserver::kBurstQuietMs * 9 / 10;
    constexpr qint64 kLimitMs = TStyleObserver::kBurstLimitMs * 9 / 10;
    int allowed = 1 + int((receivedMs.back() - receivedMs[from]) / kLimitMs);
    for (size_t i = from + 1; i < receivedMs.size(); ++i) allowed += receivedMs[i] - receivedMs[i - 1] >= kQuietMs;
    return allowed;
  }

  std::vector<qint64> receivedMs;  // when each signal came, on `clock`
  QElapsedTimer clock;
};

bool CheckPending() { return AppearanceObserver() && AppearanceObserver()->CheckPending(); }

// The start-up of a program: state, style, observer, with the portal's first values.
class ObserverTest : public AppearanceTest {
 protected:
  void Start(const QStringList& commands) {
    StartPortal(commands);
    TUIHelper::InitAppearanceState();
    ApplyAccentStyle();
    StartAppearanceObserver();
    taken = std::make_unique<SignalLog>(AppearanceObserver());
    recorder.Loads.clear();  // the start-up load; the tests look at what changes bring
  }
  // A portal command that sends one signal, and the check that the observer makes of it.
  void Change(const QString& command) {
    const int before = taken->Count();
    ASSERT_TRUE(portal.Command(command)) << command.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return taken->Count() > before && !CheckPending(); }));
  }

  AppearanceRecorder recorder;
  std::unique_ptr<SignalLog> taken;
};

TEST_F(ObserverTest, StartUpLoadsTheStyleOfTheDesktop) {
  Start({QStringLiteral("store color-scheme u:1"), QStringLiteral("store accent-color ddd:0.384,0.729,0.275")});
  EXPECT_EQ(TStyleManager::Instance().StyleName(), QStringLiteral("st_green_dk"));
  EXPECT_EQ(NSColorToAlphaColor(QApplication::palette().color(QPalette::Highlight)), 0xFF62BA46u);
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
  EXPECT_TRUE(recorder.Messages.empty());  // start-up sends no message
}

TEST_F(ObserverTest, LightToDarkSendsOneMessageThenLoadsTheDarkStyle) {
  Start({QStringLiteral("store color-scheme u:2")});
  ASSERT_EQ(TStyleManager::Instance().StyleName(), QStringLiteral("st_blue"));
  Change(QStringLiteral("set color-scheme u:1"));
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_FALSE(recorder.Messages[0].Flags.AccentChanged);
  EXPECT_TRUE(recorder.Messages[0].Flags.LightDarkChanged);
  // Listeners see the new state while the previous style is still in force.
  EXPECT_TRUE(recorder.Messages[0].DarkAtDelivery);
  EXPECT_EQ(recorder.Messages[0].StyleAtDelivery, QStringLiteral("st_blue"));
  EXPECT_EQ(recorder.Loads, std::vector<QString>{QStringLiteral("st_blue_dk")});
  Change(QStringLiteral("set color-scheme u:2"));
  ASSERT_EQ(recorder.Messages.size(), 2u);
  EXPECT_FALSE(TUIHelper::IsDarkMode);
  EXPECT_EQ(recorder.Loads.back(), QStringLiteral("st_blue"));
}

TEST_F(ObserverTest, ColoursThatListenersSetSurviveTheStyleLoad) {
  Start({QStringLiteral("store color-scheme u:2")});
  QWidget form;
  QLabel link(QStringLiteral("link"), &form);
  form.show();
  // A form's listener recolours its own widgets; the style is loaded after it has run.
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::styleChanged, &link, [&link] {
    QPalette palette = link.palette();
    palette.setColor(QPalette::WindowText, QColor(0x4A, 0xAD, 0xFF));
    link.setPalette(palette);
  });
  Change(QStringLiteral("set color-scheme u:1"));
  ASSERT_EQ(recorder.Loads, std::vector<QString>{QStringLiteral("st_blue_dk")});
  // The label takes the loaded palette from an event of its own, after the signal: wait for it.
  EXPECT_TRUE(WaitUntil([&] {
    return link.palette().color(QPalette::Window) == QApplication::palette().color(QPalette::Window);
  })) << "the label never took the loaded style's palette";
  EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0x4A, 0xAD, 0xFF));
  EXPECT_EQ(link.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
  EXPECT_LT(link.palette().color(QPalette::Window).lightness(), 128);
}

TEST_F(ObserverTest, BlueToGreenInTheLightAppearance) {
  Start({QStringLiteral("store color-scheme u:2"), QStringLiteral("store accent-color ddd:0,0.478,1")});
  ASSERT_EQ(TUIHelper::AccentColorIndex, TAccentColor::acBlueDefault);
  Change(QStringLiteral("set accent-color ddd:0.384,0.729,0.275"));
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_TRUE(recorder.Messages[0].Flags.AccentChanged);
  EXPECT_FALSE(recorder.Messages[0].Flags.LightDarkChanged);
  EXPECT_EQ(TUIHelper::AccentColor, 0xFF62BA46u);
  EXPECT_EQ(TUIHelper::AccentColorIndex, TAccentColor::acGreen);
  EXPECT_EQ(recorder.Loads, std::vector<QString>{QStringLiteral("st_green")});
}

TEST_F(ObserverTest, AChangeThatChangesNothingSendsNothingAndLoadsNothing) {
  Start({QStringLiteral("store color-scheme u:1"), QStringLiteral("store accent-color ddd:0.94,0.5,0.12")});
  Change(QStringLiteral("emit color-scheme"));
  Change(QStringLiteral("emit accent-color"));
  Change(QStringLiteral("set color-scheme u:1"));
  // A value that reads as unset where unset already stood is no change either.
  Change(QStringLiteral("set accent-color ddd:0.94,0.5,0.12"));
  EXPECT_TRUE(recorder.Messages.empty());
  EXPECT_TRUE(recorder.Loads.empty());
  // An accent colour that is no reference colour loads the style of the nearest.
  Change(QStringLiteral("set accent-color ddd:0.58,0.24,0.6"));
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_EQ(recorder.Loads, std::vector<QString>{QStringLiteral("st_purple_dk")});
}

TEST_F(ObserverTest, BadValuesFromTheBusCountAsUnset) {
  Start({QStringLiteral("store color-scheme u:1"), QStringLiteral("store accent-color ddd:0.384,0.729,0.275")});
  Change(QStringLiteral("set accent-color ddd:nan,0.729,0.275"));
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_TRUE(recorder.Messages[0].Flags.AccentChanged);
  EXPECT_EQ(TUIHelper::AccentColor, 0xFF007AFFu);  // as without an accent colour
  EXPECT_EQ(recorder.Loads.back(), QStringLiteral("st_blue_dk"));
  Change(QStringLiteral("set color-scheme s:light"));  // wrong type: the palette decides (light)
  ASSERT_EQ(recorder.Messages.size(), 2u);
  EXPECT_TRUE(recorder.Messages[1].Flags.LightDarkChanged);
  EXPECT_EQ(recorder.Loads.back(), QStringLiteral("st_blue"));
}

TEST_F(ObserverTest, OtherNamespacesAndKeysAreIgnored) {
  Start({QStringLiteral("store color-scheme u:2")});
  ASSERT_TRUE(portal.Command(QStringLiteral("store color-scheme u:1")));  // changed, no signal yet
  Change(QStringLiteral("set contrast u:1"));
  EXPECT_TRUE(recorder.Messages.empty());
  Change(QStringLiteral("emit color-scheme"));
  EXPECT_EQ(recorder.Messages.size(), 1u);
}

// Where the portal states no preference, or there is none, the desktop's palette decides; a
// theme change reads it again. The offscreen platform's palette is light: the desktop that
// starts dark is one whose palette was set before the programs set their own.
struct ThemeCase {
  const char* name;
  const char* colorScheme;  // null: no portal on the bus
};
void PrintTo(const ThemeCase& c, std::ostream* os) { *os << c.name; }

class ThemeChangeTest : public ObserverTest, public ::testing::WithParamInterface<ThemeCase> {};

int Lightness(QWidget& widget) { return widget.grab().toImage().pixelColor(5, 5).lightness(); }

TEST_P(ThemeChangeTest, ABurstOfThemeChangesReadsTheDesktopPaletteAgainOnce) {
  QApplication::setPalette(QPalette(QColor(0x30, 0x30, 0x30)));
  if (GetParam().colorScheme) {
    Start({QStringLiteral("store color-scheme %1").arg(QLatin1String(GetParam().colorScheme))});
  } else {
    TUIHelper::InitAppearanceState();
    ApplyAccentStyle();
    StartAppearanceObserver();
    recorder.Loads.clear();
  }
  ASSERT_TRUE(TUIHelper::IsDarkMode);
  ASSERT_EQ(TStyleManager::Instance().StyleName(), QStringLiteral("st_blue_dk"));
  const int reads = GetParam().colorScheme ? portal.ReadCalls() : 0;
  QWidget a, b;
  a.resize(40, 30);
  ASSERT_LT(Lightness(a), 90);

  QEvent themeA(QEvent::ThemeChange), themeB(QEvent::ThemeChange);
  QApplication::sendEvent(&a, &themeA);
  QApplication::sendEvent(&b, &themeB);
  ASSERT_TRUE(WaitUntil([&] { return !recorder.Messages.empty() && !CheckPending(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_TRUE(recorder.Messages[0].Flags.LightDarkChanged);
  EXPECT_FALSE(recorder.Messages[0].Flags.AccentChanged);
  EXPECT_EQ(recorder.Loads, std::vector<QString>{QStringLiteral("st_blue")});
  EXPECT_GT(Lightness(a), 180);
  if (GetParam().colorScheme) {
    EXPECT_EQ(portal.ReadCalls(), reads) << "a theme change asks the portal nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Desktops, ThemeChangeTest,
                         ::testing::Values(ThemeCase{"NoPortal", nullptr}, ThemeCase{"NoPreference", "u:0"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Counts the portal's signals on the portal's connection.
struct BusListener : QObject {
  Q_OBJECT
 public:
  BusListener() { AppearancePortal().ConnectSettingChanged(this, SLOT(SettingChanged(QString, QString, QDBusVariant))); }
  ~BusListener() override {
    AppearancePortal().DisconnectSettingChanged(this, SLOT(SettingChanged(QString, QString, QDBusVariant)));
  }
  int count = 0;
 public Q_SLOTS:
  void SettingChanged(const QString&, const QString&, const QDBusVariant&) { ++count; }
};

TEST_F(ObserverTest, AStoppedObserverFollowsNothing) {
  Start({QStringLiteral("store color-scheme u:2")});
  StopAppearanceObserver();
  EXPECT_EQ(AppearanceObserver(), nullptr);
  // No observer is left to watch: the wait ends once the signal has reached this connection.
  BusListener listener;
  const auto scheme = AppearancePortal().LastColorScheme();
  ASSERT_TRUE(portal.Command(QStringLiteral("set color-scheme u:1")));
  ASSERT_TRUE(WaitUntil([&] { return listener.count == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorder.Messages.empty());
  EXPECT_FALSE(TUIHelper::IsDarkMode);
  EXPECT_EQ(AppearancePortal().LastColorScheme(), scheme) << "nothing took the signal";
}

// A burst of change signals: a portal that answers no call (a read would wait out its time-out
// on the GUI thread for every signal) and sends a signal every few milliseconds, so that they
// come one by one, and one that floods, so that they come in heaps. Each burst ends on a value
// other than the start's, after values that differ from it too.
struct BurstCase {
  const char* name;
  std::vector<const char*> start;
  bool stalled;
  const char* flood;
  int signals;
  TStyleChangeMessage flags;
  const char* load;
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class SignalBurstTest : public ObserverTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(SignalBurstTest, TakesTheLastValuesAndMakesNoMoreChangesThanTheBurstRuleAllows) {
  const BurstCase& c = GetParam();
  QStringList start;
  for (const char* command : c.start) start << QLatin1String(command);
  Start(start);
  const int reads = portal.ReadCalls();
  ASSERT_GE(reads, 0);
  if (c.stalled) {
    ASSERT_TRUE(portal.Command(QStringLiteral("stall on")));
  }
  const int before = taken->Count();
  ASSERT_TRUE(portal.Command(QLatin1String(c.flood)));
  ASSERT_TRUE(WaitUntil([&] { return taken->Count() == before + c.signals && !CheckPending(); }, 60000))
      << taken->Count() - before;
  // A flood that the machine delivers within one burst makes exactly one change; a slower one
  // (a loaded or instrumented build) may make one more each time it reaches the limit.
  const int allowed = taken->ChecksAllowedFrom(size_t(before));
  ASSERT_GE(recorder.Messages.size(), 1u);
  EXPECT_LE(int(recorder.Messages.size()), allowed)
      << "signals over " << taken->receivedMs.back() - taken->receivedMs[size_t(before)] << " ms";
  for (const auto& m : recorder.Messages) {
    EXPECT_EQ(m.Flags.AccentChanged, c.flags.AccentChanged);
    EXPECT_EQ(m.Flags.LightDarkChanged, c.flags.LightDarkChanged);
  }
  ASSERT_EQ(recorder.Loads.size(), recorder.Messages.size()) << "one load after each message";
  EXPECT_EQ(recorder.Loads.back(), QLatin1String(c.load)) << "the last values win";
  EXPECT_EQ(portal.ReadCalls(), reads) << "calls to the portal after start-up";
}

INSTANTIATE_TEST_SUITE_P(
    Portals, SignalBurstTest,
    ::testing::Values(BurstCase{"Stalled", {"store color-scheme u:2"}, true, "trickle 40 5 color-scheme u:2 u:1", 40,
                                {false, true}, "st_blue_dk"},
                      BurstCase{"Flood",
                                {"store color-scheme u:2", "store accent-color ddd:0,0.478,1"},
                                false,
                                "flood 3000 accent-color ddd:0.94,0.5,0.12 ddd:0.384,0.729,0.275",
                                3000,
                                {true, false},
                                "st_green"}),
    [](const auto& row) { return std::string(row.param.name); });

// A program's start-up while the desktop floods changes, before the program's event loop has run
// once: the observer is handed each signal as it comes and in order, so the last value wins.
// Runs in a process of its own, whose first bus connections are the program's.
[[noreturn]] void StartUpBesideAFlood() {
  const auto fail = [](const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::_Exit(1);
  };
  FakePortal portal;
  QString error;
  if (!portal.Start(&error)) fail("fake portal: " + error.toStdString());
  if (!portal.Command(QStringLiteral("store color-scheme u:2"))) fail("fake portal refused a command");
  TAppearanceStartup startup;  // as main() does
  SignalLog taken(AppearanceObserver());
  constexpr int kSignals = 40;  // light, dark, ..., dark
  if (!portal.Command(QStringLiteral("flood %1 color-scheme u:2 u:1").arg(kSignals))) fail("no flood");
  // Still no event loop: hand on only the calls queued for the observer.
  QDeadlineTimer deadline(10000);
  while (taken.Count() < kSignals && !deadline.hasExpired()) {
    QCoreApplication::sendPostedEvents(AppearanceObserver(), QEvent::MetaCall);
    QThread::usleep(200);
  }
  if (taken.Count() < kSignals)
    fail("the observer took " + std::to_string(taken.Count()) + " of " + std::to_string(kSignals) +
         " signals before the event loop ran: the connection held them back");
  if (AppearancePortal().LastColorScheme() != TColorScheme::Dark) fail("an older value was taken last");
  if (!WaitUntil([] { return !CheckPending(); })) fail("the check never ran");
  if (!TUIHelper::IsDarkMode || TStyleManager::Instance().StyleName() != QLatin1String("st_blue_dk"))
    fail("the start-up ended on " + TStyleManager::Instance().StyleName().toStdString());
  std::_Exit(0);
}

TEST(AppearanceStartUp, SignalsThatComeBeforeTheEventLoopRunsAreTakenInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork of this one
  EXPECT_EXIT(StartUpBesideAFlood(), ::testing::ExitedWithCode(0), "");
}

TEST(StyleResources, AllSixteenLoadWithTheirAccentAndAppearance) {
  for (int i = 0; i < 8; ++i) {
    for (bool dark : {false, true}) {
      const QString name = AccentStyleName(static_cast<TAccentColor>(i), dark);
      ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(name)) << name.toStdString();
      const QPalette palette = QApplication::palette();
      EXPECT_EQ(NSColorToAlphaColor(palette.color(QPalette::Highlight)), kAccentReferenceColors[size_t(i)]);
      EXPECT_EQ(palette.color(QPalette::Window).lightness() < 128, dark) << name.toStdString();
      EXPECT_EQ(palette.color(QPalette::Text).lightness() > 128, dark) << name.toStdString();
      EXPECT_EQ(TStyleManager::Instance().StyleName(), name);
      EXPECT_FALSE(qApp->styleSheet().isEmpty());
    }
  }
  EXPECT_EQ(AccentStyleName(TAccentColor::acGraphite, true), QStringLiteral("st_graphite_dk"));
  EXPECT_TRUE(AccentStyleName(static_cast<TAccentColor>(8), false).isEmpty());
}

struct BrokenStyle {
  const char* name;
  const char* text;
};
void PrintTo(const BrokenStyle& c, std::ostream* os) { *os << c.name; }

class FailedStyleLoadTest : public ::testing::TestWithParam<BrokenStyle> {};

TEST_P(FailedStyleLoadTest, KeepsTheCurrentStyle) {
  ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(QStringLiteral("st_red_dk")));
  const QPalette before = QApplication::palette();
  const QString sheet = qApp->styleSheet();
  EXPECT_FALSE(TStyleManager::Instance().ApplyStyleText(QStringLiteral("broken"), GetParam().text));
  EXPECT_EQ(QApplication::palette(), before);
  EXPECT_EQ(qApp->styleSheet(), sheet);
  EXPECT_EQ(TStyleManager::Instance().StyleName(), QStringLiteral("st_red_dk"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FailedStyleLoadTest,
    ::testing::Values(
        BrokenStyle{"NotJson", "{ palette"}, BrokenStyle{"Empty", ""}, BrokenStyle{"NoPalette", "{}"},
        BrokenStyle{"MissingRole",
                    R"({"palette": {"Window": "#000", "WindowText": "#fff", "Base": "#000", "Text": "#fff",
                        "Button": "#000", "ButtonText": "#fff", "Highlight": "#f00"}})"},
        BrokenStyle{"UnknownRole",
                    R"({"palette": {"Window": "#000", "WindowText": "#fff", "Base": "#000", "Text": "#fff",
                        "Button": "#000", "ButtonText": "#fff", "Highlight": "#f00", "HighlightedText": "#fff",
                        "Sparkle": "#fff"}})"},
        BrokenStyle{"BadColour",
                    R"({"palette": {"Window": "#000", "WindowText": "#fff", "Base": "#000", "Text": "#fff",
                        "Button": "#000", "ButtonText": "#fff", "Highlight": "not a colour",
                        "HighlightedText": "#fff"}})"},
        BrokenStyle{"ColourAsNumber",
                    R"({"palette": {"Window": "#000", "WindowText": "#fff", "Base": "#000", "Text": "#fff",
                        "Button": "#000", "ButtonText": "#fff", "Highlight": 255, "HighlightedText": "#fff"}})"},
        BrokenStyle{"BadDisabledGroup",
                    R"({"palette": {"Window": "#000", "WindowText": "#fff", "Base": "#000", "Text": "#fff",
                        "Button": "#000", "ButtonText": "#fff", "Highlight": "#f00", "HighlightedText": "#fff"},
                        "disabled": {"Text": "#ggg"}})"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(StyleResources, MissingResourceAndUnknownIndexKeepTheCurrentStyle) {
  ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(QStringLiteral("st_yellow")));
  const QPalette before = QApplication::palette();
  EXPECT_FALSE(TStyleManager::TrySetStyleFromResource(QStringLiteral("st_teal")));
  EXPECT_FALSE(TStyleManager::TrySetStyleFromResource(QString()));
  const TAccentColor saved = TUIHelper::AccentColorIndex;
  TUIHelper::AccentColorIndex = static_cast<TAccentColor>(9);
  ApplyAccentStyle();
  TUIHelper::AccentColorIndex = saved;
  EXPECT_EQ(QApplication::palette(), before);
  EXPECT_EQ(TStyleManager::Instance().StyleName(), QStringLiteral("st_yellow"));
}

}  // namespace

#include "test_observer.moc"
