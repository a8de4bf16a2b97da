#pragma once

// The program's user defaults: a dictionary of top-level keys kept in one JSON file per
// program. A section of the settings store is a top-level key whose value is a dictionary (a
// JSON object); other top-level keys are plain members. Values keep their kind (see
// value_conversions.h); dates and doubles that JSON would read back as integers are written as
// one-member objects {"$date": "<ISO 8601 UTC>"} and {"$double": "<number>"}.
//
// Instances over the same file in one process share their values: a change is visible to all
// of them at once. Changes reach the disk when the event loop next runs or when Synchronize
// forces it. A file that cannot be parsed reads as empty (with a warning) and is replaced at
// the next write. A path that names something other than a regular file (a FIFO, a device, a
// folder; links followed) is neither read nor written: the values then live in memory only,
// Synchronize fails, and one line on standard error says so. Main thread only.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

class QSettings;

class TUserDefaults {
public:
    // AFilePath: the JSON file; it and its folder are created at the first write.
    explicit TUserDefaults(const QString& AFilePath);
    ~TUserDefaults();
    TUserDefaults(const TUserDefaults&) = delete;
    TUserDefaults& operator=(const TUserDefaults&) = delete;

    // <XDG config folder>/<application name>/<application name>.json (QStandardPaths::
    // AppConfigLocation); "Prefs" stands in for an empty application name.
    static QString DefaultFilePath();

    const QString& FilePath() const { return FFilePath; }

    // The value under AKey; an invalid QVariant when there is none.
    QVariant ObjectForKey(const QString& AKey) const;
    // The value under AKey when it is a dictionary.
    std::optional<QVariantMap> DictionaryForKey(const QString& AKey) const;
    // Stores AValue under AKey; an invalid AValue removes the key.
    void SetObject(const QString& AKey, const QVariant& AValue);
    void RemoveObject(const QString& AKey);
    // All top-level keys and their values.
    QVariantMap DictionaryRepresentation() const;

    // Writes pending changes to the file now; false when the file cannot be written (the
    // changes stay in memory and are tried again at the next write) or may not be.
    bool Synchronize();

private:
    void SetRoot(const QVariantMap& ARoot);

    QString FFilePath;
    std::unique_ptr<QSettings> FSettings;  // null: the path is not usable, values in memory only
};
