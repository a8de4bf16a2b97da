#pragma once

// Client of the desktop's Settings portal (org.freedesktop.portal.Settings, namespace
// "org.freedesktop.appearance"): the colour scheme and the accent colour, and the change signal.
// Values from the bus are outside input: a wrong type, NaN or a value out of range reads as unset.
// Every call waits at most the call time-out, so start-up never hangs on a slow or absent bus;
// after start-up the change signals bring the values, so nothing calls the portal again.

#include "ui/appearance/alpha_color.h"

#include <QDBusConnection>
#include <QString>
#include <QVariant>

#include <optional>

class QObject;

inline constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
inline constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
inline constexpr char kPortalSettingsInterface[] = "org.freedesktop.portal.Settings";
inline constexpr char kAppearanceNamespace[] = "org.freedesktop.appearance";
inline constexpr char kColorSchemeKey[] = "color-scheme";
inline constexpr char kAccentColorKey[] = "accent-color";

// color-scheme: 0 no preference, 1 dark, 2 light.
enum class TColorScheme : unsigned { NoPreference = 0, Dark = 1, Light = 2 };

// The value inside any number of variant layers (Read wraps twice, SettingChanged once).
QVariant UnwrapPortalValue(QVariant value);
// "color-scheme": an unsigned 32-bit 0..2, else unset.
std::optional<TColorScheme> ColorSchemeFromPortal(const QVariant& value);
// "accent-color": a (ddd) of sRGB components 0..1, as $FFRRGGBB (× 255, halves to even); else unset.
std::optional<TAlphaColor> AccentColorFromPortal(const QVariant& value);

class TAppearancePortal {
 public:
  static constexpr int kCallTimeoutMs = 250;

  explicit TAppearancePortal(QDBusConnection bus, int callTimeoutMs = kCallTimeoutMs);

  // Fresh reads; the answer (unset for none) becomes the portal's last word on the setting.
  std::optional<TColorScheme> ReadColorScheme();
  std::optional<TAlphaColor> ReadAccentColor();
  // The portal's last word on each setting: the answer of the last read or the value of the last
  // change signal taken.
  std::optional<TColorScheme> LastColorScheme() const { return m_colorScheme; }
  std::optional<TAlphaColor> LastAccentColor() const { return m_accentColor; }
  // Takes the value that a SettingChanged signal carries; false for a namespace or key of no
  // interest to the appearance.
  bool TakeSettingChanged(const QString& aNamespace, const QString& aKey, const QVariant& aValue);
  // Connects the portal's SettingChanged(s namespace, s key, v value) to a slot of that signature
  // (SLOT(...) form, QDBusVariant as the third argument). False without a bus.
  bool ConnectSettingChanged(QObject* receiver, const char* slot) const;
  void DisconnectSettingChanged(QObject* receiver, const char* slot) const;
  const QDBusConnection& Bus() const { return m_bus; }

 private:
  QVariant Read(const char* key) const;

  QDBusConnection m_bus;
  int m_timeoutMs;
  std::optional<TColorScheme> m_colorScheme;
  std::optional<TAlphaColor> m_accentColor;
};

// The portal that the appearance state reads: over AppearancePortalBus unless UseAppearancePortal
// chose another connection (tests and programs that want no bus).
TAppearancePortal& AppearancePortal();
void UseAppearancePortal(const QDBusConnection& bus);
// The portal's own connection to the session bus. It hands on the change signals in the order
// they came from the first moment, also before the program's event loop has run.
QDBusConnection AppearancePortalBus();
