#pragma once

// Questions about the machine, the process and the user, answered from /proc, /sys, sysconf and
// the thread calls of this platform; what it lacks gives a neutral value. No state is kept
// except the installed modifier-key query. The overloads with a root directory read a copy of
// /proc or /sys there (tests use a fake tree); the others read the real ones.

#include <QByteArray>
#include <QString>
#include <QtCore/qnamespace.h>

#include <pthread.h>

#include <cstdint>
#include <functional>

struct TMacSysInfo {
    // Distinct (physical_package_id, core_id) pairs under <sysRoot>/devices/system/cpu/cpu*/
    // topology; the online processor count taken at program start when there are none.
    static int32_t PhysicalCoreCount();
    static int32_t PhysicalCoreCount(const QString& sysRoot);
    // Processors with a topology there (the online ones), with the same fallback.
    static int32_t LogicalCoreCount();
    static int32_t LogicalCoreCount(const QString& sysRoot);

    // Nothing to do here: no framework needs switching into multithreaded mode.
    static void SetProcessMultithreadingFlag();

    // The machine's serial number (<sysRoot>/class/dmi/id/product_serial), empty when absent or
    // unreadable. A persistent identifier: never log or publish it.
    static QString MacSerialNumber();
    static QString MacSerialNumber(const QString& sysRoot);

    // The Windows primary-language code of the locale's language with the default sublanguage,
    // (code & 0x3FF) | 0x400 (0x400 for a language without a code), and the lower-case language
    // and country codes of the locale identifier as it is set, each empty when the identifier
    // has none: "de" names no country (QLocale would fill in a likely one), "C" no language.
    // Identifiers read language[_territory][.codeset][@modifier]; "-" separates too and a
    // script part ("sr_Latn_RS") is passed over. The process's identifier is the one that names
    // its messages' locale: LC_ALL, else LC_MESSAGES, else LANG.
    static void CurrentLocale(uint32_t& LCID, QString& Langname, QString& RegionName);
    static void CurrentLocale(const QString& localeIdentifier, uint32_t& LCID, QString& Langname,
                              QString& RegionName);

    // Physical memory in MiB, rounded half to even; 4096.0 when unknown (bytes <= 0).
    static float RamSizeInMB();
    static float RamSizeInMB(int64_t bytes);

    // Binds thread to the one processor core; 0 on success, else the error number.
    static int32_t SetThreadAffinity(pthread_t thread, int32_t core);
    // The processor that thread is bound to, 0 when it may run on several; on failure prints
    // "thread_policy_get failed!" to standard output and returns -1.
    static int32_t GetThreadAffinity(pthread_t thread);

    // MemAvailable of <procRoot>/meminfo in bytes; 0 when unknown.
    static int64_t GetAvailMemBytes();
    static int64_t GetAvailMemBytes(const QString& procRoot);

    // Sum of the video memory of every graphics card (<sysRoot>/class/drm/cardN/device/
    // mem_info_vram_total), in whole MiB per card; 0 when none reports it.
    static float VramSizeInMB();
    static float VramSizeInMB(const QString& sysRoot);

    // Modifier keys held at the moment of the call (Control, the Super/Meta key standing in for
    // Command, Shift), through the installed query; false while none is installed. This library
    // has no GUI module: the window layer installs QGuiApplication::queryKeyboardModifiers.
    static bool IsControlKeyPressed();
    static bool IsCommandKeyPressed();
    static bool IsShiftKeyPressed();
    using TModifiersQuery = std::function<Qt::KeyboardModifiers()>;
    static void SetKeyboardModifiersQuery(TModifiersQuery query);

    // Parent process id of pid: field 4 of <procRoot>/<pid>/stat, read after the last ')' (the
    // command name may hold any character); -1 when there is no such process.
    static int32_t GetParentPIDbyChildPID(int32_t pid);
    static int32_t GetParentPIDbyChildPID(int32_t pid, const QString& procRoot);

    // No translation layer here: always false.
    static bool IsEmulatedUnderARM();
};

struct TUserRights {
    // The effective user is root.
    static bool IsRootUser();
    // The real user is listed as a member of the administrators' group ("sudo" here; the
    // primary group does not count); false when the group or the account does not exist.
    static bool IsAdminUser();
    static bool IsAdminUser(const QByteArray& groupName);
};
