/*
 * Tests the TMacSysInfo and TUserRights queries on Linux. Most queries take a root directory, so
 * each parsing case is fed exact /proc or /sys contents built by WriteFile in a QTemporaryDir;
 * their default forms, which read the live system, get only loose checks. Locale parsing runs as a
 * parameterized suite, and the locale environment precedence runs through ScopedEnv. Thread
 * affinity is changed only on a worker thread, modifier keys are read through an installed
 * callback, and admin rights are compared with the members listed in /etc/group.
 */
#include "platform/sys_info.h"

#include "platform/child_process.h"
#include "platform/qstring_print.h"
#include "platform/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <sched.h>

#include <thread>

namespace {

// Writes text to root/relative, creating folders on the way.
void WriteFile(const QTemporaryDir& root, const QString& relative, const QByteArray& text)
{
    // ASSERT_* inside a void helper returns only from the helper, so the calling test goes on and
    // fails later on the missing file.
    const QString path = root.filePath(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(f.errorString());
    // The QFile closes and flushes as it leaves scope, before the query under test reads the file.
    f.write(text);
}

TEST(GetParentPIDbyChildPID, ReadsField4AfterTheLastParenthesis)
{
    QTemporaryDir proc;
    ASSERT_TRUE(proc.isValid());
    // The command name "evil) 99 (x) S 1" holds both parentheses and spaces; counting fields after
    // the last ')' gives R as the state and 777 as the parent, so the 99 and the 1 inside the name
    // are ignored.
    WriteFile(proc, QStringLiteral("4242/stat"),
              "4242 (evil) 99 (x) S 1) R 777 4242 4242 0 -1 4194560 0 0 0 0\n");
    WriteFile(proc, QStringLiteral("17/stat"), "17 (plain) S 1 17 17 0 -1\n");
    // No closing parenthesis at all (18), or a state with no parent field after it (19), must give
    // -1 rather than a guess.
    WriteFile(proc, QStringLiteral("18/stat"), "18 (cut short\n");
    WriteFile(proc, QStringLiteral("19/stat"), "19 (no parent) S\n");

    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(4242, proc.path()), 777);
    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(17, proc.path()), 1);
    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(18, proc.path()), -1);
    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(19, proc.path()), -1);
    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(5, proc.path()), -1) << "no such process";
    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(0, proc.path()), -1);
}

TEST(GetParentPIDbyChildPID, RealProcesses)
{
    // Without a root argument the real /proc is read, so this process's parent must match
    // getppid().
    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(getpid()), getppid());

    const pid_t child = SpawnChild("/bin/true");
    ASSERT_GT(child, 0);
    ASSERT_NE(WaitChild(child), -1);
    // Once WaitChild has reaped it, the child has no /proc entry left.
    EXPECT_EQ(TMacSysInfo::GetParentPIDbyChildPID(child), -1) << "a reaped child is gone";
}

// A fake topology: two packages; package 0 has cores 0 and 1 with two threads each, package 1
// has core 0 with one thread; cpu5 is offline (no topology); cpufreq and "cpuidle" are no CPUs.
TEST(CoreCounts, FromTheTopologyTree)
{
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    const struct {
        int cpu;
        const char* package;
        const char* core;
    } cpus[] = {{0, "0", "0"}, {1, "0", "1"}, {2, "0", "0"}, {3, "0", "1"}, {4, "1", "0"}};
    for (const auto& c : cpus) {
        const QString topology = QStringLiteral("devices/system/cpu/cpu%1/topology/").arg(c.cpu);
        WriteFile(sys, topology + QStringLiteral("physical_package_id"), QByteArray(c.package) + '\n');
        WriteFile(sys, topology + QStringLiteral("core_id"), QByteArray(c.core) + '\n');
    }
    ASSERT_TRUE(QDir().mkpath(sys.filePath(QStringLiteral("devices/system/cpu/cpu5"))));
    WriteFile(sys, QStringLiteral("devices/system/cpu/cpufreq/topology/core_id"), "9\n");
    WriteFile(sys, QStringLiteral("devices/system/cpu/cpuidle/topology/core_id"), "9\n");

    // Distinct (package, core) pairs are (0,0), (0,1) and (1,0), which gives 3 physical cores; the
    // logical count is cpu0 to cpu4, since cpu5 has no topology and the cpufreq and cpuidle
    // entries are not cpuN folders.
    EXPECT_EQ(TMacSysInfo::PhysicalCoreCount(sys.path()), 3);
    EXPECT_EQ(TMacSysInfo::LogicalCoreCount(sys.path()), 5);
}

