/*
 * Provides the settings service by forwarding every call unchanged to a wrapped TCustomIniFile,
 * and builds the default path of the program's own ini file. Reads only forward. Each write,
 * EraseSection and DeleteKey forwards and then calls AfterWrite, which flushes to disk only when
 * write-through was asked for. The wrapped object is deleted with this one only when AFreeIni was
 * given.
 */
#include "platform/xplat_ini_file.h"

#include "platform/mem_ini_file.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

QString OwnIniFileName(const QString& AExecutablePath)
{
    // completeBaseName drops only the last extension: "lp.server.bin" gives "lp.server".
    const QString name = QFileInfo(AExecutablePath).completeBaseName();
    return name.isEmpty() ? QStringLiteral("Prefs") : name;
}

QString OwnIniFilePath()
{
    // With no core application the path is empty, and OwnIniFileName then falls back to "Prefs".
    const QString executable =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return QStringLiteral("%1/%2.ini")
        .arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
             OwnIniFileName(executable));
}

TXplatIniFile::TXplatIniFile(TCustomIniFile* AIniFile, bool AFreeIni, bool AUpdateAfterWrite)
    : FIniFile(AIniFile), FFreeIni(AFreeIni), FUpdateAfterWrite(AUpdateAfterWrite)
{
}

// The default store is always owned and write-through.
TXplatIniFile::TXplatIniFile() : TXplatIniFile(new TMemIniFile(OwnIniFilePath()), true, true) {}

TXplatIniFile::~TXplatIniFile()
{
    // A store that is not owned must outlive this object, because every call goes through
    // FIniFile.
    if (FFreeIni) delete FIniFile;
}

void TXplatIniFile::AfterWrite()
{
    // Runs after the change is already in memory, so a failing UpdateFile leaves memory and file
    // apart.
    if (FUpdateAfterWrite) FIniFile->UpdateFile();
}

bool TXplatIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    return FIniFile->ReadBool(Section, Ident, Default);
}

void TXplatIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    FIniFile->WriteBool(Section, Ident, Value);
    AfterWrite();
}

QString TXplatIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    return FIniFile->ReadString(Section, Ident, Default);
}

void TXplatIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    FIniFile->WriteString(Section, Ident, Value);
    AfterWrite();
}

int TXplatIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default)
{
    return FIniFile->ReadInteger(Section, Ident, Default);
}

void TXplatIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    FIniFile->WriteInteger(Section, Ident, Value);
    AfterWrite();
}

double TXplatIniFile::ReadDate(const QString& Section, const QString& Ident, double Default)
{
    return FIniFile->ReadDate(Section, Ident, Default);
}

void TXplatIniFile::WriteDate(const QString& Section, const QString& Ident, double Value)
{
    FIniFile->WriteDate(Section, Ident, Value);
    AfterWrite();
}

double TXplatIniFile::ReadDateTime(const QString& Section, const QString& Ident, double Default)
{
    return FIniFile->ReadDateTime(Section, Ident, Default);
}

void TXplatIniFile::WriteDateTime(const QString& Section, const QString& Ident, double Value)
{
    FIniFile->WriteDateTime(Section, Ident, Value);
    AfterWrite();
}

double TXplatIniFile::ReadTime(const QString& Section, const QString& Ident, double Default)
{
    return FIniFile->ReadTime(Section, Ident, Default);
}

void TXplatIniFile::WriteTime(const QString& Section, const QString& Ident, double Value)
{
    FIniFile->WriteTime(Section, Ident, Value);
    AfterWrite();
}

double TXplatIniFile::ReadFloat(const QString& Section, const QString& Ident, double Default)
{
    return FIniFile->ReadFloat(Section, Ident, Default);
}

void TXplatIniFile::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    FIniFile->WriteFloat(Section, Ident, Value);
    AfterWrite();
}

void TXplatIniFile::ReadSection(const QString& Section, QStringList& Strings)
{
    FIniFile->ReadSection(Section, Strings);
}

void TXplatIniFile::ReadSections(QStringList& Strings)
{
    FIniFile->ReadSections(Strings);
}

void TXplatIniFile::ReadSectionValues(const QString& Section, QStringList& Strings)
{
    FIniFile->ReadSectionValues(Section, Strings);
}

void TXplatIniFile::EraseSection(const QString& Section)
{
    FIniFile->EraseSection(Section);
    AfterWrite();
}

void TXplatIniFile::DeleteKey(const QString& Section, const QString& Ident)
{
    FIniFile->DeleteKey(Section, Ident);
    AfterWrite();
}

void TXplatIniFile::UpdateFile()
{
    // Flushes whether or not write-through is on; it is the only flush when it is off.
    FIniFile->UpdateFile();
}
