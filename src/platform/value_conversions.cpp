/*
 * Converts between the program's own values and the QVariant values of the user-defaults store,
 * and between stored dates and day-count date-time numbers. Every reader first sorts the variant
 * into a Kind with KindOf and then handles only the kinds it can read, so any other kind gives
 * nullopt. Strings are read with small hand-written scanners for leading integers, leading
 * decimals and leading Boolean text. Date-time values go through local calendar fields in both
 * directions: DecodeDateTime with LocalDateTime on the way in, and EncodeDateTime on the way out.
 * Nothing is shared between calls.
 */
#include "platform/value_conversions.h"

#include "common/datetime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// The store's value kinds; Other stands for any Qt type the store does not define, and
// NSIdClassName reports it by its Qt type name.
enum class Kind { None, String, Integer, Boolean, Double, Date, Dictionary, Array, Other };

// Every signed and unsigned integer width maps to Integer and Float maps to Double, so readers
// need only one case for each.
Kind KindOf(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType: return Kind::None;
    case QMetaType::QString: return Kind::String;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Kind::Integer;
    case QMetaType::Bool: return Kind::Boolean;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Double;
    case QMetaType::QDateTime: return Kind::Date;
    case QMetaType::QVariantMap: return Kind::Dictionary;
    case QMetaType::QVariantList: return Kind::Array;
    default: return Kind::Other;
    }
}

// Used only by LocalDateTime, to look one day back from a skipped local time.
constexpr qint64 kMsPerDay = 86400000;
// Day zero of the date-time numbers: value 1.5 is 1899-12-31 12:00.
const QDate kEpoch(1899, 12, 30);

// Keeps the low 32 bits and reads them as signed: 0x100000005 gives 5, and 0xFFFFFFFF gives -1.
int Low32(quint64 bits)
{
    return static_cast<int>(static_cast<quint32>(bits & 0xFFFFFFFFu));
}

// A double cut towards zero into 64 bits, saturating; NaN gives 0.
qint64 TruncToInt64(double d)
{
    if (std::isnan(d)) return 0;
    // The literal rounds to 2^63, the first double the cast cannot hold, so >= is what catches it.
    if (d >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// Index of the first non-space character at or after i; s.size() when the rest is all space.
qsizetype SkipSpace(QStringView s, qsizetype i)
{
    while (i < s.size() && s[i].isSpace()) ++i;
    return i;
}

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Leading white space, optional sign, decimal digits; 0 when there are none; saturates.
qint64 LeadingInteger(QStringView s)
{
    qsizetype i = SkipSpace(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    quint64 magnitude = 0;
    // A negative number may reach one more than qint64 max, so "-9223372036854775808" is read
    // exactly.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        const quint64 digit = s[i].unicode() - u'0';
        // The check runs before the multiply, so magnitude never wraps; once it has reached limit
        // it stays there for the remaining digits.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // With magnitude at 2^63 the unsigned negation gives qint64 min.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

// The longest leading text in decimal number syntax, after white space; 0 when there is none.
double LeadingDouble(QStringView s)
{
    const qsizetype start = SkipSpace(s, 0);
    qsizetype i = start;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    qsizetype digits = 0;
    // Digits on both sides of the point are counted together: ".5" reads as 0.5, but "." or a lone
    // sign gives 0.
    for (; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == u'.') {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return 0.0;
    // The exponent is taken only when at least one digit follows it, so "1e" and "2e+" read as 1
    // and 2.
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j])) ++j;
            i = j;
        }
    }
    // Out of range gives an infinity or zero, which is what the number is closest to.
    return s.mid(start, i - start).toDouble();
}

