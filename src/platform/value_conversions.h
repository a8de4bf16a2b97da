#pragma once

// Conversions between the program's own values and the values of the user-defaults store.
// A stored value is a QVariant holding one of: QString, an integer (int, or qlonglong when a
// hand-edited file holds a wider number), bool, double, QDateTime (local time), QVariantMap
// (a dictionary) or QVariantList.
//
// Readers check the kind they are given and return nullopt for a value they cannot read, so a
// damaged or hand-edited settings file makes the caller fall back to its default instead of
// failing. Number readers also accept strings, read by the leading-number rules noted below.
//
// Date-time values: days since 1899-12-30 00:00 local time, the fraction being the time of day;
// before that date the value is negative and the fraction still counts forward from midnight
// (-1.25 is 1899-12-29 06:00). Both directions use local calendar fields, so a value written and
// read on one machine comes back unchanged but for its milliseconds. Stateless; any thread.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The string itself; nullopt for any other kind.
std::optional<QString> NSIdToStr(const QVariant& AId);
QVariant StrToNSId(const QString& AStr);

// Name of the value's kind: "String", "Integer", "Boolean", "Double", "Date", "Dictionary",
// "Array"; empty for no value.
QString NSIdClassName(const QVariant& AId);

// Display text: for a date its local date and time (the user's short date and long time, no
// milliseconds); for anything else its description (a Boolean gives "1" or "0").
QString NSIdToDisplayStr(const QVariant& AId);

// Integer value, the low 32 bits of the 64-bit value: numbers (a double is cut towards zero),
// Booleans (1, 0) and strings (leading white space, optional sign, decimal digits; 0 when
// there are none).
std::optional<int> NSIdToInt(const QVariant& AId);
// Double value of numbers, Booleans and strings (the longest leading decimal number; 0 if none).
std::optional<double> NSIdToFloat(const QVariant& AId);
// Boolean value: numbers are true when not zero; a string is true when, after leading white
// space, an optional sign and leading zeros, it starts with Y, y, T, t or a digit 1 to 9.
std::optional<bool> NSIdToBool(const QVariant& AId);

// The typed twins: for a value whose kind the caller knows (a string, a number), the plain
// result; no value, or one of another kind, gives the empty string, 0, 0.0 or false, as a
// message to no object answers.
QString NSStrToStr(const QVariant& AStr);
int NSNumberToInt(const QVariant& ANumber);
double NSNumberToFloat(const QVariant& ANumber);
bool NSNumberToBool(const QVariant& ANumber);

QVariant IntToNSId(int AValue);
QVariant FloatToNSId(double AValue);
QVariant BoolToNSId(bool AValue);

// The local date-time named by ADateTime, milliseconds included. A local time that the clocks
// skip (the hour lost to a daylight-saving change) moves forward by the length of the gap.
// Invalid for NaN or a value outside 0001-01-01 to 9999-12-31.
QDateTime DateTimeToNSDate(double ADateTime);

// The date-time value of a stored date, whole seconds; nullopt for other kinds.
std::optional<double> NSIdToDateTime(const QVariant& AId);
// The local calendar fields of ADate, whole seconds; nullopt for an invalid date or a local
// year outside 1 to 9999.
std::optional<double> NSDateToDateTime(const QDateTime& ADate);
