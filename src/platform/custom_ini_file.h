#pragma once

// Base of the ini-file objects: a file name and the ini-file operations, all virtual, with the
// meaning of IIniFileService (ini_file_service.h). TXplatIniFile forwards to one of these.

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
    virtual double ReadDate(const QString& Section, const QString& Ident, double Default) = 0;
    virtual double ReadDateTime(const QString& Section, const QString& Ident, double Default) = 0;
    virtual double ReadFloat(const QString& Section, const QString& Ident, double Default) = 0;
    virtual double ReadTime(const QString& Section, const QString& Ident, double Default) = 0;
    virtual void WriteDate(const QString& Section, const QString& Ident, double Value) = 0;
    virtual void WriteDateTime(const QString& Section, const QString& Ident, double Value) = 0;
    virtual void WriteFloat(const QString& Section, const QString& Ident, double Value) = 0;
    virtual void WriteTime(const QString& Section, const QString& Ident, double Value) = 0;
    virtual void ReadSection(const QString& Section, QStringList& Strings) = 0;
    virtual void ReadSections(QStringList& Strings) = 0;
    virtual void ReadSectionValues(const QString& Section, QStringList& Strings) = 0;
    virtual void EraseSection(const QString& Section) = 0;
    virtual void DeleteKey(const QString& Section, const QString& Ident) = 0;
    virtual void UpdateFile() = 0;

private:
    QString FFileName;
};