bool LeadingBool(QStringView s)
{
    qsizetype i = SkipSpace(s, 0);
    // A sign is skipped and then leading zeros, so "+007" is true and "000" or "-0" is false.
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
    while (i < s.size() && s[i] == u'0') ++i;
    if (i >= s.size()) return false;
    const QChar c = s[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// Day and time of day of a date-time value; false when it names no date from 0001 to 9999.
bool DecodeDateTime(double value, QDate& date, int& msOfDay)
{
    // 3.0e6 days is about 8200 years on either side of the epoch, which covers 0001 to 9999 and
    // keeps huge or infinite values away from addDays.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return false;
    const TDayAndTime parts = SplitDateTime(value);
    date = kEpoch.addDays(parts.day);
    msOfDay = int(parts.msOfDay);
    // The year is checked after the addition, so a value inside the bound but outside 0001 to 9999
    // still fails.
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

double EncodeDateTime(QDate date, int secondsOfDay)
{
    const double days = double(kEpoch.daysTo(date));
    const double time = secondsOfDay / 86400.0;
    // Before the epoch the fraction is subtracted, because it counts forward from midnight:
    // 1899-12-29 06:00 has days -1 and time 0.25, which gives -1.25.
    return days >= 0 ? days + time : days - time;
}

QDateTime LocalDateTime(QDate date, QTime time)
{
    // Built in local time; it is invalid when the clocks skip this wall time.
    QDateTime dt(date, time);
    if (dt.isValid()) return dt;
    // The clocks skip this local time. Read it with the offset in force before the change,
    // which moves it forward by the length of the gap: 02:30 becomes 03:30 after a one-hour
    // change. A day before is far enough back to be clear of the change.
    const qint64 asUtc = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    const int offsetBefore = QDateTime::fromMSecsSinceEpoch(asUtc - kMsPerDay).offsetFromUtc();
    return QDateTime::fromMSecsSinceEpoch(asUtc - qint64(offsetBefore) * 1000);
}

// The locale's long time format without the time zone: dates are shown as local wall time.
QString TimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        // The quote is toggled before the test, so the quote characters themselves are still
        // copied, and any t inside quoted text is kept.
        if (c == u'\'') quoted = !quoted;
        // Unquoted t letters are the zone fields: "h:mm:ss t" becomes "h:mm:ss", and trimmed()
        // removes the space left behind.
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.trimmed();
}

}  // namespace

std::optional<QString> NSIdToStr(const QVariant& AId)
{
    if (KindOf(AId) != Kind::String) return std::nullopt;
    return AId.toString();
}

QVariant StrToNSId(const QString& AStr)
{
    return QVariant(AStr);
}

QString NSIdClassName(const QVariant& AId)
{
    switch (KindOf(AId)) {
    case Kind::None: return {};
    case Kind::String: return QStringLiteral("String");
    case Kind::Integer: return QStringLiteral("Integer");
    case Kind::Boolean: return QStringLiteral("Boolean");
    case Kind::Double: return QStringLiteral("Double");
    case Kind::Date: return QStringLiteral("Date");
    case Kind::Dictionary: return QStringLiteral("Dictionary");
    case Kind::Array: return QStringLiteral("Array");
    case Kind::Other: break;
    }
    // A kind the store does not define is named by its Qt type name.
    return QString::fromLatin1(AId.typeName());
}

QString NSIdToDisplayStr(const QVariant& AId)
{
    // For a date outside years 1 to 9999, NSIdToDateTime gives nullopt, and the text is then the
    // ISO form of the local time.
    if (NSIdClassName(AId).endsWith(QLatin1String("Date"))) {
        const QDateTime local = AId.toDateTime().toLocalTime();
        if (!NSIdToDateTime(AId)) return local.toString(Qt::ISODate);
        const QLocale locale;
        // The QTime is rebuilt from hour, minute and second, which drops milliseconds even when
        // the format would show them.
        const QTime time = local.time();
        return locale.toString(local.date(), QLocale::ShortFormat) + u' '
               + locale.toString(QTime(time.hour(), time.minute(), time.second()),
                                 TimeFormatWithoutZone(locale));
    }
    switch (KindOf(AId)) {
    case Kind::Boolean: return AId.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Double:
        // The shortest text that reads back as the same double.
        return QString::number(AId.toDouble(), 'g', QLocale::FloatingPointShortest);
    case Kind::Dictionary:
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(AId.toMap())).toJson(QJsonDocument::Compact));
    case Kind::Array:
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromVariantList(AId.toList())).toJson(QJsonDocument::Compact));
    default: return AId.toString();
    }
}

