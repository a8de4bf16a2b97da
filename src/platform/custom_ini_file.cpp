/*
 * Supplies the date-only and time-only reads and writes on top of ReadDateTime and WriteDateTime,
 * which subclasses implement. Each call goes through the virtual table, so a subclass's stored
 * date-time format serves these too. CheckedDateTime is the shared range check that a subclass's
 * WriteDateTime can run before storing.
 */
#include "platform/custom_ini_file.h"

#include "platform/value_conversions.h"

#include <cmath>
#include <stdexcept>

double TCustomIniFile::ReadDate(const QString& Section, const QString& Ident, double Default)
{
    // Cuts towards zero: 45000.75 gives 45000, and -1.25 gives -1.
    return std::trunc(ReadDateTime(Section, Ident, Default));
}

double TCustomIniFile::ReadTime(const QString& Section, const QString& Ident, double Default)
{
    const double value = ReadDateTime(Section, Ident, Default);
    return value - std::trunc(value);
}

void TCustomIniFile::WriteDate(const QString& Section, const QString& Ident, double Value)
{
    WriteDateTime(Section, Ident, std::trunc(Value));
}

void TCustomIniFile::WriteTime(const QString& Section, const QString& Ident, double Value)
{
    // The time of day runs forward from midnight also before 1899-12-30, where the value is
    // negative (-1.25 is 06:00), so it is the fraction's magnitude.
    WriteDateTime(Section, Ident, std::fabs(Value - std::trunc(Value)) + 2.0);
}

QDateTime TCustomIniFile::CheckedDateTime(const QString& Section, const QString& Ident, double Value)
{
    const QDateTime date = DateTimeToNSDate(Value);
    if (!date.isValid()) {
        throw std::invalid_argument("Invalid date-time value for " + Section.toStdString() + "/"
                                    + Ident.toStdString());
    }
    return date;
}
