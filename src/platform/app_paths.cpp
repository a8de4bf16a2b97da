/*
 * Derives the program's folders from the executable's location: the prefix is one level above the
 * executable's folder, resources lie under share/linkprobe/ below it, and the Desktop comes from
 * the standard locations. The version is a compile-time string, checked when asked for.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

#ifndef LP_VERSION
#define LP_VERSION ""
#endif

QString GetBundlePath()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (exeDir.isEmpty()) return {};
    QDir dir(exeDir);
    // From /usr/bin the prefix is /usr; cdUp's result is ignored, so at the root the folder stays
    // /.
    dir.cdUp();
    return dir.absolutePath();
}

QString GetUserDesktopPath()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (path.isEmpty() || !QDir().mkpath(path)) return {};
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

QString AppBundlePath()
{
    return GetBundlePath();
}

QString AppResourcesPath()
{
    return ResourcesPathFor(AppBundlePath());
}

QString UserDesktopPath()
{
    return GetUserDesktopPath();
}

QString ResourcesPathFor(const QString& ABundlePath)
{
    QString path = ABundlePath;
    if (!path.endsWith(u'/')) path += u'/';
    return path + QStringLiteral("share/linkprobe/");
}

QString GetAppVersion()
{
    return CheckedAppVersion(QStringLiteral(LP_VERSION));
}

QString CheckedAppVersion(const QString& AVersion)
{
    if (AVersion.isEmpty()) throw std::runtime_error("Cannot find app version!");
    return AVersion;
}