TEST(CoreCounts, FallBackToTheOnlineProcessorCount)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const int32_t online = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
    // A tree with no CPU entries falls back to sysconf's count of online processors for both
    // queries.
    EXPECT_EQ(TMacSysInfo::PhysicalCoreCount(empty.path()), online);
    EXPECT_EQ(TMacSysInfo::LogicalCoreCount(empty.path()), online);
    EXPECT_GE(TMacSysInfo::LogicalCoreCount(), TMacSysInfo::PhysicalCoreCount());
}

TEST(GetAvailMemBytes, MemAvailableOfMeminfo)
{
    const struct {
        const char* label;
        QByteArray meminfo;
        int64_t bytes;
    } cases[] = {
        {"usual", "MemTotal:       24682156 kB\nMemFree:        24330176 kB\n"
                  "MemAvailable:   24315068 kB\nBuffers:            5400 kB\n",
         24315068LL * 1024},
        {"above 4 GiB in 32 bits", "MemAvailable: 5000000000 kB\n", 5000000000LL * 1024},
        {"missing", "MemTotal:       24682156 kB\nMemFree:        24330176 kB\n", 0},
        {"not a number", "MemAvailable:   lots kB\n", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        QTemporaryDir proc;
        ASSERT_TRUE(proc.isValid());
        WriteFile(proc, QStringLiteral("meminfo"), c.meminfo);
        EXPECT_EQ(TMacSysInfo::GetAvailMemBytes(proc.path()), c.bytes) << c.label;
    }
    QTemporaryDir none;
    // A missing meminfo file gives 0, like a missing or unreadable MemAvailable line.
    EXPECT_EQ(TMacSysInfo::GetAvailMemBytes(none.path()), 0);
    EXPECT_GT(TMacSysInfo::GetAvailMemBytes(), 0);
}

TEST(RamSizeInMB, WholeMebibytesHalvesToEven)
{
    // 17179869184 / 1048576 = 16384 exactly; the following cases pin ties to the even neighbour,
    // and one byte past 2.5 MiB rounds up to 3.
    EXPECT_EQ(TMacSysInfo::RamSizeInMB(17179869184LL), 16384.0f);
    EXPECT_EQ(TMacSysInfo::RamSizeInMB(3LL * 1048576 / 2), 2.0f);  // 1.5 -> 2
    EXPECT_EQ(TMacSysInfo::RamSizeInMB(5LL * 1048576 / 2), 2.0f);  // 2.5 -> 2
    EXPECT_EQ(TMacSysInfo::RamSizeInMB(5LL * 1048576 / 2 + 1), 3.0f);
    // The test expects an argument of 0 to yield 4096.
    EXPECT_EQ(TMacSysInfo::RamSizeInMB(0), 4096.0f);
    EXPECT_GT(TMacSysInfo::RamSizeInMB(), 0.0f);
}

TEST(VramSizeInMB, SumsTheCardsOnly)
{
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    // card0 holds 8192 MiB and card1 512 MiB, so the sum is 8704; the connector card0-DP-1 and the
    // render node are skipped even though they carry the file, and card2 without it adds nothing.
    WriteFile(sys, QStringLiteral("class/drm/card0/device/mem_info_vram_total"), "8589934592\n");
    WriteFile(sys, QStringLiteral("class/drm/card1/device/mem_info_vram_total"), "536870912\n");
    WriteFile(sys, QStringLiteral("class/drm/card0-DP-1/device/mem_info_vram_total"), "8589934592\n");
    WriteFile(sys, QStringLiteral("class/drm/renderD128/device/mem_info_vram_total"), "8589934592\n");
    ASSERT_TRUE(QDir().mkpath(sys.filePath(QStringLiteral("class/drm/card2/device"))));
    EXPECT_EQ(TMacSysInfo::VramSizeInMB(sys.path()), 8704.0f);
    QTemporaryDir none;
    EXPECT_EQ(TMacSysInfo::VramSizeInMB(none.path()), 0.0f);
}

TEST(MacSerialNumber, FromDmiOrEmpty)
{
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    // Without product_serial the result is an empty QString; with it, the trailing newline must be
    // stripped.
    EXPECT_EQ(TMacSysInfo::MacSerialNumber(sys.path()), QString());
    WriteFile(sys, QStringLiteral("class/dmi/id/product_serial"), "C02XK1ABCD12\n");
    EXPECT_EQ(TMacSysInfo::MacSerialNumber(sys.path()), QStringLiteral("C02XK1ABCD12"));
}

// name labels the case in test names and failure output; identifier is the input, and the other
// three fields are the expected outputs.
struct LocaleCase {
    const char* name;
    const char* identifier;
    uint32_t lcid;
    const char* lang;
    const char* region;
};

// Lets gtest print a failing parameter by its name instead of dumping its raw bytes.
void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class CurrentLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(CurrentLocale, WindowsPrimaryLanguageAndTheCodesTheIdentifierHas)
{
    const LocaleCase& c = GetParam();
    // The outputs start as junk, so even cases that expect empty strings prove the call overwrote
    // all three.
    uint32_t lcid = 0xFFFF;
    QString lang = QStringLiteral("x");
    QString region = QStringLiteral("x");
    TMacSysInfo::CurrentLocale(QString::fromLatin1(c.identifier), lcid, lang, region);
    EXPECT_EQ(lcid, c.lcid);
    EXPECT_EQ(lang, QLatin1String(c.lang));
    EXPECT_EQ(region, QLatin1String(c.region));
}

// The cases fix these rules: lcid carries only the primary language (de and de_AT both give
// 0x0407, no or unknown language gives 0x0400), codesets after '.', modifiers after '@' and script
// subtags are dropped, '-' works like '_', codes come out lower-case, and C, POSIX and "" give
// empty codes.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, CurrentLocale,
    ::testing::Values(
        LocaleCase{"AustrianGerman", "de_AT", 0x0407, "de", "at"},
        LocaleCase{"GermanWithoutCountry", "de", 0x0407, "de", ""},
        LocaleCase{"EsperantoHasNoWindowsCode", "eo", 0x0400, "eo", ""},
        LocaleCase{"BritishEnglishWithCodeset", "en_GB.UTF-8", 0x0409, "en", "gb"},
        LocaleCase{"CanadianFrenchWithHyphen", "fr-CA", 0x040C, "fr", "ca"},
        LocaleCase{"SerbianWithModifier", "sr_RS@latin", 0x041A, "sr", "rs"},
        LocaleCase{"SerbianWithScript", "sr_Latn_RS", 0x041A, "sr", "rs"},
        LocaleCase{"NorwegianAsWritten", "no_NO", 0x0414, "no", "no"},
        LocaleCase{"LatinAmericanSpanish", "es_419", 0x040A, "es", "419"},
        LocaleCase{"UpperCaseLanguage", "DE_at", 0x0407, "de", "at"},
        LocaleCase{"TheCLocale", "C", 0x0400, "", ""},
        LocaleCase{"ThePosixLocaleWithCodeset", "POSIX.UTF-8", 0x0400, "", ""},
        LocaleCase{"Nothing", "", 0x0400, "", ""},
        LocaleCase{"UnknownCodes", "xx_YY", 0x0400, "", ""}),
    [](const ::testing::TestParamInfo<LocaleCase>& p) { return std::string(p.param.name); });

