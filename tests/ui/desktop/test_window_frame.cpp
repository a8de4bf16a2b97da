// Window frames kept in the settings file: the stored text, how a stored frame is fitted to the
// screens, restoring at creation and storing at close.
#include "platform/user_ini_file.h"
#include "support/wait_until.h"
#include "ui/desktop/window_frame.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// An empty optional means the text must be rejected.
struct ParseCase {
  const char* name;
  const char* text;
  std::optional<QRect> frame;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class FrameText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FrameText, OnlyFourNumbersWithAPositiveSizeAreAFrame) {
  // Only four whole numbers separated by spaces, with width and height above zero, make a frame.
  // Three or five numbers, letters, a zero width and fractions are all rejected. 100000 is
  // accepted, but 99999999 is too large. A valid frame followed by a long run of spaces is
  // rejected rather than trimmed.
  EXPECT_EQ(TWindowFrameMemory::ParseFrame(QString::fromLatin1(GetParam().text)), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(Texts, FrameText,
                         ::testing::Values(ParseCase{"Plain", "10 20 300 200", QRect(10, 20, 300, 200)},
                                           ParseCase{"NegativePlace", "-5 -7 300 200", QRect(-5, -7, 300, 200)},
                                           ParseCase{"Empty", "", std::nullopt},
                                           ParseCase{"ThreeNumbers", "10 20 300", std::nullopt},
                                           ParseCase{"FiveNumbers", "1 2 3 4 5", std::nullopt},
                                           ParseCase{"NotNumbers", "x y w h", std::nullopt},
                                           ParseCase{"ZeroWidth", "10 20 0 200", std::nullopt},
                                           ParseCase{"Huge", "10 20 300 99999999", std::nullopt},
                                           ParseCase{"Fractions", "10.5 20 300 200", std::nullopt},
                                           ParseCase{"LongestWritten", "-100000 -100000 100000 100000",
                                                     QRect(-100000, -100000, 100000, 100000)},
                                           ParseCase{"FrameThenLongTail",
                                                     "10 20 300 200                                   "
                                                     "                                                ",
                                                     std::nullopt}),
                         [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

TEST(FrameTextSize, AHugeValueIsNotSplitUp) {
  // Five million numbers: split up, they would take hundreds of megabytes.
  const QString huge = QStringLiteral("1 ").repeated(5'000'000);
  EXPECT_EQ(TWindowFrameMemory::ParseFrame(huge), std::nullopt);
}

// Fitting a stored frame to the screens' available areas.
const QSize kNoMin(0, 0);
// Qt's largest widget size serves as "no maximum".
const QSize kNoMax(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
const QRect kScreen(0, 0, 800, 600);

struct FitCase {
  const char* name;
  QRect stored;
  QSize minSize;
  QSize maxSize;
  QList<QRect> screens;
  std::optional<QRect> frame;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitFrame : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitFrame, LiesWhollyOnAScreenAtTheSizeTheWindowGets) {
  const FitCase& c = GetParam();
  // FitFrame first brings the stored size within the limits. It then picks the screen that
  // overlaps most with the frame at that size, shrinks the frame to that screen's available area
  // and moves it onto it; it gives nullopt if the frame overlaps no screen or the minimum cannot
  // fit.
  EXPECT_EQ(TWindowFrameMemory::FitFrame(c.stored, c.minSize, c.maxSize, c.screens), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FitFrame,
    ::testing::Values(
        FitCase{"OnScreenIsKept", {10, 20, 300, 200}, {100, 100}, kNoMax, {kScreen}, QRect(10, 20, 300, 200)},
        FitCase{"LargerThanTheScreenIsShrunk", {0, 0, 100000, 100000}, kNoMin, kNoMax, {kScreen}, kScreen},
        FitCase{"CoveringTheScreenFromFarAway", {-32768, -32768, 65535, 65535}, kNoMin, kNoMax, {kScreen}, kScreen},
        FitCase{"PartlyOffIsMovedOn", {700, 500, 300, 200}, kNoMin, kNoMax, {kScreen}, QRect(500, 400, 300, 200)},
        FitCase{"BelowTheMinimumGrows", {10, 10, 50, 50}, {100, 80}, kNoMax, {kScreen}, QRect(10, 10, 100, 80)},
        FitCase{"FixedSizeJudgedAtItsOwnSize", {-32768, -32768, 65535, 65535}, {530, 327}, {530, 327}, {kScreen},
                std::nullopt},
        FitCase{"FixedSizeAtTheCornerIsMovedOn", {790, 590, 9999, 9999}, {530, 327}, {530, 327}, {kScreen},
                QRect(270, 273, 530, 327)},
        FitCase{"OffEveryScreen", {5000, 5000, 300, 200}, kNoMin, kNoMax, {kScreen}, std::nullopt},
        FitCase{"MinimumLargerThanTheScreen", {0, 0, 1000, 500}, {900, 100}, kNoMax, {kScreen}, std::nullopt},
        FitCase{"AvailableAreaBelowAPanel", {10, 0, 300, 200}, kNoMin, kNoMax, {QRect(0, 30, 800, 570)},
                QRect(10, 30, 300, 200)},
        FitCase{"TheScreenWithTheLargerShare", {700, 100, 2000, 2000}, kNoMin, kNoMax,
                {kScreen, QRect(800, 0, 1024, 768)}, QRect(800, 0, 1024, 768)},
        FitCase{"NoScreen", {10, 20, 300, 200}, kNoMin, kNoMax, {}, std::nullopt}),
    [](const ::testing::TestParamInfo<FitCase>& p) { return std::string(p.param.name); });

class FrameMemory : public ::testing::Test {
 protected:
  // Each test gets a new temporary directory, which is removed with the fixture. XDG_CONFIG_HOME
  // points there, so settings written by one test do not reach the next.
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  }
  static QString Stored() { return TUserInifile().ReadString(QString(), QStringLiteral("TestWindow"), QStringLiteral("<none>")); }
  static void Store(const QString& text) {
    TUserInifile ini;
    ini.WriteString(QString(), QStringLiteral("TestWindow"), text);
    // UpdateFile writes the value out, so the window code's own TUserInifile reads it back.
    ini.UpdateFile();
  }
  // A shown window with the default frame, then the memory.
  std::unique_ptr<QMainWindow> Open() {
    // The default frame is set and the window shown before the autosave name is given. A usable
    // stored frame then replaces the default; otherwise the default stays.
    auto w = std::make_unique<QMainWindow>();
    w->setGeometry(kDefault);
    w->show();
    SetFrameAutosaveName(*w, QStringLiteral("TestWindow"));
    return w;
  }
  const QRect kDefault{20, 30, 320, 240};
  QTemporaryDir config;
};

TEST_F(FrameMemory, MovedAndResizedWindowReopensWhereItWasLeft) {
  auto w = Open();
  EXPECT_EQ(w->geometry(), kDefault) << "nothing stored yet";
  w->setGeometry(55, 66, 333, 222);
  w->close();
  // Closing stores the frame as four numbers separated by spaces.
  EXPECT_EQ(Stored(), QStringLiteral("55 66 333 222"));
  w.reset();
  w = Open();
  EXPECT_EQ(w->geometry(), QRect(55, 66, 333, 222));
}

struct BadFrameCase {
  const char* name;
  const char* stored;
};
void PrintTo(const BadFrameCase& c, std::ostream* os) { *os << c.name; }

class BadFrames : public FrameMemory, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(BadFrames, AreIgnoredAndTheDefaultServes) {
  // Text that does not parse, a frame off every screen and a negative size all leave the default
  // frame in place.
  Store(QString::fromLatin1(GetParam().stored));
  auto w = Open();
  EXPECT_EQ(w->geometry(), kDefault);
}

INSTANTIATE_TEST_SUITE_P(Stored, BadFrames,
                         ::testing::Values(BadFrameCase{"Corrupt", "garbage 1 2"},
                                           BadFrameCase{"OffEveryScreen", "50000 50000 320 240"},
                                           BadFrameCase{"NegativeSize", "10 10 -320 240"}),
                         [](const ::testing::TestParamInfo<BadFrameCase>& p) { return std::string(p.param.name); });

// Stored frames that do not fit the screen, on a window of the given limits: the window ends up
// wholly on the screen, at a size it can have.
struct UnfitCase {
  const char* name;
  const char* stored;
  QSize minSize;
  QSize maxSize;
};
void PrintTo(const UnfitCase& c, std::ostream* os) { *os << c.name; }

class UnfitFrames : public FrameMemory, public ::testing::WithParamInterface<UnfitCase> {};

TEST_P(UnfitFrames, AreFittedToTheScreen) {
  Store(QString::fromLatin1(GetParam().stored));
  auto w = std::make_unique<QMainWindow>();
  // The size limits are set before the autosave name, so fitting uses them. Only containment in
  // the primary screen's available area and the minimum size are checked, not the exact fitted
  // frame.
  w->setMinimumSize(GetParam().minSize);
  w->setMaximumSize(GetParam().maxSize);
  w->setGeometry(kDefault);
  w->show();
  SetFrameAutosaveName(*w, QStringLiteral("TestWindow"));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y() << " "
                                              << w->width() << "x" << w->height();
  EXPECT_GE(w->width(), GetParam().minSize.width());
  EXPECT_GE(w->height(), GetParam().minSize.height());
}

INSTANTIATE_TEST_SUITE_P(Stored, UnfitFrames,
                         ::testing::Values(UnfitCase{"HugeFromTheOrigin", "0 0 100000 100000", {200, 150}, kNoMax},
                                           UnfitCase{"HugeFromFarAway", "-32768 -32768 65535 65535", {200, 150},
                                                     kNoMax},
                                           UnfitCase{"FixedSizeAtTheCorner", "790 590 9999 9999", {320, 240},
                                                     {320, 240}},
                                           UnfitCase{"FixedSizeFarAway", "-32768 -32768 65535 65535", {320, 240},
                                                     {320, 240}}),
                         [](const ::testing::TestParamInfo<UnfitCase>& p) { return std::string(p.param.name); });

}  // namespace

