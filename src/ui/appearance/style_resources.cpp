/*
 * Turns JSON style resources into the application palette and style sheet. A name is built from
 * the accent index and light/dark, and the file is read from :/styles/<name>.json. ParseStyleData
 * needs a "palette" object naming eight core roles, takes optional "disabled" and "inactive" role
 * objects, and joins the "styleSheet" array into lines. ApplyStyleText installs a TAccentStyle if
 * none is in place, sets the palette and sheet, records the name and emits styleLoaded.
 * ApplyAccentStyle and AccentStylePalette choose the resource from TUIHelper's current accent
 * index and dark mode.
 */
#include "ui/appearance/style_resources.h"

#include "ui/appearance/accent_style.h"
#include "ui/appearance/toolkit_bridge.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

#include <array>

namespace {

// Indexed by the TAccentColor value: index 6 gives "green", so st_green, or st_green_dk in dark
// mode.
constexpr std::array<const char*, 8> kAccentStyleStems{"blue",   "purple", "pink",  "red",
                                                       "orange", "yellow", "green", "graphite"};

// Roles every style must name: the others follow from them in QPalette.
constexpr std::array<QPalette::ColorRole, 8> kRequiredRoles{
    QPalette::Window, QPalette::WindowText, QPalette::Base,      QPalette::Text,
    QPalette::Button, QPalette::ButtonText, QPalette::Highlight, QPalette::HighlightedText};

// Keys are QPalette::ColorRole enumerator names such as "Highlight". An empty object gives true
// and changes nothing; at the first bad key it stops, with the earlier roles already set.
bool SetRoles(QPalette& palette, QPalette::ColorGroup group, const QJsonObject& roles, QString* error) {
  const QMetaEnum roleEnum = QMetaEnum::fromType<QPalette::ColorRole>();
  for (auto it = roles.begin(); it != roles.end(); ++it) {
    bool known = false;
    const int role = roleEnum.keyToValue(it.key().toLatin1().constData(), &known);
    const QColor color(it.value().toString());
    // NColorRoles is a count, not a role, so it is refused as unknown.
    if (!known || role == QPalette::NColorRoles) {
      if (error) *error = QStringLiteral("unknown colour role \"%1\"").arg(it.key());
      return false;
    }
    // A value that is not a string converts to an empty string and so to an invalid colour; the
    // isString test also names that case.
    if (!it.value().isString() || !color.isValid()) {
      if (error) *error = QStringLiteral("colour role \"%1\" has no valid colour").arg(it.key());
      return false;
    }
    palette.setColor(group, static_cast<QPalette::ColorRole>(role), color);
  }
  return true;
}

}  // namespace

QString AccentStyleName(TAccentColor index, bool dark) {
  const int i = static_cast<int>(index);
  // An index out of range gives an empty name, which ReadStyleResource refuses.
  if (i < 0 || i >= int(kAccentStyleStems.size())) return {};
  return QStringLiteral("st_") + QLatin1String(kAccentStyleStems[size_t(i)]) +
         (dark ? QStringLiteral("_dk") : QString());
}

std::optional<TStyleData> ParseStyleData(const QByteArray& text, QString* error) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
  if (!doc.isObject()) {
    if (error) *error = parseError.errorString();
    return std::nullopt;
  }
  const QJsonObject root = doc.object();
  // A missing "palette" reads as an empty object and fails the required-role check below.
  const QJsonObject roles = root.value(QLatin1String("palette")).toObject();
  for (QPalette::ColorRole role : kRequiredRoles) {
    const char* key = QMetaEnum::fromType<QPalette::ColorRole>().valueToKey(role);
    if (!roles.contains(QLatin1String(key))) {
      if (error) *error = QStringLiteral("palette lacks \"%1\"").arg(QLatin1String(key));
      return std::nullopt;
    }
  }
  TStyleData data;
  // The button and window colours seed a palette whose other roles Qt derives; the named roles
  // then override it in every group, and "disabled" and "inactive" override their groups (absent
  // means no change).
  data.Palette = QPalette(QColor(roles.value(QLatin1String("Button")).toString()),
                          QColor(roles.value(QLatin1String("Window")).toString()));
  if (!SetRoles(data.Palette, QPalette::All, roles, error) ||
      !SetRoles(data.Palette, QPalette::Disabled, root.value(QLatin1String("disabled")).toObject(), error) ||
      !SetRoles(data.Palette, QPalette::Inactive, root.value(QLatin1String("inactive")).toObject(), error))
    return std::nullopt;
  QStringList lines;
  // Array entries that are not strings become empty lines.
  for (const QJsonValue& line : root.value(QLatin1String("styleSheet")).toArray()) lines << line.toString();
  data.StyleSheet = lines.join(QLatin1Char('\n'));
  return data;
}

TStyleManager& TStyleManager::Instance() {
  // It is never deleted, so it stays usable until the process ends.
  static TStyleManager* manager = new TStyleManager;  // lives for the process
  return *manager;
}

namespace {
std::optional<QByteArray> ReadStyleResource(const QString& name) {
  QFile file(QStringLiteral(":/styles/") + name + QStringLiteral(".json"));
  // The empty name is refused as well, so no file named ":/styles/.json" is looked for.
  if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}
}  // namespace

bool TStyleManager::TrySetStyleFromResource(const QString& name) {
  const std::optional<QByteArray> text = ReadStyleResource(name);
  return text && Instance().ApplyStyleText(name, *text);
}

bool TStyleManager::ApplyStyleText(const QString& name, const QByteArray& text) {
  const std::optional<TStyleData> data = ParseStyleData(text);
  // Before a QApplication exists it gives false and changes nothing.
  if (!data || !qApp) return false;
  if (!TAccentStyle::Installed()) QApplication::setStyle(new TAccentStyle);
  // Without this, every widget that a style sheet polishes has its palette of that moment saved
  // and put back at the next sheet: colours that windows set in between would be undone. With it,
  // only widgets that a rule names (tool tips) are touched.
  QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
  SetOwnApplicationPalette(data->Palette);
  qApp->setStyleSheet(data->StyleSheet);
  // The name changes only after a successful load.
  m_name = name;
  Q_EMIT styleLoaded(name);
  return true;
}

namespace {
QString CurrentAccentStyleName() { return AccentStyleName(TUIHelper::AccentColorIndex, TUIHelper::IsDarkMode); }
}  // namespace

void ApplyAccentStyle() {
  // An unknown name or a failed load keeps the style in force.
  TStyleManager::TrySetStyleFromResource(CurrentAccentStyleName());
}

QPalette AccentStylePalette() {
  const std::optional<QByteArray> text = ReadStyleResource(CurrentAccentStyleName());
  const std::optional<TStyleData> data = text ? ParseStyleData(*text) : std::nullopt;
  // A missing or invalid resource gives the palette the application has now.
  return data ? data->Palette : QApplication::palette();
}
