#include "platform/user_defaults.h"

#include "platform/user_defaults_json.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

#include <cstdio>
#include <optional>
#include <sys/stat.h>

namespace {

// QSettings treats "/" and "\" in keys as group separators and refuses an empty key, while a
// user-defaults key may be any text. So the whole top-level dictionary travels as this one
// QSettings entry, and the file format lays it out as the members of the JSON object.
const QString kRootKey = QStringLiteral("defaults");

QString DeviceName(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

// A settings path is used only when it names a regular file (directly or through links) or
// nothing yet. Anything else (a FIFO would block the reader, a link to a device node would be
// replaced by the save) is left alone. Returns the reason when the path is not usable.
std::optional<QString> UnusableReason(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;  // nothing there yet
    if (S_ISREG(st.st_mode)) return std::nullopt;
    return QStringLiteral("it is not a regular file");
}

// The values of unusable paths, in memory only; shared by every store over the same path.
QHash<QString, QVariantMap>& MemoryOnlyStores()
{
    static QHash<QString, QVariantMap> stores;
    return stores;
}

bool ReadJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    if (data.trimmed().isEmpty()) return true;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (!doc.isObject()) {
        // Returning false would leave a sticky FormatError on every QSettings of this file;
        // the settings start empty instead and the file is rewritten at the next change.
        qWarning().noquote() << "Settings file" << DeviceName(device)
                             << "cannot be read, starting with empty settings:"
                             << (error.error != QJsonParseError::NoError
                                     ? error.errorString()
                                     : QStringLiteral("not a JSON object"));
        return true;
    }
    map.insert(kRootKey, UserDefaultsFromJson(doc.object()));
    return true;
}

bool WriteJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Checked again at the write: the save renames a new file over the target.
    const QString target = DeviceName(device);
    if (!target.isEmpty() && UnusableReason(target)) return false;
    const QJsonDocument doc(UserDefaultsToJson(map.value(kRootKey).toMap()));
    const QByteArray data = doc.toJson(QJsonDocument::Indented);
    return device.write(data) == data.size();
}

QSettings::Format JsonFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), ReadJson, WriteJson, Qt::CaseSensitive);
    return format;
}

}  // namespace

TUserDefaults::TUserDefaults(const QString& AFilePath) : FFilePath(AFilePath)
{
    if (const std::optional<QString> reason = UnusableReason(AFilePath)) {
        if (!MemoryOnlyStores().contains(AFilePath)) {
            MemoryOnlyStores().insert(AFilePath, QVariantMap());
            std::fprintf(stderr, "Settings file %s is not used, %s: the defaults apply and nothing is saved.\n",
                         qPrintable(AFilePath), qPrintable(*reason));
        }
        return;
    }
    FSettings = std::make_unique<QSettings>(AFilePath, JsonFormat());
}

TUserDefaults::~TUserDefaults() = default;

QString TUserDefaults::DefaultFilePath()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty()) name = QStringLiteral("Prefs");
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/' + name
           + QStringLiteral(".json");
}

QVariant TUserDefaults::ObjectForKey(const QString& AKey) const
{
    return DictionaryRepresentation().value(AKey);
}

std::optional<QVariantMap> TUserDefaults::DictionaryForKey(const QString& AKey) const
{
    const QVariant v = ObjectForKey(AKey);
    if (v.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
    return v.toMap();
}

void TUserDefaults::SetObject(const QString& AKey, const QVariant& AValue)
{
    if (!AValue.isValid()) {
        RemoveObject(AKey);
        return;
    }
    QVariantMap root = DictionaryRepresentation();
    root.insert(AKey, AValue);
    SetRoot(root);
}

void TUserDefaults::RemoveObject(const QString& AKey)
{
    QVariantMap root = DictionaryRepresentation();
    if (root.remove(AKey) > 0) SetRoot(root);
}

QVariantMap TUserDefaults::DictionaryRepresentation() const
{
    if (!FSettings) return MemoryOnlyStores().value(FFilePath);
    return FSettings->value(kRootKey).toMap();
}

void TUserDefaults::SetRoot(const QVariantMap& ARoot)
{
    if (!FSettings) {
        MemoryOnlyStores().insert(FFilePath, ARoot);
        return;
    }
    FSettings->setValue(kRootKey, ARoot);
}

bool TUserDefaults::Synchronize()
{
    if (!FSettings || UnusableReason(FFilePath)) return false;
    // QSettings keeps the first error it meets for the object's lifetime, so a fresh object
    // over the same file (which shares the pending changes) reports this attempt alone.
    QSettings probe(FFilePath, JsonFormat());
    probe.sync();
    return probe.status() == QSettings::NoError;
}
