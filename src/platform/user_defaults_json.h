#pragma once

// The JSON layout of the user-defaults file. JSON has strings, numbers, Booleans, objects and
// arrays; the two kinds it lacks are written as one-member objects:
//   a date:                 {"$date": "2024-05-06T10:00:00.000Z"}  (the instant, UTC)
//   a double that JSON would read back as an integer (a whole or non-finite value):
//                           {"$double": "2"}, {"$double": "nan"}, {"$double": "-inf"}
// Other doubles are plain JSON numbers, written so that they read back exactly.

#include <QJsonObject>
#include <QVariantMap>

// Values with no JSON form (invalid QDateTime, unknown types) are left out.
QJsonObject UserDefaultsToJson(const QVariantMap& AValues);
// null members and malformed tagged objects are left out.
QVariantMap UserDefaultsFromJson(const QJsonObject& AObject);
