// Colour arithmetic of the appearance: component rounding, ARGB bridges, the nearest reference
// accent with its ties, the translucent equivalent and the derived colours.
#include "ui/appearance/style_resources.h"
#include "ui/appearance/toolkit_bridge.h"
#include "ui/appearance/uihelper.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <limits>

namespace {

struct RoundingCase {
  const char* name;
  double component;
  int expected;
};
// gtest prints the row's name in failure messages instead of its raw bytes.
void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.name; }

class ComponentRoundingTest : public ::testing::TestWithParam<RoundingCase> {};

// The component is multiplied by 255, rounded half to even and cut to its low byte: 0.5 gives
// 127.5 and then 128, 2.5 gives 2 and 3.5 gives 4.
TEST_P(ComponentRoundingTest, TimesTwoFiftyFiveHalvesToEvenLowByte) {
  EXPECT_EQ(ColorComponentToByte(GetParam().component), GetParam().expected);
}

// Out-of-range input wraps, not clamps: 1.2 gives 306, whose low byte is 306 − 256 = 50, and
// −1/255 gives −1, low byte 255. NaN, infinity and 1e300 must all give 0. The name generator uses
// each row name as the test suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentRoundingTest,
    ::testing::Values(RoundingCase{"Zero", 0.0, 0}, RoundingCase{"One", 1.0, 255},
                      RoundingCase{"HalfGoesUpToEven", 0.5, 128},            // 127.5
                      RoundingCase{"TwoAndAHalfGoesDown", 2.5 / 255.0, 2},   // 2.5
                      RoundingCase{"ThreeAndAHalfGoesUp", 3.5 / 255.0, 4},   // 3.5
                      RoundingCase{"JustBelowHalf", 127.49 / 255.0, 127},
                      RoundingCase{"AboveOneKeepsLowByte", 1.2, 50},         // 306
                      RoundingCase{"NegativeKeepsLowByte", -1.0 / 255.0, 255},
                      RoundingCase{"NaN", std::numeric_limits<double>::quiet_NaN(), 0},
                      RoundingCase{"Infinity", std::numeric_limits<double>::infinity(), 0},
                      RoundingCase{"Huge", 1e300, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Alpha byte 0x80 is 128, hence 128/255; red byte 0xFF gives exactly 1.0.
TEST(AlphaColorBridge, ArgbToColourGivesEachByteOver255) {
  const QColor c = AlphaColorToNSColor(0x80FF0000u);
  EXPECT_DOUBLE_EQ(c.redF(), 1.0);
  EXPECT_DOUBLE_EQ(c.greenF(), 0.0);
  EXPECT_DOUBLE_EQ(c.blueF(), 0.0);
  EXPECT_NEAR(c.alphaF(), 128.0 / 255.0, 1e-6);
}

// The first two channel arguments each run through every byte value 0–255, so every byte is
// checked in at least two positions.
TEST(AlphaColorBridge, EveryByteSurvivesTheRoundTrip) {
  for (unsigned v = 0; v < 256; ++v) {
    const TAlphaColor argb = MakeAlphaColor(std::uint8_t(255 - v), std::uint8_t(v), std::uint8_t(v / 2),
                                            std::uint8_t(255 - v / 3));
    // The streamed v names the failing iteration.
    EXPECT_EQ(NSColorToAlphaColor(AlphaColorToNSColor(argb)), argb) << v;
  }
}

TEST(AlphaColorBridge, ClearInvalidAndWhite) {
  // A transparent colour and an invalid QColor must both give 0.
  EXPECT_EQ(NSColorToAlphaColor(QColor(Qt::transparent)), 0u);
  EXPECT_EQ(NSColorToAlphaColor(QColor()), 0u);
  EXPECT_EQ(NSColorToAlphaColor(QColor(Qt::white)), 0xFFFFFFFFu);
  // Other colour models are read through RGB.
  EXPECT_EQ(NSColorToAlphaColor(QColor::fromHsv(0, 255, 255)), 0xFFFF0000u);
}

struct NearestCase {
  const char* name;
  TAlphaColor color;
  TAccentColor expected;
};
void PrintTo(const NearestCase& c, std::ostream* os) { *os << c.name; }

class NearestAccentTest : public ::testing::TestWithParam<NearestCase> {};

// A reference colour replaces the current best only when strictly nearer, so ties keep the lower
// ordinal.
TEST_P(NearestAccentTest, StrictlyNearerReplacesTiesKeepLowerOrdinal) {
  EXPECT_EQ(TUIHelper::NearestAccentColor(GetParam().color), GetParam().expected);
}

// Rows named after an accent must map to that accent. The alpha-0 row shows that alpha is ignored.
// Each tie row is paired with a row one step off the tie, which must go to the nearer reference.
// Black must give acPurple.
INSTANTIATE_TEST_SUITE_P(
    Table, NearestAccentTest,
    ::testing::Values(
        NearestCase{"Blue", 0xFF007AFFu, TAccentColor::acBlueDefault},
        NearestCase{"Purple", 0xFF953D96u, TAccentColor::acPurple},
        NearestCase{"Pink", 0xFFF74F9Eu, TAccentColor::acPink},
        NearestCase{"Red", 0xFFE0383Eu, TAccentColor::acRed},
        NearestCase{"Orange", 0xFFF7821Bu, TAccentColor::acOrange},
        NearestCase{"Yellow", 0xFFFCB827u, TAccentColor::acYellow},
        NearestCase{"Green", 0xFF62BA46u, TAccentColor::acGreen},
        NearestCase{"Graphite", 0xFF989898u, TAccentColor::acGraphite},
        NearestCase{"AlphaTakesNoPart", 0x0062BA46u, TAccentColor::acGreen},
        NearestCase{"NearOrange", 0xFFF0801Eu, TAccentColor::acOrange},
        // Equally near two references: the lower ordinal. One step off the tie: the nearer.
        NearestCase{"TiePurplePink", 0xFFC54B9Bu, TAccentColor::acPurple},
        NearestCase{"PastTiePurplePink", 0xFFC54B9Cu, TAccentColor::acPink},
        NearestCase{"TieRedOrange", 0xFFE65E2Bu, TAccentColor::acRed},
        NearestCase{"PastTieRedOrange", 0xFFE65E2Au, TAccentColor::acOrange},
        NearestCase{"TieGreenGraphite", 0xFF7CA56Eu, TAccentColor::acGreen},
        NearestCase{"PastTieGreenGraphite", 0xFF7DA56Eu, TAccentColor::acGraphite},
        NearestCase{"TieRedGraphite", 0xFFBB6B67u, TAccentColor::acRed},
        NearestCase{"Black", 0xFF000000u, TAccentColor::acPurple}),
    [](const auto& row) { return std::string(row.param.name); });

// Alpha differs but is ignored: the first pair is sqrt(3² + 4²) = 5. White against black is sqrt(3
// · 255²). Exact equality needs the long double result to be computed the same way.
TEST(ColorDistance, RgbOnlyInExtendedPrecision) {
  EXPECT_EQ(TUIHelper::ColorDistance(0xFF000000u, 0x00030400u), 5.0L);
  EXPECT_EQ(TUIHelper::ColorDistance(0xFFFFFFFFu, 0xFF000000u), std::sqrt(3.0L * 255 * 255));
}

// AccentColor 0 counts as unset and maps to the default blue. The field is reset to 0 at the end
// because it is global state shared with later tests.
TEST(AccentColorIndex, UnsetAccentIsTheDefaultBlue) {
  TUIHelper::AccentColor = 0;
  EXPECT_EQ(TUIHelper::GetAccentColorIndex(), TAccentColor::acBlueDefault);
  TUIHelper::AccentColor = 0xFF62BA46u;
  EXPECT_EQ(TUIHelper::GetAccentColorIndex(), TAccentColor::acGreen);
  TUIHelper::AccentColor = 0;
}

struct TranslucentCase {
  const char* name;
  TAlphaColor background, target;
  int alpha;
  TAlphaColor expected;
};
void PrintTo(const TranslucentCase& c, std::ostream* os) { *os << c.name; }

class TranslucentTest : public ::testing::TestWithParam<TranslucentCase> {};

// The result takes the requested alpha, clamped to a byte: 127 shows as 0x7F in each expected
// value, and 999 becomes 255, leaving the target unchanged.
TEST_P(TranslucentTest, ChannelsTruncatedAndClamped) {
  const auto& c = GetParam();
  EXPECT_EQ(TUIHelper::TranslucentEquivalent(c.background, c.target, c.alpha), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TranslucentTest,
    ::testing::Values(
        // 255 + (179 − 255) / 0.49803921 = 102.4 → 102; 174.7 → 174; blue stays.
        TranslucentCase{"SelectionOverWhite", 0xFFFFFFFFu, 0xFFB3D7FFu, 127, 0x7F66AEFFu},
        // 30 + (10 − 30) / opacity < 0 → 0; 0 + 200 / opacity > 255 → 255.
        TranslucentCase{"ClampedBothWays", 0xFF1E0000u, 0xFF0AC8C8u, 127, 0x7F00FFFFu},
        TranslucentCase{"OpaqueIsTarget", 0xFF123456u, 0xFF654321u, 255, 0xFF654321u},
        // Nothing shows at alpha 0: no division, the target's colour without alpha.
        TranslucentCase{"AlphaZero", 0xFFFFFFFFu, 0xFFB3D7FFu, 0, 0x00B3D7FFu},
        TranslucentCase{"AlphaAboveByteClamped", 0xFF000000u, 0xFF102030u, 999, 0xFF102030u}),
    [](const auto& row) { return std::string(row.param.name); });

// Zero or NaN opacity returns the target channel without dividing.
TEST(TranslucentChannel, NoOpacityGivesTheTarget) {
  EXPECT_EQ(TUIHelper::TranslucentChannel(30, 10, 0.0f), 10);
  EXPECT_EQ(TUIHelper::TranslucentChannel(30, 10, std::numeric_limits<float>::quiet_NaN()), 10);
}

struct LightenCase {
  const char* name;
  TAlphaColor source;
  int amount;
  TAlphaColor expected;
};
void PrintTo(const LightenCase& c, std::ostream* os) { *os << c.name; }

class LightenTest : public ::testing::TestWithParam<LightenCase> {};

TEST_P(LightenTest, ClampedAlphaKept) {
  EXPECT_EQ(TUIHelper::Lighten(GetParam().source, GetParam().amount), GetParam().expected);
}

// Each channel is shifted by amount and clamped to 0–255 while alpha stays: 0x10 + 240 goes past
// 255 and becomes 0xFF, and 0x30 − 32 = 0x10 while 0x10 − 32 becomes 0. INT_MIN must clamp to 0
// without overflowing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightenTest,
    ::testing::Values(LightenCase{"Saturates", 0xFF102030u, 240, 0xFFFFFFFFu},
                      LightenCase{"Darkens", 0x80102030u, -32, 0x80000010u},
                      LightenCase{"HugeAmounts", 0x7F102030u, std::numeric_limits<int>::min(), 0x7F000000u}),
    [](const auto& row) { return std::string(row.param.name); });

// In light mode both getters must give the same black. IsDarkMode is global, hence the reset at
// the end.
TEST(StyledColors, TextColoursFollowTheAppearance) {
  TUIHelper::IsDarkMode = false;
  EXPECT_EQ(TUIHelper::GetStyledTextFontColor(), 0xFF000000u);
  EXPECT_EQ(TUIHelper::GetStyledDisabledTextFontColor(), 0xFF000000u);
  TUIHelper::IsDarkMode = true;
  EXPECT_EQ(TUIHelper::GetStyledTextFontColor(), 0xFFE0DFDFu);
  EXPECT_EQ(TUIHelper::GetStyledDisabledTextFontColor(), 0xFF6F6F6Fu);
  TUIHelper::IsDarkMode = false;
}

// TrySetStyleFromResource changes the process-wide style in force, and st_graphite_dk stays loaded
// for any test that runs after this one.
TEST(StyledColors, SelectionFillFromTheStyleInForce) {
  // Light blue style: white text background, accent $007AFF selected: red and green fall
  // below 0, blue stays; the alpha is always $7F.
  ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(QStringLiteral("st_blue")));
  EXPECT_EQ(TUIHelper::SelectionFillColor(), 0x7F0000FFu);
  ASSERT_TRUE(TStyleManager::TrySetStyleFromResource(QStringLiteral("st_graphite_dk")));
  // Base $1E1E1E, Highlight $989898: 30 + 122 / 0.498 = 274.97 → 255.
  EXPECT_EQ(TUIHelper::SelectionFillColor(), 0x7FFFFFFFu);
  // SystemColor must read from the same style that was just loaded.
  EXPECT_EQ(SystemColor(TSystemColor::WindowBackground), 0xFF363433u);
  EXPECT_EQ(SystemColor(TSystemColor::ControlText), 0xFFE0DFDFu);
}

}  // namespace
