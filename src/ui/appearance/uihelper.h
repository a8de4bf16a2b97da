#pragma once

// User-interface helper operations and the appearance state that both programs read.
// Main thread only. The state is filled once at start (InitAppearanceState) and refreshed by the
// appearance observer; everything else only reads it.

#include "ui/appearance/alpha_color.h"

#include <QString>

#include <array>
#include <optional>

class QFont;
class QObject;
class QUrl;
class QWidget;
enum class TColorScheme : unsigned;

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

// The reference colour of each accent, by ordinal.
inline constexpr std::array<TAlphaColor, 8> kAccentReferenceColors{
    0xFF007AFFu, 0xFF953D96u, 0xFFF74F9Eu, 0xFFE0383Eu, 0xFFF7821Bu, 0xFFFCB827u, 0xFF62BA46u, 0xFF989898u};
// The accent of a desktop that names none: the blue default.
inline constexpr TAlphaColor kDefaultAccentColor = kAccentReferenceColors[0];

// The form's own state flags that the forced writes reach (no counterpart in the toolkit's
// window state): kept as the form's dynamic properties "FActive" and "FFormState".
enum TFormStateFlag : unsigned {
    fsRecreating = 1u << 0,
    fsModal = 1u << 1,
    fsReleased = 1u << 2,
    fsInDesigner = 1u << 3,
    fsWasNotShown = 1u << 4,
    fsShowing = 1u << 5,
    fsUpdateBorder = 1u << 6,
    fsActivateWindow = 1u << 7,
};

class TUIHelper {
public:
    // Appearance state.
    static int ControlTint;              // 0 blue, 1 graphite, -1 other
    static TAlphaColor ControlTintColor;
    static TAlphaColor AccentColor;      // kDefaultAccentColor when the desktop names none
    static TAccentColor AccentColorIndex;
    static bool IsDarkMode;

    // Fills the five state fields from the desktop, in the order ControlTint, ControlTintColor,
    // AccentColor, AccentColorIndex (from the AccentColor just stored), IsDarkMode.
    static void InitAppearanceState();

    // Appearance queries: fresh reads of the desktop, each giving the value of its state field.
    static int GetControlTint();
    static TAlphaColor GetControlTintColor();
    static TAlphaColor GetAccentColor();
    static TAccentColor GetAccentColorIndex();   // nearest reference to the stored AccentColor
    static bool DetectDarkMode();
    // The state's values for what the portal said: the default accent where it names none; the
    // desktop palette, read now, where it states no preference.
    static TAlphaColor AccentColorOf(std::optional<TAlphaColor> portalAccent);
    static bool DarkModeOf(std::optional<TColorScheme> portalScheme);

    // $FFE0DFDF when dark, else $FF000000.
    static TAlphaColor GetStyledTextFontColor() { return IsDarkMode ? 0xFFE0DFDFu : 0xFF000000u; }
    // $FF6F6F6F when dark, else $FF000000.
    static TAlphaColor GetStyledDisabledTextFontColor() { return IsDarkMode ? 0xFF6F6F6Fu : 0xFF000000u; }
    // A half-transparent colour ($7F alpha) that over the text background shows the selection colour.
    static TAlphaColor SelectionFillColor();

    // Colour helpers.
    static long double ColorDistance(TAlphaColor A, TAlphaColor B);  // RGB only
    static TAccentColor NearestAccentColor(TAlphaColor color);       // ties: lower ordinal
    static int TranslucentChannel(float A, float B, float Opacity);
    // Painted with Alpha over Background, the result shows about as Target. Alpha 0 (nothing
    // shows) gives Target's RGB with alpha 0.
    static TAlphaColor TranslucentEquivalent(TAlphaColor Background, TAlphaColor Target, int Alpha);
    static TAlphaColor Lighten(TAlphaColor ASource, int AAmount);

    // Every animation in the object tree below and including chk runs in no time.
    static void TurnOffAnimation(QObject* chk);
    // The device pixel ratio of the screen the form is on; 1 without a screen.
    static float ScreenScalingFactor(const QWidget* ForWindow);
    // The width of the text on one line in the font; 0 for the empty text.
    static float GetTextWidthForFont(const QString& aText, const QFont& aFont);
    // Keeps every form window out of window tabs; a second call subscribes nothing more.
    static void DisableAutotabbing();
    static void EnableAutotabbing();  // the finalization: drops the subscription
    static int AutotabbingSubscription;
    // Makes the text-input accessor answer "no"; nothing where that class does not exist.
    static void PatchTFMXViewBase();
    // The initial tool-tip delay of the application style; nothing without that style or for a
    // delay that is not a finite, non-negative number.
    static void SetToolTipDelay(double DelayInSeconds);
    // The width of a regular scroll bar of the application style.
    static double StandardScrollbarSize();
    // Write the form's own flags without running setters, events or window calls.
    static void ForceFormVisibleRTTI(QWidget* aForm, bool aNewState);
    static void ForceFormActiveRTTI(QWidget* aForm, bool aNewState);
    static void ForceFormStateRTTI(QWidget* aForm, unsigned aNewStates);
    // Opens the desktop's settings pane of that section (x-apple.systempreferences: URL).
    static QUrl SysPreferencesUrl(const QString& aSection);
    static void OpenSysPreferences(const QString& aSection);
};
