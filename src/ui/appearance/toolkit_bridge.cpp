/*
 * Converts between ARGB integers and toolkit colours, builds key/value maps, and looks up named
 * constants, methods and class names. It also tracks the application palette.
 * SetOwnApplicationPalette records the palette Qt reports after setting one of the programs' own.
 * DesktopPalette uses that record to tell whether the own palette is still in force. When it is,
 * DesktopPalette clears it for a moment to read the theme's palette underneath.
 */
#include "ui/appearance/toolkit_bridge.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPalette>

#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

// Example: 0.5 gives 127.5, which rounds to the even 128; 1.0 gives 255; 2.0 gives 510, whose low
// byte is 254.
std::uint8_t ColorComponentToByte(double component) {
  const double scaled = component * 255.0;
  // Beyond ±2^62 the integer conversion would be undefined; such a component is no colour.
  if (!std::isfinite(scaled) || std::fabs(scaled) > 4.0e18) return 0;
  // nearbyint rounds halves to even in the default rounding mode.
  const auto whole = static_cast<std::int64_t>(std::nearbyint(scaled));
  // Casting through uint64 keeps the two's-complement low byte of a negative value, so -1 becomes
  // 255.
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(whole) & 0xFFu);
}

QColor AlphaColorToNSColor(TAlphaColor color) {
  return QColor(RedOf(color), GreenOf(color), BlueOf(color), AlphaOf(color));
}

TAlphaColor NSColorToAlphaColor(const QColor& color) {
  if (!color.isValid()) return 0;
  const QColor rgb = color.toRgb();
  // Only transparent black is caught here. Other colours with alpha 0 go through the conversion
  // and keep their RGB bytes with alpha 0.
  if (rgb.rgba() == 0) return 0;  // the clear colour
  float r = 0, g = 0, b = 0, a = 0;
  rgb.getRgbF(&r, &g, &b, &a);
  return MakeAlphaColor(ColorComponentToByte(a), ColorComponentToByte(r), ColorComponentToByte(g),
                        ColorComponentToByte(b));
}

// If a key repeats, the object of its last occurrence wins, because insert replaces the earlier
// entry.
QVariantMap MakeDictionaryWithObjectsAndKeys(const QVariantList& objects, const QStringList& keys) {
  if (objects.size() != keys.size())
    throw std::invalid_argument("Invalid arguments for MakeDictionaryWithObjectsAndKeys");
  QVariantMap result;
  for (qsizetype i = 0; i < keys.size(); ++i) result.insert(keys[i], objects[i]);
  return result;
}

QString AppKitStringConstant(const QString& name) {
  // The constants that the bar controller and the windows read by name; each value is the
  // toolkit's own spelling.
  static const std::array<std::pair<const char*, const char*>, 4> kConstants{{
      {"NSTouchBarItemIdentifierFixedSpaceSmall", "NSTouchBarItemIdentifierFixedSpaceSmall"},
      {"NSTouchBarItemIdentifierFixedSpaceLarge", "NSTouchBarItemIdentifierFixedSpaceLarge"},
      {"NSTouchBarItemIdentifierFlexibleSpace", "NSTouchBarItemIdentifierFlexibleSpace"},
      {"NSWindowDidBecomeKeyNotification", "NSWindowDidBecomeKeyNotification"},
  }};
  for (const auto& [key, value] : kConstants)
    if (name == QLatin1String(key)) return QString::fromLatin1(value);
  return {};
}

// A name with a parenthesis is normalized and must match a full signature exactly. A bare name is
// compared against every method, including inherited ones, signals and slots, because methodCount
// counts from the base classes.
bool ObjectRespondsToSelector(const QMetaObject* cls, const QString& selectorName) {
  if (!cls || selectorName.isEmpty()) return false;
  const QByteArray wanted = selectorName.toUtf8();
  if (wanted.contains('('))
    return cls->indexOfMethod(QMetaObject::normalizedSignature(wanted.constData()).constData()) >= 0;
  for (int i = 0; i < cls->methodCount(); ++i)
    if (cls->method(i).name() == wanted) return true;
  return false;
}

bool ObjectRespondsToSelector(const QObject* obj, const QString& selectorName) {
  return obj && ObjectRespondsToSelector(obj->metaObject(), selectorName);
}

QString GetObjCClassName(const QObject* obj) {
  if (!obj) return QStringLiteral("Null object");
  return QString::fromUtf8(obj->metaObject()->className());
}

QWidget* GetActiveFormView() { return QApplication::activeWindow(); }

// This reads the application palette, so while an own palette is set these are its colours, not
// the theme's. An enum value outside the five cases gives 0.
TAlphaColor SystemColor(TSystemColor which) {
  const QPalette palette = QApplication::palette();
  switch (which) {
    case TSystemColor::WindowBackground: return NSColorToAlphaColor(palette.color(QPalette::Window));
    case TSystemColor::TextBackground: return NSColorToAlphaColor(palette.color(QPalette::Base));
    case TSystemColor::SelectedTextBackground: return NSColorToAlphaColor(palette.color(QPalette::Highlight));
    case TSystemColor::SelectedText: return NSColorToAlphaColor(palette.color(QPalette::HighlightedText));
    case TSystemColor::ControlText: return NSColorToAlphaColor(palette.color(QPalette::ButtonText));
  }
  return 0;
}

namespace {
std::optional<QPalette>& OwnPalette() {
  static std::optional<QPalette> own;
  return own;
}
}  // namespace

// The palette is stored as Qt reports it after setting, not as the argument, so DesktopPalette
// compares like with like.
void SetOwnApplicationPalette(const QPalette& palette) {
  QApplication::setPalette(palette);
  OwnPalette() = QGuiApplication::palette();
}

QPalette DesktopPalette() {
  const QPalette current = QGuiApplication::palette();
  // With no recorded palette, or after the application palette was replaced elsewhere, the current
  // palette already is the desktop's.
  if (!OwnPalette() || current != *OwnPalette()) return current;
  // Qt shows the theme's palette only where the application sets none: a palette without roles
  // set takes all of them from the theme.
  QApplication::setPalette(QPalette());
  const QPalette desktop = QGuiApplication::palette();
  // The own palette is restored at once, so it is lifted only between these two calls.
  QApplication::setPalette(current);
  return desktop;
}
