#pragma once

// Base of the ini-file objects: a file name and the ini-file operations, all virtual, with the
// meaning of IIniFileService (ini_file_service.h). TXplatIniFile forwards to one of these.

#include <QDateTime>
#include <QString>
#include <QStringList>

class TCustomIniFile {
public:
    explicit TCustomIniFile(const QString& AFileName) : FFileName(AFileName) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const QString& FileName() const { return FFileName; }

    virtual QString ReadString(const QString& Section, const QString& Ident, const QString& Default) = 0;
    virtual void WriteString(const QString& Section, const QString& Ident, const QString& Value) = 0;
    virtual int ReadInteger(const QString& Section, const QString& Ident, int Default) = 0;
    virtual void WriteInteger(const QString& Section, const QString& Ident, int Value) = 0;
    virtual bool ReadBool(const QString& Section, const QString& Ident, bool Default) = 0;
    virtual void WriteBool(const QString& Section, const QString& Ident, bool Value) = 0;
    virtual double ReadDateTime(const QString& Section, const QString& Ident, double Default) = 0;
    virtual double ReadFloat(const QString& Section, const QString& Ident, double Default) = 0;
    virtual void WriteDateTime(const QString& Section, const QString& Ident, double Value) = 0;
    virtual void WriteFloat(const QString& Section, const QString& Ident, double Value) = 0;
    // Unless overridden, through ReadDateTime and WriteDateTime (and so through the virtual
    // table): ReadDate is the whole days (cut towards zero) of ReadDateTime, ReadTime its
    // fraction, so a missing value gives those of Default; WriteDate stores the date at
    // midnight, WriteTime the time of day on 1900-01-01.
    virtual double ReadDate(const QString& Section, const QString& Ident, double Default);
    virtual double ReadTime(const QString& Section, const QString& Ident, double Default);
    virtual void WriteDate(const QString& Section, const QString& Ident, double Value);
    virtual void WriteTime(const QString& Section, const QString& Ident, double Value);
    virtual void ReadSection(const QString& Section, QStringList& Strings) = 0;
    virtual void ReadSections(QStringList& Strings) = 0;
    virtual void ReadSectionValues(const QString& Section, QStringList& Strings) = 0;
    virtual void EraseSection(const QString& Section) = 0;
    virtual void DeleteKey(const QString& Section, const QString& Ident) = 0;
    virtual void UpdateFile() = 0;

protected:
    // The local date-time that Value names; throws std::invalid_argument for a value that names
    // no date from year 1 to 9999 (NaN included).
    static QDateTime CheckedDateTime(const QString& Section, const QString& Ident, double Value);

private:
    QString FFileName;
};
