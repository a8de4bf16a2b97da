/*
 * Converts the client settings to and from their stored JSON text and keeps the address history.
 * Reading parses the text, then ReadAll passes each member to a typed reader. A reader leaves an
 * absent member at its default and reports failure for a member of the wrong kind. Any failure
 * makes the caller return a fresh default struct. Writing assembles the text by hand in field
 * order, with JsonString doing the escaping.
 */
#include "client/engine/client_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// JSON numbers arrive as doubles, so only a whole value inside int range is stored. For example,
// 27100.0 becomes 27100, while 27100.5 or 3e9 makes the read fail.
bool ReadInt(const QJsonObject& object, const char* name, int& field) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (value.isUndefined()) return true;
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  if (std::trunc(number) != number || number < std::numeric_limits<int>::min() ||
      number > std::numeric_limits<int>::max())
    return false;
  field = static_cast<int>(number);
  return true;
}

bool ReadBool(const QJsonObject& object, const char* name, bool& field) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (value.isUndefined()) return true;
  if (!value.isBool()) return false;
  field = value.toBool();
  return true;
}

bool ReadString(const QJsonObject& object, const char* name, QString& field) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (value.isUndefined()) return true;
  if (!value.isString()) return false;
  field = value.toString();
  return true;
}

// The items are gathered into a local list first, so a non-string item fails before anything is
// assigned. An empty array gives an empty history.
bool ReadStrings(const QJsonObject& object, const char* name, QStringList& field) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (value.isUndefined()) return true;
  if (!value.isArray()) return false;
  QStringList list;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isString()) return false;
    list.append(item.toString());
  }
  field = list;
  return true;
}

// The && chain stops at the first failing member. The members are looked up by name, so their
// order in the text does not matter.
bool ReadAll(const QJsonObject& object, TClientProgSettings& s) {
  return ReadInt(object, "port", s.FPort) && ReadInt(object, "qoSIndex", s.FQoSIndex) &&
         ReadString(object, "lastIP", s.FLastIP) && ReadStrings(object, "recentIPs", s.FRecentIPs) &&
         ReadBool(object, "rb1", s.Frb1) && ReadBool(object, "rb2", s.Frb2) &&
         ReadBool(object, "rb3", s.Frb3) && ReadBool(object, "tCPOnly", s.FTCPOnly) &&
         ReadBool(object, "chart3D", s.FChart3D);
}

QString JsonString(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'"': out += QLatin1String("\\\""); break;
      case u'\\': out += QLatin1String("\\\\"); break;
      case u'\b': out += QLatin1String("\\b"); break;
      case u'\f': out += QLatin1String("\\f"); break;
      case u'\n': out += QLatin1String("\\n"); break;
      case u'\r': out += QLatin1String("\\r"); break;
      case u'\t': out += QLatin1String("\\t"); break;
      default:
        if (u < 0x20 || u > 0x7E)  // UTF-16 units, so a surrogate pair becomes two escapes
          out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

QString JsonBool(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Empty or malformed text gives a null document. A top-level array is not an object either, so
// both cases return the defaults.
TClientProgSettings ClientSettingsFromJson(const QString& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) return {};
  TClientProgSettings settings;
  if (!ReadAll(doc.object(), settings)) return {};
  return settings;
}

QString ClientSettingsToJson(const TClientProgSettings& s) {
  // Written by hand: QJsonObject orders members by name, the stored form by field.
  QStringList recent;
  for (const QString& ip : s.FRecentIPs) recent.append(JsonString(ip));
  return QLatin1String("{\"port\":") + QString::number(s.FPort) +
         QLatin1String(",\"qoSIndex\":") + QString::number(s.FQoSIndex) +
         QLatin1String(",\"lastIP\":") + JsonString(s.FLastIP) +
         QLatin1String(",\"recentIPs\":[") + recent.join(QLatin1Char(',')) +
         QLatin1String("],\"rb1\":") + JsonBool(s.Frb1) + QLatin1String(",\"rb2\":") + JsonBool(s.Frb2) +
         QLatin1String(",\"rb3\":") + JsonBool(s.Frb3) + QLatin1String(",\"tCPOnly\":") +
         JsonBool(s.FTCPOnly) + QLatin1String(",\"chart3D\":") + JsonBool(s.FChart3D) +
         QLatin1Char('}');
}

// Worked example: with eight entries and a new address, the insert makes nine and removeAt(8)
// drops the oldest, leaving eight. With ten stored entries and a known address, one entry is
// removed and nine remain.
void AddRecentIP(QStringList& history, const QString& address) {
  if (!history.contains(address, Qt::CaseInsensitive)) history.insert(0, address);
  if (history.size() > kRecentIPsTrimIndex) history.removeAt(kRecentIPsTrimIndex);
}
