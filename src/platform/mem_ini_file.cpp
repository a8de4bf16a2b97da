/*
 * Keeps the whole ini file in memory as a list of sections, each holding key-value pairs in file
 * order, and serves every TCustomIniFile operation from that list. The constructor fills the list
 * through Load. Reads and writes locate sections and keys through FindSection, which matches
 * trimmed names without regard to letter case. Every write goes through StoreValue, which checks
 * the line rules first. Dates are stored as calendar text and parsed back by DateTimeFromText, and
 * UpdateFile writes the list out through a QSaveFile.
 */
#include "platform/mem_ini_file.h"

#include "common/datetime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QtDebug>

#include <stdexcept>

namespace {

// Day 0 of the date-time scale; the whole part of a value counts days from this date.
const QDate kEpoch(1899, 12, 30);
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm:ss.zzz");

bool BreaksLine(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

// What one "Ident=Value" line under "[Section]" can hold, names taken without their blanks.
bool Fits(const QString& Section, const QString& Ident, const QString& Value)
{
    const QString ident = Ident.trimmed();
    return !(BreaksLine(Section) || BreaksLine(Ident) || BreaksLine(Value) || Section.contains(u']')
             || ident.isEmpty() || ident.contains(u'=') || ident.startsWith(u';') || ident.startsWith(u'['));
}

void CheckFits(const QString& Section, const QString& Ident, const QString& Value)
{
    if (!Fits(Section, Ident, Value)) {
        throw std::invalid_argument("An ini file cannot hold the key \"" + Ident.toStdString()
                                    + "\" of section \"" + Section.toStdString() + "\" with its value");
    }
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The calendar fields that a date-time value names, read on a scale without clock changes: the
// value is local wall time, and a time that the local clocks skip is still written as it is.
QString DateTimeText(double value)
{
    // The milliseconds are added on UTC, which has no clock changes, so the fields come out
    // exactly as written: 02:30 on a day when the local clock jumps from 02:00 to 03:00 still
    // gives 02:30.
    const QDateTime fields =
        QDateTime(kEpoch, QTime(0, 0), Qt::UTC).addMSecs(DateTimeToMilliseconds(value));
    return fields.date().toString(kDateFormat) + u' ' + fields.time().toString(kTimeFormat);
}

std::optional<double> DateTimeFromText(const QString& text)
{
    // Expects exactly one date and one time; SkipEmptyParts lets extra blanks between them pass.
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 2) return std::nullopt;
    const QDate date = QDate::fromString(parts.at(0), kDateFormat);
    QTime time = QTime::fromString(parts.at(1), kTimeFormat);
    // Also accepts a time without milliseconds, as a hand-edited file may have.
    if (!time.isValid()) time = QTime::fromString(parts.at(1), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    const double day = double(kEpoch.daysTo(date));
    const double fraction = time.msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the time of day is subtracted, mirroring WriteTime: 1899-12-29 06:00 gives
    // day -1 and fraction 0.25, so -1.25.
    return day >= 0 ? day + fraction : day - fraction;
}

}  // namespace

TMemIniFile::TMemIniFile(const QString& AFileName) : TCustomIniFile(AFileName)
{
    Load();
}

void TMemIniFile::Load()
{
    // Only a regular file: a FIFO would block the reader.
    if (!QFileInfo(FileName()).isFile()) return;
    QFile file(FileName());
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Settings file" << FileName()
                             << "cannot be read, starting with empty settings:" << file.errorString();
        return;
    }
    QByteArray data = file.readAll();
    // Without this, a UTF-8 byte order mark would stick to the first line, so the first section or
    // key would not match.
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    QString section;
    bool inSection = false;
    for (const QByteArray& raw : data.split('\n')) {
        // Trimming also drops the carriage return of CRLF line ends.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // The brackets are cut off and the name trimmed: "[ Main ]" gives the section Main.
            section = line.mid(1, line.size() - 2).trimmed();
            inSection = true;
            // A repeated header merges into the first section with that name. A name holding "]"
            // gets no section, and the Fits check below then drops every key under it.
            if (!section.contains(u']') && !FindSection(section)) FSections.append({section, {}});
            continue;
        }
        const qsizetype separator = line.indexOf(u'=');
        // Skips lines before the first header, lines without "=", and lines starting with "=" (an
        // empty key). Only the first "=" separates, so "a=b=c" gives key a and value "b=c".
        if (!inSection || separator <= 0) continue;
        // A hand-edited line that could not be written back as it stands is left out.
        if (!Fits(section, line.left(separator), line.mid(separator + 1))) continue;
        // A repeated key overwrites the earlier value, so the last one in the file wins.
        StoreValue(section, line.left(separator), line.mid(separator + 1));
    }
}

TMemIniFile::TSection* TMemIniFile::FindSection(const QString& Section)
{
    const QString name = Section.trimmed();
    for (TSection& s : FSections) {
        if (SameName(s.Name, name)) return &s;
    }
    return nullptr;
}