std::optional<int> NSIdToInt(const QVariant& AId)
{
    switch (KindOf(AId)) {
    case Kind::Integer:
        // Unsigned 64-bit values are read unsigned, so one above qint64 max keeps its low bits
        // instead of saturating: 4294967297 gives 1.
        return AId.metaType().id() == QMetaType::ULongLong || AId.metaType().id() == QMetaType::ULong
                   ? Low32(AId.toULongLong())
                   : Low32(quint64(AId.toLongLong()));
    case Kind::Boolean: return AId.toBool() ? 1 : 0;
    case Kind::Double: return Low32(quint64(TruncToInt64(AId.toDouble())));
    case Kind::String: return Low32(quint64(LeadingInteger(AId.toString())));
    default: return std::nullopt;
    }
}

std::optional<double> NSIdToFloat(const QVariant& AId)
{
    switch (KindOf(AId)) {
    case Kind::Integer:
    case Kind::Double:
        return AId.toDouble();
    case Kind::Boolean: return AId.toBool() ? 1.0 : 0.0;
    case Kind::String: return LeadingDouble(AId.toString());
    default: return std::nullopt;
    }
}

std::optional<bool> NSIdToBool(const QVariant& AId)
{
    switch (KindOf(AId)) {
    // A negative integer becomes a nonzero unsigned value, so it is also true.
    case Kind::Integer: return AId.toULongLong() != 0;
    case Kind::Double: return AId.toDouble() != 0.0;
    case Kind::Boolean: return AId.toBool();
    case Kind::String: return LeadingBool(AId.toString());
    default: return std::nullopt;
    }
}

QString NSStrToStr(const QVariant& AStr)
{
    return NSIdToStr(AStr).value_or(QString());
}

int NSNumberToInt(const QVariant& ANumber)
{
    return NSIdToInt(ANumber).value_or(0);
}

double NSNumberToFloat(const QVariant& ANumber)
{
    return NSIdToFloat(ANumber).value_or(0.0);
}

bool NSNumberToBool(const QVariant& ANumber)
{
    return NSIdToBool(ANumber).value_or(false);
}

QVariant IntToNSId(int AValue)
{
    return QVariant(AValue);
}

QVariant FloatToNSId(double AValue)
{
    return QVariant(AValue);
}

QVariant BoolToNSId(bool AValue)
{
    return QVariant(AValue);
}

QDateTime DateTimeToNSDate(double ADateTime)
{
    QDate date;
    int msOfDay = 0;
    if (!DecodeDateTime(ADateTime, date, msOfDay)) return {};
    // Milliseconds of the fraction survive into the QTime; the way back keeps whole seconds only.
    return LocalDateTime(date, QTime::fromMSecsSinceStartOfDay(msOfDay));
}

std::optional<double> NSIdToDateTime(const QVariant& AId)
{
    if (KindOf(AId) != Kind::Date) return std::nullopt;
    // An invalid QDateTime stored as a Date still gives nullopt, through NSDateToDateTime's
    // validity check.
    return NSDateToDateTime(AId.toDateTime());
}

std::optional<double> NSDateToDateTime(const QDateTime& ADate)
{
    if (!ADate.isValid()) return std::nullopt;
    const QDateTime local = ADate.toLocalTime();
    const QDate date = local.date();
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return std::nullopt;
    // Integer division drops milliseconds, so 12:00:00.999 is stored as 12:00:00.
    return EncodeDateTime(date, local.time().msecsSinceStartOfDay() / 1000);
}
