#pragma once

// The settings service: values addressed by a section and a key (Ident), as in an ini file.
// Date-time values are days since 1899-12-30 00:00 local time (see value_conversions.h).
// Implementations are used from the main thread only.

#include <QString>
#include <QStringList>

class IIniFileService {
public:
    // Identity under which the service is registered (platform_services.h).
    static constexpr const char* IID = "{6024D9FD-3B3B-4B5A-B767-D87993B2E32D}";

    virtual ~IIniFileService() = default;

    virtual bool ReadBool(const QString& Section, const QString& Ident, bool Default) = 0;
    virtual void WriteBool(const QString& Section, const QString& Ident, bool Value) = 0;
    virtual QString ReadString(const QString& Section, const QString& Ident, const QString& Default) = 0;
    virtual void WriteString(const QString& Section, const QString& Ident, const QString& Value) = 0;
    virtual int ReadInteger(const QString& Section, const QString& Ident, int Default) = 0;
    virtual void WriteInteger(const QString& Section, const QString& Ident, int Value) = 0;
    virtual double ReadDate(const QString& Section, const QString& Ident, double Default) = 0;
    virtual void WriteDate(const QString& Section, const QString& Ident, double Value) = 0;
    virtual double ReadDateTime(const QString& Section, const QString& Ident, double Default) = 0;
    virtual void WriteDateTime(const QString& Section, const QString& Ident, double Value) = 0;
    virtual double ReadTime(const QString& Section, const QString& Ident, double Default) = 0;
    virtual void WriteTime(const QString& Section, const QString& Ident, double Value) = 0;
    virtual double ReadFloat(const QString& Section, const QString& Ident, double Default) = 0;
    virtual void WriteFloat(const QString& Section, const QString& Ident, double Value) = 0;
    // The three list readers clear Strings and fill it.
    virtual void ReadSection(const QString& Section, QStringList& Strings) = 0;
    virtual void ReadSections(QStringList& Strings) = 0;
    virtual void ReadSectionValues(const QString& Section, QStringList& Strings) = 0;
    virtual void EraseSection(const QString& Section) = 0;
    virtual void DeleteKey(const QString& Section, const QString& Ident) = 0;
    // Writes the values through to their storage; throws std::runtime_error when that fails.
    virtual void UpdateFile() = 0;
};
