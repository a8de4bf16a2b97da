// Window frames kept in the settings file: the stored text, which frames are used, restoring
// at creation and storing at close.
#include "platform/user_ini_file.h"
#include "support/wait_until.h"
#include "ui/window_frame.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// A row: a name for the test label, the stored text and the frame expected from it, or none.
struct ParseCase {
  const char* name;
  const char* text;
  std::optional<QRect> frame;
};

class FrameText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FrameText, OnlyFourNumbersWithAPositiveSizeAreAFrame) {
  // Place values may be negative; empty text, three or five fields, non-numbers, a zero width, a
  // fraction and the height 99999999 all give no frame.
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
                                           ParseCase{"Fractions", "10.5 20 300 200", std::nullopt}),
                         [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

// On the primary screen's available area, a 300-wide frame starting 50 pixels left of the right
// edge counts as on screen, one starting 10 pixels left does not, and a 10 by 10 frame lying
// wholly on screen counts.
TEST(FrameOnScreen, AFrameMustShowAGraspablePieceOnSomeScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(TWindowFrameMemory::IsOnScreen(QRect(screen.topLeft(), QSize(300, 200))));
  EXPECT_TRUE(TWindowFrameMemory::IsOnScreen(QRect(screen.right() - 50, screen.top(), 300, 200)));
  EXPECT_FALSE(TWindowFrameMemory::IsOnScreen(QRect(screen.right() - 10, screen.top(), 300, 200)));
  EXPECT_FALSE(TWindowFrameMemory::IsOnScreen(QRect(screen.right() + 1000, screen.bottom() + 1000, 300, 200)));
  EXPECT_TRUE(TWindowFrameMemory::IsOnScreen(QRect(screen.topLeft(), QSize(10, 10)))) << "a small frame on screen whole";
}

class FrameMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    // Points XDG_CONFIG_HOME at a fresh temporary directory, so each test reads and writes its own
    // empty settings.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  }
  static QString Stored() { return TUserInifile().ReadString(QString(), QStringLiteral("TestWindow"), QStringLiteral("<none>")); }
  static void Store(const QString& text) {
    TUserInifile ini;
    ini.WriteString(QString(), QStringLiteral("TestWindow"), text);
    // UpdateFile writes the change out before a new TUserInifile reads it when the window opens.
    ini.UpdateFile();
  }
  // A shown window with the default frame, then the memory.
  std::unique_ptr<QMainWindow> Open() {
    auto w = std::make_unique<QMainWindow>();
    w->setGeometry(kDefault);
    w->show();
    // The default geometry is set first, so the stored frame, when valid, replaces it; with
    // nothing valid stored the default stays.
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
  // Closing the window stores its frame as four numbers: left, top, width and height.
  EXPECT_EQ(Stored(), QStringLiteral("55 66 333 222"));
  w.reset();
  w = Open();
  EXPECT_EQ(w->geometry(), QRect(55, 66, 333, 222));
}

struct BadFrameCase {
  const char* name;
  const char* stored;
};

// Combines the settings fixture with a table of stored texts that must be rejected.
class BadFrames : public FrameMemory, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(BadFrames, AreIgnoredAndTheDefaultServes) {
  Store(QString::fromLatin1(GetParam().stored));
  auto w = Open();
  EXPECT_EQ(w->geometry(), kDefault);
}

INSTANTIATE_TEST_SUITE_P(Stored, BadFrames,
                         ::testing::Values(BadFrameCase{"Corrupt", "garbage 1 2"},
                                           BadFrameCase{"OffEveryScreen", "50000 50000 320 240"},
                                           BadFrameCase{"NegativeSize", "10 10 -320 240"}),
                         [](const ::testing::TestParamInfo<BadFrameCase>& p) { return std::string(p.param.name); });

}  // namespace

