// The appearance queries: the desktop's Settings portal first, the desktop palette where the
// portal has no answer.
#include "ui/appearance/appearance_portal.h"
#include "ui/appearance/toolkit_bridge.h"
#include "ui/appearance/uihelper.h"

#include <QPalette>

namespace {
// Lightness below the middle of the scale: a dark window background.
bool PaletteIsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }
}  // namespace

int TUIHelper::GetControlTint() {
  // The desktop has no control tint of its own: the neutral (blue) tint.
  return 0;
}

TAlphaColor TUIHelper::GetControlTintColor() {
  return NSColorToAlphaColor(DesktopPalette().color(QPalette::Highlight));
}

TAlphaColor TUIHelper::GetAccentColor() { return AccentColorOf(AppearancePortal().ReadAccentColor()); }

TAccentColor TUIHelper::GetAccentColorIndex() {
  if (AccentColor == 0) return TAccentColor::acBlueDefault;
  return NearestAccentColor(AccentColor);
}

bool TUIHelper::DetectDarkMode() { return DarkModeOf(AppearancePortal().ReadColorScheme()); }

TAlphaColor TUIHelper::AccentColorOf(std::optional<TAlphaColor> portalAccent) {
  return portalAccent.value_or(kDefaultAccentColor);
}

bool TUIHelper::DarkModeOf(std::optional<TColorScheme> portalScheme) {
  switch (portalScheme.value_or(TColorScheme::NoPreference)) {
    case TColorScheme::Dark: return true;
    case TColorScheme::Light: return false;
    case TColorScheme::NoPreference: break;
  }
  return PaletteIsDark(DesktopPalette());
}

void TUIHelper::InitAppearanceState() {
  ControlTint = GetControlTint();
  ControlTintColor = GetControlTintColor();
  AccentColor = GetAccentColor();
  AccentColorIndex = GetAccentColorIndex();
  IsDarkMode = DetectDarkMode();
}
