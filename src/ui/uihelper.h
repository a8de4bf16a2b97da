#pragma once

// User-interface helper operations and the appearance state that both programs read.
// Main thread only. The state is filled once at start (InitAppearanceState) and refreshed by the
// appearance observer; everything else only reads it.

#include "ui/alpha_color.h"

enum class TAccentColor : int {
    acBlueDefault = 0,
    acPurple,
    acPink,
    acRed,
    acOrange,
    acYellow,
    acGreen,
    acGraphite,
};

class TUIHelper {
public:
    // Appearance state.
    static int ControlTint;              // 0 blue, 1 graphite, -1 other
    static TAlphaColor ControlTintColor;
    static TAlphaColor AccentColor;      // 0 when the desktop names none
    static TAccentColor AccentColorIndex;
    static bool IsDarkMode;

    // $FFE0DFDF when dark, else $FF000000.
    static TAlphaColor GetStyledTextFontColor() { return IsDarkMode ? 0xFFE0DFDFu : 0xFF000000u; }
    // $FF6F6F6F when dark, else $FF000000.
    static TAlphaColor GetStyledDisabledTextFontColor() { return IsDarkMode ? 0xFF6F6F6Fu : 0xFF000000u; }
};
