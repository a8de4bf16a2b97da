#pragma once

// The sixteen style resources ("st_blue" … "st_graphite_dk": one per accent colour, light and
// dark) and the style manager that loads them by name. A resource is a palette and a style sheet
// for the application style (TAccentStyle). A resource that is missing or does not parse leaves
// the current style in force. Main thread only.

#include "ui/appearance/uihelper.h"

#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

struct TStyleData {
  QPalette Palette;
  QString StyleSheet;
};

// The resource name for an accent and appearance; empty for an index outside the eight accents.
QString AccentStyleName(TAccentColor index, bool dark);

// A style resource's text (JSON: "palette" with colour roles, optional "disabled" and "inactive"
// groups, "styleSheet" as lines); nullopt with *error set when it is not a complete style.
std::optional<TStyleData> ParseStyleData(const QByteArray& text, QString* error = nullptr);

class TStyleManager : public QObject {
  Q_OBJECT
 public:
  static TStyleManager& Instance();

  // Loads ":/styles/<name>.json" and applies it; false (and nothing changed) when it fails.
  static bool TrySetStyleFromResource(const QString& name);
  // Applies a style from its text under the given name; false (nothing changed) when it fails.
  bool ApplyStyleText(const QString& name, const QByteArray& text);

  // The name of the style in force; empty before the first load.
  QString StyleName() const { return m_name; }

 Q_SIGNALS:
  // A style resource has been applied (after its palette and style sheet are in force).
  void styleLoaded(const QString& name);

 private:
  TStyleManager() = default;
  QString m_name;
};

// Loads the style resource of the current appearance state (AccentColorIndex, IsDarkMode).
void ApplyAccentStyle();

// The palette that ApplyAccentStyle puts in force for the current appearance state; the
// application's palette when that resource cannot be read (a failed load keeps it). Style-change
// listeners run before the new style is loaded and read the coming colours here.
QPalette AccentStylePalette();
