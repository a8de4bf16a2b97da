/*
 * Defaults of the appearance state, in force until InitAppearanceState fills it from the desktop.
 */
#include "ui/appearance/uihelper.h"

int TUIHelper::ControlTint = 0;
TAlphaColor TUIHelper::ControlTintColor = 0;
TAlphaColor TUIHelper::AccentColor = 0;
TAccentColor TUIHelper::AccentColorIndex = TAccentColor::acBlueDefault;
bool TUIHelper::IsDarkMode = false;
