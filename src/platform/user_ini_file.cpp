/*
 * Implements the ini-file interface over a TUserDefaults store. Each section is a top-level
 * dictionary, and an empty section name addresses top-level keys. Every typed read goes through
 * LookupValue and a conversion from value_conversions.h that falls back to the default. Every
 * write converts its value and goes through StoreValue, which copies the section dictionary,
 * changes the copy and stores the whole dictionary back. The overloads without a section forward
 * an empty name, and RegisterIniFileService publishes one instance as the platform's ini-file
 * service.
 */
#include "platform/user_ini_file.h"

#include "platform/platform_services.h"
#include "platform/value_conversions.h"
#include "platform/xplat_ini_file.h"

#include <QCoreApplication>

#include <stdexcept>

// The base gets an empty name while the store uses the default path, so FileName() stays empty for
// the program's own file.
TUserInifile::TUserInifile()
    : TCustomIniFile(QString()), FDefaults(TUserDefaults::DefaultFilePath())
{
}

TUserInifile::TUserInifile(const QString& AFileName)
    : TCustomIniFile(AFileName), FDefaults(AFileName)
{
}

std::optional<QVariantMap> TUserInifile::GetSectionDict(const QString& Section)
{
    const QVariant stored = FDefaults.ObjectForKey(Section);
    if (stored.metaType().id() == QMetaType::QVariantMap) return stored.toMap();
    // A missing key reads as an empty section: replacing a plain value would lose it to a mere
    // read. A write to the section does replace it (StoreValue).
    if (stored.isValid()) return std::nullopt;
    // Not stored by a read: a program that only reads (console mode) must leave the file as it
    // found it, even one it could not parse.
    return QVariantMap();
}

QVariant TUserInifile::LookupValue(const QString& Section, const QString& Ident)
{
    // An empty section reads the top-level key itself, whatever its kind, without going through
    // GetSectionDict.
    if (Section.isEmpty()) return FDefaults.ObjectForKey(Ident);
    const std::optional<QVariantMap> dict = GetSectionDict(Section);
    // A section key that holds a plain value gives nullopt and so reads as missing, and the typed
    // read returns its default.
    return dict ? dict->value(Ident) : QVariant();
}

void TUserInifile::StoreValue(const QString& Section, const QString& Ident, const QVariant& Value)
{
    if (Section.isEmpty()) {
        FDefaults.SetObject(Ident, Value);
        return;
    }
    // A missing section is created here. A plain value under the section key becomes nullopt and
    // then an empty map, so it is replaced by a dictionary holding only this entry.
    QVariantMap dict = GetSectionDict(Section).value_or(QVariantMap());
    dict.insert(Ident, Value);
    FDefaults.SetObject(Section, dict);
}

QString TUserInifile::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    return NSIdToStr(LookupValue(Section, Ident)).value_or(Default);
}

void TUserInifile::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    StoreValue(Section, Ident, StrToNSId(Value));
}

int TUserInifile::ReadInteger(const QString& Section, const QString& Ident, int Default)
{
    return NSIdToInt(LookupValue(Section, Ident)).value_or(Default);
}

void TUserInifile::WriteInteger(const QString& Section, const QString& Ident, int Value)
{
    StoreValue(Section, Ident, IntToNSId(Value));
}

bool TUserInifile::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    return NSIdToBool(LookupValue(Section, Ident)).value_or(Default);
}

void TUserInifile::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    StoreValue(Section, Ident, BoolToNSId(Value));
}

double TUserInifile::ReadDateTime(const QString& Section, const QString& Ident, double Default)
{
    return NSIdToDateTime(LookupValue(Section, Ident)).value_or(Default);
}

double TUserInifile::ReadFloat(const QString& Section, const QString& Ident, double Default)
{
    return NSIdToFloat(LookupValue(Section, Ident)).value_or(Default);
}

void TUserInifile::WriteDateTime(const QString& Section, const QString& Ident, double Value)
{
    // CheckedDateTime runs before StoreValue, so a value it rejects by throwing leaves the store
    // unchanged.
    StoreValue(Section, Ident, CheckedDateTime(Section, Ident, Value));
}

void TUserInifile::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    StoreValue(Section, Ident, FloatToNSId(Value));
}

void TUserInifile::ReadSection(const QString& Section, QStringList& Strings)
{
    Strings.clear();
    const QVariantMap dict = GetSectionDict(Section).value_or(QVariantMap());
    // QVariantMap keeps its keys sorted, so the lines come in key order; each value is shown
    // through NSIdToDisplayStr, not in its stored form.
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        Strings.append(it.key() + u'=' + NSIdToDisplayStr(it.value()));
}

