#pragma once

// An ini file held in memory: read whole when the object is made, changed in memory only, and
// written back whole by UpdateFile. Main thread only.
//
//   [Section]
//   Ident=Value
//
// UTF-8 text. Section and key names match without regard to letter case and keep the spelling
// they were first written with. Blanks around names and values are not kept; comment lines
// (";"), lines before the first section and lines without "=" are skipped and not written back.
// Values are text: integers in decimal, Booleans 1 and 0, doubles in the shortest form that reads
// back the same, date-time values as local calendar fields "yyyy-MM-dd HH:mm:ss.zzz". A read of
// a missing key, or of text that is not of the kind asked for, gives the default.
//
// The list readers follow ini files rather than the user defaults: ReadSection gives the key
// names, ReadSectionValues the "Ident=Value" lines, ReadSections the section names.

#include "platform/custom_ini_file.h"

#include <QList>
#include <QPair>

#include <optional>

class TMemIniFile final : public TCustomIniFile {
public:
    // Reads AFileName when it is a regular file; anything else (nothing there yet, a folder, a
    // FIFO) starts empty, and so does a file that cannot be read (with a warning).
    explicit TMemIniFile(const QString& AFileName);

    // The writes throw std::invalid_argument for names or values that one line of the file
    // cannot hold (a line break anywhere, "=" in Ident, "]" in Section, an empty Ident or one
    // that starts with ";" or "["); nothing is changed then.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    int ReadInteger(const QString& Section, const QString& Ident, int Default) override;
    void WriteInteger(const QString& Section, const QString& Ident, int Value) override;
    // A whole number other than 0 is true.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) override;
    void WriteBool(const QString& Section, const QString& Ident, bool Value) override;
    // Milliseconds kept. ReadDate and ReadTime derive from it, WriteDate and WriteTime from
    // WriteDateTime (custom_ini_file.h), which throws std::invalid_argument for a value that
    // names no date from year 1 to 9999.
    double ReadDateTime(const QString& Section, const QString& Ident, double Default) override;
    double ReadFloat(const QString& Section, const QString& Ident, double Default) override;
    void WriteDateTime(const QString& Section, const QString& Ident, double Value) override;
    void WriteFloat(const QString& Section, const QString& Ident, double Value) override;
    void ReadSection(const QString& Section, QStringList& Strings) override;
    void ReadSections(QStringList& Strings) override;
    void ReadSectionValues(const QString& Section, QStringList& Strings) override;
    void EraseSection(const QString& Section) override;
    // The section stays, also when this was its last key.
    void DeleteKey(const QString& Section, const QString& Ident) override;
    // Writes the file (and its folder, when missing) at once. Throws std::runtime_error naming
    // the file and the reason when it cannot be written; the values stay in memory.
    void UpdateFile() override;

private:
    struct TSection {
        QString Name;
        QList<QPair<QString, QString>> Values;  // Ident, Value in file order
    };

    void Load();
    TSection* FindSection(const QString& Section);
    std::optional<QString> LookupValue(const QString& Section, const QString& Ident);
    void StoreValue(const QString& Section, const QString& Ident, const QString& Value);

    QList<TSection> FSections;
};
