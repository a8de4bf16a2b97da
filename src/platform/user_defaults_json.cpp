/*
 * Converts the user-defaults dictionary to and from a JSON object, recursing through nested maps
 * and lists. Kinds that JSON lacks are wrapped on the way out in one-member tagged objects and
 * unwrapped on the way in. A value with no form on either side is dropped on its own, so the rest
 * of the conversion still goes ahead.
 */
#include "platform/user_defaults_json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QLocale>
#include <QVariantList>

#include <cmath>
#include <optional>

namespace {

const QString kDateTag = QStringLiteral("$date");
const QString kDoubleTag = QStringLiteral("$double");

// The JSON reader turns every number without a fraction that fits 64 bits into an integer.
bool ReadsBackAsInteger(double d)
{
    // 2.0 is whole and below 2^63, so it is tagged; 2.5 stays a plain number; NaN and the
    // infinities are tagged because they are not finite.
    return !std::isfinite(d) || (d == std::trunc(d) && std::fabs(d) < 9223372036854775808.0);
}

std::optional<QJsonValue> ToJson(const QVariant& v);

QJsonArray ListToJson(const QVariantList& list)
{
    QJsonArray out;
    for (const QVariant& item : list) {
        if (auto json = ToJson(item)) out.append(*json);
    }
    return out;
}

std::optional<QJsonValue> ToJson(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString: return QJsonValue(v.toString());
    case QMetaType::Bool: return QJsonValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QJsonValue(qint64(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!ReadsBackAsInteger(d)) return QJsonValue(d);
        // FloatingPointShortest gives the shortest text that parses back to the same double, so
        // 2.0 is stored as "2".
        return QJsonObject{{kDoubleTag, QString::number(d, 'g', QLocale::FloatingPointShortest)}};
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) return std::nullopt;
        // The instant is kept in UTC with milliseconds; TaggedFromJson returns it as local time,
        // so the instant survives but not the original time zone.
        return QJsonObject{{kDateTag, dt.toUTC().toString(Qt::ISODateWithMs)}};
    }
    case QMetaType::QVariantMap: return UserDefaultsToJson(v.toMap());
    case QMetaType::QVariantList: return ListToJson(v.toList());
    default: return std::nullopt;
    }
}

QVariant FromJson(const QJsonValue& json);

QVariant TaggedFromJson(const QString& tag, const QJsonValue& json)
{
    // A tag whose value is not a string is malformed and yields an invalid QVariant, which the
    // callers drop.
    if (!json.isString()) return {};
    const QString text = json.toString();
    if (tag == kDateTag) {
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        return dt.isValid() ? QVariant(dt.toLocalTime()) : QVariant();
    }
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok ? QVariant(d) : QVariant();
}

QVariant FromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::String: return json.toString();
    case QJsonValue::Bool: return json.toBool();
    case QJsonValue::Double: {
        const QVariant n = json.toVariant();
        // A number read as LongLong is narrowed to int when it fits: 42 comes back as int,
        // 5000000000 as qint64. A number with a fraction comes back as double.
        if (n.metaType().id() != QMetaType::LongLong) return n.toDouble();
        const qint64 i = n.toLongLong();
        return i == qint64(int(i)) ? QVariant(int(i)) : QVariant(i);
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        // Only a one-member object with a known tag is unwrapped; any other object, even one with
        // a "$date" member among others, is read as a nested dictionary.
        if (object.size() == 1) {
            const QString tag = object.begin().key();
            if (tag == kDateTag || tag == kDoubleTag) return TaggedFromJson(tag, object.begin().value());
        }
        return UserDefaultsFromJson(object);
    }
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : json.toArray()) {
            QVariant v = FromJson(item);
            // Invalid items (null members, malformed tags) are skipped, so the list can come back
            // shorter than the array.
            if (v.isValid()) list.append(std::move(v));
        }
        return list;
    }
    default: return {};
    }
}

}  // namespace

QJsonObject UserDefaultsToJson(const QVariantMap& AValues)
{
    QJsonObject out;
    for (auto it = AValues.cbegin(); it != AValues.cend(); ++it) {
        if (auto json = ToJson(it.value())) out.insert(it.key(), *json);
    }
    return out;
}

QVariantMap UserDefaultsFromJson(const QJsonObject& AObject)
{
    QVariantMap out;
    for (auto it = AObject.begin(); it != AObject.end(); ++it) {
        QVariant v = FromJson(it.value());
        if (v.isValid()) out.insert(it.key(), std::move(v));
    }
    return out;
}
