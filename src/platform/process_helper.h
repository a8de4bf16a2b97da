#pragma once

// One place for starting other programs and for questions about running processes.
// Programs are started with an argument list, never through a shell. Everything runs
// synchronously on the caller's thread; nothing is kept between calls except the URL opener.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

// Turns a parameter string into an argument list. Splits at blanks (U+0020) only; a field that
// starts with '"' runs to its closing quote, blanks included, with "" standing for one quote and
// the enclosing quotes dropped. Two blanks in a row give an empty argument between them, a
// leading or trailing blank an empty first or last one; an empty string gives an empty list.
QStringList ParamsToNSArray(const QString& AParams);

struct TVelkProcessHelper {
    // A started tool that has not ended after this long is killed and counts as failed, so a
    // hung tool cannot freeze the calling (main) thread for good.
    static constexpr int kDefaultTimeLimitMs = 10000;

    // Runs APath with ParamsToNSArray(AParams); returns its standard output decoded as UTF-8,
    // read to the end before waiting. Standard error and input stay the caller's. Empty when the
    // file does not exist (nothing is started), the start failed or the time limit ran out.
    static QString RunConsoleProcessAndGetOutput(const QString& APath, const QString& AParams,
                                                 int timeLimitMs = kDefaultTimeLimitMs);

    // As above, but retCode is -1 first and the exit status after a normal end (the signal
    // number when a signal ended the program); UseStdErr captures standard error instead of
    // standard output (which then stays the caller's); a non-empty CurrDirectory becomes the
    // program's working directory.
    static QString RunConsoleProcessAndGetOutputEx(const QString& APath, const QString& AParams,
                                                   int32_t& retCode, bool UseStdErr,
                                                   const QString& CurrDirectory,
                                                   int timeLimitMs = kDefaultTimeLimitMs);

    // Starts APath detached (it outlives the caller, nobody waits for it); its process id, or -1.
    static int32_t RunNewProcess(const QString& APath, const QString& AParams);

    // True when a process whose executable path, lower-cased, contains aProcName lower-cased
    // runs; with DoKill every match is killed (SIGKILL), never the calling process itself.
    // An empty name matches nothing (it would match every process).
    static bool FindRunningProcess(const QString& aProcName, bool DoKill);

    // Visible and hidden regular applications: this platform has no such notion (no Dock), so
    // both are the neutral 0.
    static int32_t GetUnhiddenAppsCount();
    static int32_t GetHiddenAppsCount();

    // Virtual size of a process from "/bin/ps -o vsz <pid>": the first output line that reads
    // as an integer above 100, times 1000; -1 when there is none.
    static int64_t GetWMSizeByPID(int32_t aPID);

    // Adds execute permission for owner, group and others.
    static void MakeFileExecutable(const QString& aFile);

    // Opens a folder, document or URL with the installed opener (see SetOpenUrlHandler): a text
    // with a URL scheme that is not an existing path opens as that URL, anything else as a file.
    static void ShellFolderOrFileOrURL(const QString& aFile);

    // Lower-cased prefix "http" or "www": opened as a URL (one without a scheme opens nothing);
    // "mailto": as ShellFolderOrFileOrURL; anything else as a local file.
    static void ShellFolderOrFileOrURLNew(const QString& aFile);

    // The opener behind the two Shell operations. This library has no GUI module, so the window
    // layer installs one (QDesktopServices::openUrl); until then the operations open nothing
    // and say so on the debug log. Not thread-safe: install it once at start-up.
    using TUrlOpener = std::function<bool(const QUrl&)>;
    static void SetUrlOpener(TUrlOpener opener);
};
