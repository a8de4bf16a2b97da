/*
 * Converts the server window settings to and from their stored JSON text. Reading starts from the
 * defaults and takes each member only when it has the right kind.
 */
#include "server/engine/server_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Non-numbers, fractions and values outside 32 bits leave port unchanged. A whole number is
// clamped to 1..65500, so 70000 becomes 65500 and 0 becomes 1.
bool ReadPort(const QJsonValue& value, qint32& port) {
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  // The range is checked before the cast, so the static_cast never sees a value it cannot hold.
  if (std::trunc(number) != number || number < std::numeric_limits<qint32>::min() ||
      number > std::numeric_limits<qint32>::max()) {
    return false;
  }
  port = std::clamp(static_cast<qint32>(number), kServerPortMin, kServerPortMax);
  return true;
}

void ReadBool(const QJsonValue& value, bool& flag) {
  // A member of any other kind, or a missing one, keeps the default.
  if (value.isBool()) flag = value.toBool();
}

}  // namespace

TServerProgSettings ServerSettingsFromJson(const QString& text) {
  TServerProgSettings settings;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) return settings;
  const QJsonObject object = doc.object();
  ReadPort(object.value(QStringLiteral("port")), settings.FPort);
  ReadBool(object.value(QStringLiteral("rb4")), settings.Frb4);
  ReadBool(object.value(QStringLiteral("rb6")), settings.Frb6);
  return settings;
}

QString ServerSettingsToJson(const TServerProgSettings& settings) {
  // Written by hand: QJsonObject orders members by name, the stored form by field.
  const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("{\"port\":%1,\"rb4\":%2,\"rb6\":%3}")
      .arg(settings.FPort)
      .arg(flag(settings.Frb4), flag(settings.Frb6));
}