TEST(CurrentLocaleOfTheProcess, TakesLcAllThenLcMessagesThenLang)
{
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expectedLang;
        const char* expectedRegion;
    } steps[] = {
        {"", "", "de", "de", ""},  // QLocale::system() would report Germany here
        {"", "fr_CA.UTF-8", "de_AT.UTF-8", "fr", "ca"},
        {"it_CH.UTF-8", "fr_CA.UTF-8", "de_AT.UTF-8", "it", "ch"},
        {"", "", "", "", ""},
    };
    for (const auto& step : steps) {
        // The three variables are set on each step, empty ones included, so each step starts from
        // a known state; empty values are passed over in the order LC_ALL, then LC_MESSAGES, then
        // LANG.
        ScopedEnv all("LC_ALL", step.all);
        ScopedEnv messages("LC_MESSAGES", step.messages);
        ScopedEnv lang("LANG", step.lang);
        uint32_t lcid = 0;
        QString language;
        QString region;
        TMacSysInfo::CurrentLocale(lcid, language, region);
        EXPECT_EQ(language, QLatin1String(step.expectedLang)) << step.all << "|" << step.messages << "|" << step.lang;
        EXPECT_EQ(region, QLatin1String(step.expectedRegion)) << step.all << "|" << step.messages << "|" << step.lang;
    }
}

