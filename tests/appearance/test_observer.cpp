// The appearance observer and the style resources: what a change of the desktop sends and loads,
// what a change that changes nothing does not, and styles that fail to load.
#include "appearance/fake_portal.h"
#include "platform/qstring_print.h"
#include "support/wait_until.h"
#include "ui/appearance/toolkit_bridge.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

// Receives the portal's SettingChanged itself: once it has one, the observer's copy of the same
// signal has been delivered too.
struct SignalProbe : QObject {
  Q_OBJECT
 public:
  SignalProbe() {
    AppearancePortal().ConnectSettingChanged(this, SLOT(SettingChanged(QString, QString, QDBusVariant)));
    clock.start();
  }
  int count = 0;
  std::vector<qint64> receivedMs;  // when each signal came, on `clock`
  QElapsedTimer clock;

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
 public Q_SLOTS:
  void SettingChanged(const QString&, const QString&, const QDBusVariant&) {
    ++count;
    receivedMs.push_back(clock.elapsed());
  }
};

// The start-up of a program: state, style, observer, with the portal's first values.
class ObserverTest : public AppearanceTest {
 protected:
  void Start(const QStringList& commands) {
    StartPortal(commands);
    // Listeners connect once the portal owns its name, as a program that starts on a desktop.
    probe = std::make_unique<SignalProbe>();
    TUIHelper::InitAppearanceState();
    ApplyAccentStyle();
    StartAppearanceObserver();
    recorder.Loads.clear();  // the start-up load; the tests look at what changes bring
  }
  // A portal command whose signal the test waits for (delivered to the observer as well), and
  // the check that the observer makes of it.
  void Change(const QString& command) {
    const int before = probe->count;
    ASSERT_TRUE(portal.Command(command)) << command.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return probe->count > before && !CheckPending(); }));
  }
  static bool CheckPending() { return AppearanceObserver() && AppearanceObserver()->CheckPending(); }

  AppearanceRecorder recorder;
  std::unique_ptr<SignalProbe> probe;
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

TEST_F(ObserverTest, AStoppedObserverFollowsNothing) {
  Start({QStringLiteral("store color-scheme u:2")});
  StopAppearanceObserver();
  EXPECT_EQ(AppearanceObserver(), nullptr);
  Change(QStringLiteral("set color-scheme u:1"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(recorder.Messages.empty());
  EXPECT_FALSE(TUIHelper::IsDarkMode);
}

// A burst of change signals: a portal that answers no call (a read would wait out its time-out
// on the GUI thread for every signal) and one that floods. Each burst ends on a value other than
// the start's, after values that differ from it too.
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
  const int before = probe->count;
  ASSERT_TRUE(portal.Command(QLatin1String(c.flood)));
  ASSERT_TRUE(WaitUntil([&] { return probe->count == before + c.signals && !CheckPending(); }, 60000))
      << probe->count - before;
  // A flood that the machine delivers within one burst makes exactly one change; a slower one
  // (a loaded or instrumented build) may make one more each time it reaches the limit.
  const int allowed = probe->ChecksAllowedFrom(size_t(before));
  ASSERT_GE(recorder.Messages.size(), 1u);
  EXPECT_LE(int(recorder.Messages.size()), allowed)
      << "signals over " << probe->receivedMs.back() - probe->receivedMs[size_t(before)] << " ms";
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
    ::testing::Values(BurstCase{"Stalled", {"store color-scheme u:2"}, true, "flood 40 color-scheme u:2 u:1", 40,
                                {false, true}, "st_blue_dk"},
                      BurstCase{"Flood",
                                {"store color-scheme u:2", "store accent-color ddd:0,0.478,1"},
                                false,
                                "flood 3000 accent-color ddd:0.94,0.5,0.12 ddd:0.384,0.729,0.275",
                                3000,
                                {true, false},
                                "st_green"}),
    [](const auto& row) { return std::string(row.param.name); });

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
