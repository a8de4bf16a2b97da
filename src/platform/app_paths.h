#pragma once

// Where the program's own files are. The install tree has the shape <prefix>/bin/<program>,
// <prefix>/share/linkprobe/<resources>, and the build tree the same, so the programs also run
// from the build folder. The values need the core application (its executable's folder).

#include <QString>

// The prefix: the parent of the executable's folder, without a trailing "/" (just "/" for a
// program in /bin).
QString GetBundlePath();
// The user's Desktop folder, created when missing, with a trailing "/"; empty when there is
// none or it cannot be created.
QString GetUserDesktopPath();

QString AppBundlePath();      // GetBundlePath()
QString AppResourcesPath();   // ResourcesPathFor(AppBundlePath()); the manual is + "lp.pdf"
QString UserDesktopPath();    // GetUserDesktopPath()

// ABundlePath + "/" (unless it ends with one) + "share/linkprobe/".
QString ResourcesPathFor(const QString& ABundlePath);

// The program's version, compiled in from the project version. Throws std::runtime_error
// "Cannot find app version!" when it is empty.
QString GetAppVersion();
// AVersion, or the exception above when it is empty.
QString CheckedAppVersion(const QString& AVersion);