TEST(ThreadAffinity, BindsAThreadToOneCore)
{
    cpu_set_t allowed;
    // The highest CPU in this process's allowed mask is used, so binding to it cannot be refused
    // by the cpuset the test runs in.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            last = cpu;
    }
    ASSERT_GE(last, 0);

    // The binding is done on a worker thread so the main thread's own mask is never narrowed.
    std::thread worker([&] {
        const pthread_t self = pthread_self();
        EXPECT_EQ(TMacSysInfo::SetThreadAffinity(self, last), 0);
        EXPECT_EQ(TMacSysInfo::GetThreadAffinity(self), last);
        EXPECT_EQ(sched_getcpu(), last);
        // Both -1 and CPU_SETSIZE fall outside 0 to CPU_SETSIZE - 1 and must be rejected with
        // EINVAL.
        EXPECT_EQ(TMacSysInfo::SetThreadAffinity(self, -1), EINVAL);
        EXPECT_EQ(TMacSysInfo::SetThreadAffinity(self, CPU_SETSIZE), EINVAL);
    });
    worker.join();
    if (CPU_COUNT(&allowed) > 1) {
        // The test expects 0 for the main thread, whose mask still holds more than one CPU.
        EXPECT_EQ(TMacSysInfo::GetThreadAffinity(pthread_self()), 0) << "free to run anywhere";
    }
}

TEST(ModifierKeys, ReadThroughTheInstalledQuery)
{
    // This depends on no earlier test having left a query installed.
    EXPECT_FALSE(TMacSysInfo::IsShiftKeyPressed()) << "no query installed";
    Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::MetaModifier;
    // The lambda captures held by reference, so each later call sees the value assigned to it at
    // that moment; Meta is what must count as the command key.
    TMacSysInfo::SetKeyboardModifiersQuery([&] { return held; });
    EXPECT_TRUE(TMacSysInfo::IsShiftKeyPressed());
    EXPECT_TRUE(TMacSysInfo::IsCommandKeyPressed());
    EXPECT_FALSE(TMacSysInfo::IsControlKeyPressed());
    held = Qt::ControlModifier;
    EXPECT_TRUE(TMacSysInfo::IsControlKeyPressed());
    EXPECT_FALSE(TMacSysInfo::IsShiftKeyPressed());
    // Clearing the query returns every key to false and leaves no callback behind for later tests.
    TMacSysInfo::SetKeyboardModifiersQuery(nullptr);
    EXPECT_FALSE(TMacSysInfo::IsControlKeyPressed());
}

TEST(UserRights, AdminIsAListedMemberOfTheGroup)
{
    EXPECT_EQ(TUserRights::IsRootUser(), geteuid() == 0);
    // A group name that does not exist must simply answer false.
    EXPECT_FALSE(TUserRights::IsAdminUser("lp-no-such-group-7"));

    // A listed member: find a group of /etc/group that names this user (there may be none).
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    QFile groups(QStringLiteral("/etc/group"));
    ASSERT_TRUE(groups.open(QIODevice::ReadOnly));
    for (const QByteArray& line : groups.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        // Blank lines and lines with fewer than four colon-separated fields carry no member list
        // and are skipped.
        if (fields.size() < 4)
            continue;
        // Only the comma-separated fourth field counts, so a group that is just the user's primary
        // group, but does not list the user, must answer false.
        const bool listed = fields[3].trimmed().split(',').contains(QByteArray(account->pw_name));
        EXPECT_EQ(TUserRights::IsAdminUser(fields[0]), listed) << fields[0].constData();
    }
}

} // namespace
