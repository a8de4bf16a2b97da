// The appearance state read from the desktop's Settings portal (a fake one on a private bus):
// good values, values that count as unset, and no portal or no bus at all.
#include "appearance/fake_portal.h"
#include "ui/appearance/toolkit_bridge.h"

#include <QDBusConnection>
#include <QPalette>

namespace {

// What the state says when the portal has no answer: no accent, and the desktop palette decides
// light or dark (light on the offscreen platform).
bool PaletteSaysDark() { return DesktopPalette().color(QPalette::Window).lightness() < 128; }

struct PortalCase {
  const char* name;
  const char* colorScheme;  // fake portal value spec, or null for none
  const char* accentColor;
  int dark;                 // 1, 0, or -1: the palette's answer
  TAlphaColor accent;
  TAccentColor index;
};
void PrintTo(const PortalCase& c, std::ostream* os) { *os << c.name; }

class PortalStateTest : public AppearanceTest, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(PortalStateTest, InitAppearanceStateReadsThePortal) {
  const PortalCase& c = GetParam();
  QStringList commands;
  if (c.colorScheme) commands << QStringLiteral("store color-scheme %1").arg(QLatin1String(c.colorScheme));
  if (c.accentColor) commands << QStringLiteral("store accent-color %1").arg(QLatin1String(c.accentColor));
  StartPortal(commands);
  TUIHelper::InitAppearanceState();
  EXPECT_EQ(TUIHelper::IsDarkMode, c.dark < 0 ? PaletteSaysDark() : c.dark == 1);
  EXPECT_EQ(TUIHelper::AccentColor, c.accent);
  EXPECT_EQ(TUIHelper::AccentColorIndex, c.index);
  EXPECT_EQ(TUIHelper::ControlTint, 0);
}

constexpr auto kBlue = TAccentColor::acBlueDefault;
// The accent of a desktop that names none (or names one that makes no sense).
constexpr TAlphaColor kNoAccent = 0xFF007AFFu;

INSTANTIATE_TEST_SUITE_P(
    Values, PortalStateTest,
    ::testing::Values(
        PortalCase{"Dark", "u:1", nullptr, 1, kNoAccent, kBlue},
        PortalCase{"Light", "u:2", nullptr, 0, kNoAccent, kBlue},
        PortalCase{"NoPreference", "u:0", nullptr, -1, kNoAccent, kBlue},
        PortalCase{"NothingStored", nullptr, nullptr, -1, kNoAccent, kBlue},
        PortalCase{"SchemeOutOfRange", "u:3", nullptr, -1, kNoAccent, kBlue},
        PortalCase{"SchemeSigned", "i:1", nullptr, -1, kNoAccent, kBlue},
        PortalCase{"SchemeDouble", "d:1", nullptr, -1, kNoAccent, kBlue},
        PortalCase{"SchemeText", "s:dark", nullptr, -1, kNoAccent, kBlue},
        // sRGB × 255, halves to even: 97.92 → 98, 185.9 → 186, 70.125 → 70.
        PortalCase{"Green", "u:2", "ddd:0.384,0.729,0.275", 0, 0xFF62BA46u, TAccentColor::acGreen},
        PortalCase{"HalfToEven", "u:1", "ddd:0.5,0.5,0.5", 1, 0xFF808080u, TAccentColor::acGraphite},
        PortalCase{"NearestOfNone", nullptr, "ddd:0.94,0.5,0.12", -1, 0xFFF0801Fu, TAccentColor::acOrange},
        PortalCase{"BlackIsAColour", nullptr, "ddd:0,0,0", -1, 0xFF000000u, TAccentColor::acPurple},
        PortalCase{"AccentNaN", "u:1", "ddd:nan,0.5,0.5", 1, kNoAccent, kBlue},
        PortalCase{"AccentInfinite", nullptr, "ddd:0.5,inf,0.5", -1, kNoAccent, kBlue},
        PortalCase{"AccentAboveOne", nullptr, "ddd:1.5,0,0", -1, kNoAccent, kBlue},
        PortalCase{"AccentNegative", nullptr, "ddd:0.2,-0.1,0", -1, kNoAccent, kBlue},
        PortalCase{"AccentTwoComponents", nullptr, "dd:0.2,0.1", -1, kNoAccent, kBlue},
        PortalCase{"AccentText", nullptr, "s:#62BA46", -1, kNoAccent, kBlue},
        PortalCase{"AccentNumber", nullptr, "u:6", -1, kNoAccent, kBlue}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(AppearanceTest, NoPortalOnTheBusGivesThePaletteAnswer) {
  TUIHelper::AccentColor = 0xFF62BA46u;  // whatever was there is replaced
  TUIHelper::InitAppearanceState();
  EXPECT_EQ(TUIHelper::IsDarkMode, PaletteSaysDark());
  EXPECT_EQ(TUIHelper::AccentColor, kNoAccent);
  EXPECT_EQ(TUIHelper::AccentColorIndex, kBlue);
}

TEST_F(AppearanceTest, NoSessionBusGivesThePaletteAnswer) {
  StartPortal({QStringLiteral("store color-scheme u:1")});  // there, but not on this connection
  UseAppearancePortal(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/lp-bus"),
                                                    QStringLiteral("lp-no-bus")));
  TUIHelper::InitAppearanceState();
  EXPECT_EQ(TUIHelper::IsDarkMode, PaletteSaysDark());
  EXPECT_EQ(TUIHelper::AccentColor, kNoAccent);
  StartAppearanceObserver();  // nothing to listen to, and no failure
  ASSERT_NE(AppearanceObserver(), nullptr);
}

TEST_F(AppearanceTest, HungPortalIsGivenUpAfterTheCallTimeOut) {
  StartPortal({QStringLiteral("store color-scheme u:1"), QStringLiteral("stall on")});
  TUIHelper::InitAppearanceState();  // returns: every call has its time-out
  EXPECT_EQ(TUIHelper::IsDarkMode, PaletteSaysDark());
  EXPECT_EQ(TUIHelper::AccentColor, kNoAccent);
  ASSERT_TRUE(portal.Command(QStringLiteral("stall off")));
  EXPECT_EQ(AppearancePortal().ReadColorScheme(), TColorScheme::Dark);
}

TEST_F(AppearanceTest, ReadUnwrapsTheDoubleVariantSettingChangedTheSingle) {
  StartPortal({QStringLiteral("store color-scheme u:1")});
  QDBusVariant inner(QVariant(1u));
  EXPECT_EQ(ColorSchemeFromPortal(QVariant::fromValue(inner)), TColorScheme::Dark);
  EXPECT_EQ(ColorSchemeFromPortal(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))), TColorScheme::Dark);
  EXPECT_EQ(ColorSchemeFromPortal(QVariant()), std::nullopt);
  EXPECT_EQ(AppearancePortal().ReadColorScheme(), TColorScheme::Dark);  // over the bus: two layers
}

}  // namespace