void TUserInifile::ReadSections(QStringList& Strings)
{
    Strings.clear();
    const QVariantMap all = FDefaults.DictionaryRepresentation();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Plain top-level values are not sections, so keys written with an empty section name
        // never appear here.
        if (it.value().metaType().id() == QMetaType::QVariantMap) Strings.append(it.key());
    }
}

void TUserInifile::ReadSectionValues(const QString& Section, QStringList& Strings)
{
    Strings.clear();
    QStringList lines;
    ReadSection(Section, lines);
    for (const QString& line : lines) {
        const qsizetype separator = line.indexOf(u'=');
        Strings.append(separator < 0 ? QString() : line.mid(separator + 1));
    }
}

void TUserInifile::EraseSection(const QString& Section)
{
    if (FDefaults.DictionaryForKey(Section)) FDefaults.RemoveObject(Section);
}

void TUserInifile::DeleteKey(const QString& Section, const QString& Ident)
{
    if (Section.isEmpty()) {
        FDefaults.RemoveObject(Ident);
        return;
    }
    // A plain value under the section key gives nullopt and is left alone. A missing section comes
    // back as an empty map and is written back, so even a delete creates it.
    if (std::optional<QVariantMap> dict = GetSectionDict(Section)) {
        dict->remove(Ident);
        FDefaults.SetObject(Section, *dict);
    }
}

void TUserInifile::UpdateFile()
{
    // Synchronize also fails for a path that is not a regular file, so this throws there too,
    // although the values still work in memory.
    if (!FDefaults.Synchronize()) throw std::runtime_error("Error synchronizing user defaults");
}

bool TUserInifile::ReadBool(const QString& Ident, bool Default)
{
    return ReadBool(QString(), Ident, Default);
}

void TUserInifile::WriteBool(const QString& Ident, bool Value)
{
    WriteBool(QString(), Ident, Value);
}

QString TUserInifile::ReadString(const QString& Ident, const QString& Default)
{
    return ReadString(QString(), Ident, Default);
}

void TUserInifile::WriteString(const QString& Ident, const QString& Value)
{
    WriteString(QString(), Ident, Value);
}

int TUserInifile::ReadInteger(const QString& Ident, int Default)
{
    return ReadInteger(QString(), Ident, Default);
}

void TUserInifile::WriteInteger(const QString& Ident, int Value)
{
    WriteInteger(QString(), Ident, Value);
}

double TUserInifile::ReadDate(const QString& Ident, double Default)
{
    return ReadDate(QString(), Ident, Default);
}

void TUserInifile::WriteDate(const QString& Ident, double Value)
{
    WriteDate(QString(), Ident, Value);
}

double TUserInifile::ReadDateTime(const QString& Ident, double Default)
{
    return ReadDateTime(QString(), Ident, Default);
}

void TUserInifile::WriteDateTime(const QString& Ident, double Value)
{
    WriteDateTime(QString(), Ident, Value);
}

double TUserInifile::ReadFloat(const QString& Ident, double Default)
{
    return ReadFloat(QString(), Ident, Default);
}

void TUserInifile::WriteFloat(const QString& Ident, double Value)
{
    WriteFloat(QString(), Ident, Value);
}

double TUserInifile::ReadTime(const QString& Ident, double Default)
{
    return ReadTime(QString(), Ident, Default);
}

void TUserInifile::WriteTime(const QString& Ident, double Value)
{
    WriteTime(QString(), Ident, Value);
}

void TUserInifile::DeleteKey(const QString& Ident)
{
    DeleteKey(QString(), Ident);
}

void RegisterIniFileService()
{
    TPlatformServices::Current().AddPlatformService<IIniFileService>(
        std::make_shared<TXplatIniFile>(new TUserInifile, true, true));
    // The store must go before the core application does, even when the program never calls
    // UnregisterIniFileService.
    static bool cleanupAdded = false;
    // The routine is added on the first call made while a core application exists, and the static
    // flag keeps later registrations from adding it a second time.
    if (!cleanupAdded && QCoreApplication::instance()) {
        qAddPostRoutine(UnregisterIniFileService);
        cleanupAdded = true;
    }
}

void UnregisterIniFileService()
{
    // Runs from the post routine as well as from the program, so it can run after an explicit call
    // has already run it.
    TPlatformServices::Current().RemovePlatformService<IIniFileService>();
}