std::optional<QString> TMemIniFile::LookupValue(const QString& Section, const QString& Ident)
{
    const TSection* section = FindSection(Section);
    if (!section) return std::nullopt;
    const QString ident = Ident.trimmed();
    for (const auto& [name, value] : section->Values) {
        if (SameName(name, ident)) return value;
    }
    return std::nullopt;
}

void TMemIniFile::StoreValue(const QString& Section, const QString& Ident, const QString& Value)
{
    // The check comes before any change, so a rejected write leaves the sections and keys as they
    // were.
    CheckFits(Section, Ident, Value);
    TSection* section = FindSection(Section);
    if (!section) {
        // A new section takes the trimmed name. An existing one keeps its first spelling, so
        // writing to MAIN after Main still writes under Main.
        FSections.append({Section.trimmed(), {}});
        section = &FSections.last();
    }
    const QString ident = Ident.trimmed();
    for (auto& [name, value] : section->Values) {
        if (SameName(name, ident)) {
            value = Value.trimmed();
            return;
        }
    }
    section->Values.append({ident, Value.trimmed()});
}

QString TMemIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    return LookupValue(Section, Ident).value_or(Default);
}

void TMemIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    StoreValue(Section, Ident, Value);
}

int TMemIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default)
{
    bool ok = false;
    // A missing key reads as empty text, which fails to parse, so both a missing key and text such
    // as "12abc" give Default.
    const int value = LookupValue(Section, Ident).value_or(QString()).toInt(&ok, 10);
    return ok ? value : Default;
}

void TMemIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    StoreValue(Section, Ident, QString::number(Value));
}

bool TMemIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    // Default goes in as 1 or 0, so a missing or non-integer value still returns Default; "2"
    // gives true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    WriteInteger(Section, Ident, Value ? 1 : 0);
}

double TMemIniFile::ReadDateTime(const QString& Section, const QString& Ident, double Default)
{
    const std::optional<QString> text = LookupValue(Section, Ident);
    return text ? DateTimeFromText(*text).value_or(Default) : Default;
}

double TMemIniFile::ReadFloat(const QString& Section, const QString& Ident, double Default)
{
    bool ok = false;
    const double value = LookupValue(Section, Ident).value_or(QString()).toDouble(&ok);
    return ok ? value : Default;
}

void TMemIniFile::WriteDateTime(const QString& Section, const QString& Ident, double Value)
{
    // Called for its check only: an out-of-range or NaN value throws here, before StoreValue
    // changes anything.
    CheckedDateTime(Section, Ident, Value);
    StoreValue(Section, Ident, DateTimeText(Value));
}

void TMemIniFile::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    // Writes the shortest text that reads back to the same double: 0.1 is written as 0.1, not
    // 0.10000000000000001.
    StoreValue(Section, Ident, QString::number(Value, 'g', QLocale::FloatingPointShortest));
}

void TMemIniFile::ReadSection(const QString& Section, QStringList& Strings)
{
    Strings.clear();
    if (const TSection* section = FindSection(Section)) {
        for (const auto& entry : section->Values) Strings.append(entry.first);
    }
}

void TMemIniFile::ReadSections(QStringList& Strings)
{
    Strings.clear();
    for (const TSection& section : FSections) Strings.append(section.Name);
}

void TMemIniFile::ReadSectionValues(const QString& Section, QStringList& Strings)
{
    Strings.clear();
    if (const TSection* section = FindSection(Section)) {
        for (const auto& [name, value] : section->Values) Strings.append(name + u'=' + value);
    }
}

void TMemIniFile::EraseSection(const QString& Section)
{
    const QString name = Section.trimmed();
    FSections.removeIf([&](const TSection& s) { return SameName(s.Name, name); });
}

void TMemIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    TSection* section = FindSection(Section);
    if (!section) return;
    const QString ident = Ident.trimmed();
    section->Values.removeIf([&](const QPair<QString, QString>& e) { return SameName(e.first, ident); });
}

void TMemIniFile::UpdateFile()
{
    QString text;
    for (const TSection& section : FSections) {
        // Puts a blank line between sections and none before the first. A section without keys is
        // still written as its header.
        if (!text.isEmpty()) text += u'\n';
        text += u'[' + section.Name + QStringLiteral("]\n");
        for (const auto& [name, value] : section.Values) text += name + u'=' + value + u'\n';
    }
    const std::string failure = "Cannot write the settings file " + FileName().toStdString() + ": ";
    if (!QDir().mkpath(QFileInfo(FileName()).absolutePath()))
        throw std::runtime_error(failure + "its folder cannot be created");
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the earlier file whole.
    QSaveFile file(FileName());
    const QByteArray data = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw std::runtime_error(failure + file.errorString().toStdString());
}
