#pragma once

// The settings store over the user defaults (user_defaults.h), seen as an ini file: a section
// is a top-level key whose value is a dictionary; an empty section name addresses top-level
// keys directly (value operations and DeleteKey). Values keep their kind; a read that finds
// no value, or one of a kind it cannot read, returns its default. Any number of instances over
// one file share its values. Main thread only.
//
//   TUserInifile ini;   // this program's file in the XDG config folder
//   QString gui = ini.ReadString("vlp_serv_main", "gui", "{}");
//   ini.WriteString("vlp_serv_main", "gui", gui);
//   ini.UpdateFile();   // throws std::runtime_error "Error synchronizing user defaults"

#include "platform/custom_ini_file.h"
#include "platform/user_defaults.h"

#include <QVariantMap>

#include <optional>

class TUserInifile final : public TCustomIniFile {
public:
    // The program's own file: TUserDefaults::DefaultFilePath(). FileName() is empty.
    TUserInifile();
    // The file AFileName (tests, other programs' settings).
    explicit TUserInifile(const QString& AFileName);

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    int ReadInteger(const QString& Section, const QString& Ident, int Default) override;
    void WriteInteger(const QString& Section, const QString& Ident, int Value) override;
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) override;
    void WriteBool(const QString& Section, const QString& Ident, bool Value) override;
    // Whole seconds. ReadDate and ReadTime derive from it, WriteDate and WriteTime from
    // WriteDateTime (custom_ini_file.h).
    double ReadDateTime(const QString& Section, const QString& Ident, double Default) override;
    double ReadFloat(const QString& Section, const QString& Ident, double Default) override;
    // Stores the local date-time, milliseconds included; throws std::invalid_argument for a
    // value that names no date from year 1 to 9999 (NaN included).
    void WriteDateTime(const QString& Section, const QString& Ident, double Value) override;
    void WriteFloat(const QString& Section, const QString& Ident, double Value) override;
    using TCustomIniFile::ReadDate;
    using TCustomIniFile::ReadTime;
    using TCustomIniFile::WriteDate;
    using TCustomIniFile::WriteTime;
    // Lines "key=display text" of the section's keys.
    void ReadSection(const QString& Section, QStringList& Strings) override;
    // The top-level keys that hold a dictionary.
    void ReadSections(QStringList& Strings) override;
    // The display texts of the section's values.
    void ReadSectionValues(const QString& Section, QStringList& Strings) override;
    // Removes the key Section when it holds a dictionary; anything else is left alone.
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    // Throws std::runtime_error("Error synchronizing user defaults") when the file cannot be
    // written; the values stay in memory.
    void UpdateFile() override;

    // Top-level keys (an empty section).
    bool ReadBool(const QString& Ident, bool Default);
    void WriteBool(const QString& Ident, bool Value);
    QString ReadString(const QString& Ident, const QString& Default);
    void WriteString(const QString& Ident, const QString& Value);
    int ReadInteger(const QString& Ident, int Default);
    void WriteInteger(const QString& Ident, int Value);
    double ReadDate(const QString& Ident, double Default);
    void WriteDate(const QString& Ident, double Value);
    double ReadDateTime(const QString& Ident, double Default);
    void WriteDateTime(const QString& Ident, double Value);
    double ReadFloat(const QString& Ident, double Default);
    void WriteFloat(const QString& Ident, double Value);
    double ReadTime(const QString& Ident, double Default);
    void WriteTime(const QString& Ident, double Value);
    void DeleteKey(const QString& Ident);
    // A text literal would silently become a Boolean here: ReadBool("sect", "key") is a mistake.
    bool ReadBool(const QString& Ident, const char* Default) = delete;
    void WriteBool(const QString& Ident, const char* Value) = delete;

private:
    // The section's dictionary; empty for a missing section, which only a write (DeleteKey
    // included) creates; nullopt when the key holds a plain value, which is left as it is.
    std::optional<QVariantMap> GetSectionDict(const QString& Section);
    // The stored value or an invalid QVariant.
    QVariant LookupValue(const QString& Section, const QString& Ident);
    void StoreValue(const QString& Section, const QString& Ident, const QVariant& Value);

    TUserDefaults FDefaults;
};

// Registers IIniFileService in TPlatformServices::Current(): a write-through TXplatIniFile that
// owns a TUserInifile over the program's own file. Call at start-up, once the application name
// is set; UnregisterIniFileService drops the registry's reference again.
void RegisterIniFileService();
void UnregisterIniFileService();
