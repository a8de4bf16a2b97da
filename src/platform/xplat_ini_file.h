#pragma once

// The settings service over an ini-file object: every operation is forwarded unchanged to the
// wrapped object. With write-through, every write, EraseSection and DeleteKey is followed by
// the object's UpdateFile, whose failure then surfaces from that call (the change itself is
// already made in memory). Held through std::shared_ptr<IIniFileService>. Main thread only.

#include "platform/custom_ini_file.h"
#include "platform/ini_file_service.h"

// The file name of AExecutablePath without its (last) extension; "Prefs" when that is empty.
QString OwnIniFileName(const QString& AExecutablePath);
// "<Documents>/<name>.ini": the user's Documents folder as Qt reports it (the XDG documents
// folder) and OwnIniFileName of the running executable (empty without a core application).
QString OwnIniFilePath();

class TXplatIniFile final : public IIniFileService {
public:
    // AFreeIni: this object deletes AIniFile when it goes. AUpdateAfterWrite: write-through.
    TXplatIniFile(TCustomIniFile* AIniFile, bool AFreeIni, bool AUpdateAfterWrite);
    // A write-through store in an ini file of its own (TMemIniFile, owned): OwnIniFilePath().
    TXplatIniFile();
    ~TXplatIniFile() override;
    TXplatIniFile(const TXplatIniFile&) = delete;
    TXplatIniFile& operator=(const TXplatIniFile&) = delete;

    bool ReadBool(const QString& Section, const QString& Ident, bool Default) override;
    void WriteBool(const QString& Section, const QString& Ident, bool Value) override;
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) override;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value) override;
    int ReadInteger(const QString& Section, const QString& Ident, int Default) override;
    void WriteInteger(const QString& Section, const QString& Ident, int Value) override;
    double ReadDate(const QString& Section, const QString& Ident, double Default) override;
    void WriteDate(const QString& Section, const QString& Ident, double Value) override;
    double ReadDateTime(const QString& Section, const QString& Ident, double Default) override;
    void WriteDateTime(const QString& Section, const QString& Ident, double Value) override;
    double ReadTime(const QString& Section, const QString& Ident, double Default) override;
    void WriteTime(const QString& Section, const QString& Ident, double Value) override;
    double ReadFloat(const QString& Section, const QString& Ident, double Default) override;
    void WriteFloat(const QString& Section, const QString& Ident, double Value) override;
    void ReadSection(const QString& Section, QStringList& Strings) override;
    void ReadSections(QStringList& Strings) override;
    void ReadSectionValues(const QString& Section, QStringList& Strings) override;
    void EraseSection(const QString& Section) override;
    void DeleteKey(const QString& Section, const QString& Ident) override;
    void UpdateFile() override;

private:
    void AfterWrite();

    TCustomIniFile* FIniFile;
    bool FFreeIni;
    bool FUpdateAfterWrite;
};
