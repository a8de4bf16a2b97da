/*
 * Answers questions about the machine and the current user from sysfs, procfs, sysconf, the
 * environment and the account databases. Most queries have a parameterless form that passes the
 * real /sys or /proc root to an overload taking the root, so the parsing can also run against a
 * prepared directory tree. Core counts fall back to the processor count taken at start when
 * topology is unreadable, and RAM size falls back to a fixed figure. The only shared state is the
 * keyboard-modifier callback: SetKeyboardModifiersQuery installs it and the three key queries read
 * it, reporting false until one is installed.
 */
#include "platform/sys_info.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Functions, not globals: callers may run during static initialisation.
QString SysRoot()
{
    return QStringLiteral("/sys");
}

QString ProcRoot()
{
    return QStringLiteral("/proc");
}

// Both RamSizeInMB forms return this when the size cannot be determined.
constexpr float kUnknownRamMB = 4096.0f;

int32_t OnlineProcessors()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, so the result is never below 1.
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

// Taken once at program start: the fallback of the core counts.
const int32_t kOnlineProcessorsAtStart = OnlineProcessors();

int32_t OnlineProcessorsAtStart()
{
    // Static storage is zero until its dynamic initialisation runs, so a caller running during
    // another file's static initialisation sees 0 here and asks sysconf directly instead.
    return kOnlineProcessorsAtStart > 0 ? kOnlineProcessorsAtStart : OnlineProcessors();
}

// A small text file of /proc or /sys; empty when missing or unreadable.
QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // At most 64 KiB is read, which bounds what a larger file yields.
    return f.read(64 * 1024);
}

bool IsCpuDirName(const QString& name)
{
    // Accepts "cpu" followed by one or more digits, so "cpu0" and "cpu12" count while "cpufreq",
    // "cpuidle" and a bare "cpu" do not.
    if (name.size() <= 3 || !name.startsWith(u"cpu"))
        return false;
    for (qsizetype i = 3; i < name.size(); ++i) {
        if (!name.at(i).isDigit())
            return false;
    }
    return true;
}

struct TCoreTally {
    int32_t logical = 0;
    int32_t physical = 0;
};

// Each cpuN directory with a readable core_id is one logical processor, and physical cores are the
// distinct (package, core) pairs, with a missing package id counting as package 0. Example: eight
// logical processors on one package with core ids 0,0,1,1,2,2,3,3 give logical 8 and physical 4.
TCoreTally CountCores(const QString& sysRoot)
{
    const QDir cpuDir(sysRoot + QStringLiteral("/devices/system/cpu"));
    QSet<std::pair<qint64, qint64>> cores;
    TCoreTally tally;
    for (const QString& name : cpuDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!IsCpuDirName(name))
            continue;
        const QString topology = cpuDir.filePath(name) + QStringLiteral("/topology/");
        bool coreOk = false;
        bool packageOk = false;
        const qint64 core = ReadSmallFile(topology + QStringLiteral("core_id")).trimmed()
                                .toLongLong(&coreOk);
        const qint64 package = ReadSmallFile(topology + QStringLiteral("physical_package_id"))
                                   .trimmed()
                                   .toLongLong(&packageOk);
        if (!coreOk) // an offline processor has no topology
            continue;
        ++tally.logical;
        cores.insert({packageOk ? package : 0, core});
    }
    tally.physical = static_cast<int32_t>(cores.size());
    return tally;
}

// Windows primary-language codes by ISO 639 language code.
uint32_t WindowsPrimaryLanguage(const QString& code)
{
    // The table is built on the first call; a code not in it gives 0.
    static const QHash<QString, uint32_t> kCodes = {
        {QStringLiteral("ar"), 0x01},  {QStringLiteral("bg"), 0x02},  {QStringLiteral("ca"), 0x03},
        {QStringLiteral("zh"), 0x04},  {QStringLiteral("cs"), 0x05},  {QStringLiteral("da"), 0x06},
        {QStringLiteral("de"), 0x07},  {QStringLiteral("el"), 0x08},  {QStringLiteral("en"), 0x09},
        {QStringLiteral("es"), 0x0A},  {QStringLiteral("fi"), 0x0B},  {QStringLiteral("fr"), 0x0C},
        {QStringLiteral("he"), 0x0D},  {QStringLiteral("hu"), 0x0E},  {QStringLiteral("is"), 0x0F},
        {QStringLiteral("it"), 0x10},  {QStringLiteral("ja"), 0x11},  {QStringLiteral("ko"), 0x12},
        {QStringLiteral("nl"), 0x13},  {QStringLiteral("nb"), 0x14},  {QStringLiteral("nn"), 0x14},
        {QStringLiteral("no"), 0x14},  {QStringLiteral("pl"), 0x15},  {QStringLiteral("pt"), 0x16},
        {QStringLiteral("rm"), 0x17},  {QStringLiteral("ro"), 0x18},  {QStringLiteral("ru"), 0x19},
        {QStringLiteral("hr"), 0x1A},  {QStringLiteral("sr"), 0x1A},  {QStringLiteral("bs"), 0x1A},
        {QStringLiteral("sk"), 0x1B},  {QStringLiteral("sq"), 0x1C},  {QStringLiteral("sv"), 0x1D},
        {QStringLiteral("th"), 0x1E},  {QStringLiteral("tr"), 0x1F},  {QStringLiteral("ur"), 0x20},
        {QStringLiteral("id"), 0x21},  {QStringLiteral("uk"), 0x22},  {QStringLiteral("be"), 0x23},
        {QStringLiteral("sl"), 0x24},  {QStringLiteral("et"), 0x25},  {QStringLiteral("lv"), 0x26},
        {QStringLiteral("lt"), 0x27},  {QStringLiteral("tg"), 0x28},  {QStringLiteral("fa"), 0x29},
        {QStringLiteral("vi"), 0x2A},  {QStringLiteral("hy"), 0x2B},  {QStringLiteral("az"), 0x2C},
        {QStringLiteral("eu"), 0x2D},  {QStringLiteral("hsb"), 0x2E}, {QStringLiteral("dsb"), 0x2E},
        {QStringLiteral("mk"), 0x2F},  {QStringLiteral("tn"), 0x32},  {QStringLiteral("xh"), 0x34},
        {QStringLiteral("zu"), 0x35},  {QStringLiteral("af"), 0x36},  {QStringLiteral("ka"), 0x37},
        {QStringLiteral("fo"), 0x38},  {QStringLiteral("hi"), 0x39},  {QStringLiteral("mt"), 0x3A},
        {QStringLiteral("se"), 0x3B},  {QStringLiteral("ga"), 0x3C},  {QStringLiteral("ms"), 0x3E},
        {QStringLiteral("kk"), 0x3F},  {QStringLiteral("ky"), 0x40},  {QStringLiteral("sw"), 0x41},
        {QStringLiteral("tk"), 0x42},  {QStringLiteral("uz"), 0x43},  {QStringLiteral("tt"), 0x44},
        {QStringLiteral("bn"), 0x45},  {QStringLiteral("pa"), 0x46},  {QStringLiteral("gu"), 0x47},
        {QStringLiteral("or"), 0x48},  {QStringLiteral("ta"), 0x49},  {QStringLiteral("te"), 0x4A},
        {QStringLiteral("kn"), 0x4B},  {QStringLiteral("ml"), 0x4C},  {QStringLiteral("as"), 0x4D},
        {QStringLiteral("mr"), 0x4E},  {QStringLiteral("sa"), 0x4F},  {QStringLiteral("mn"), 0x50},
        {QStringLiteral("bo"), 0x51},  {QStringLiteral("cy"), 0x52},  {QStringLiteral("km"), 0x53},
        {QStringLiteral("lo"), 0x54},  {QStringLiteral("gl"), 0x56},  {QStringLiteral("kok"), 0x57},
        {QStringLiteral("mni"), 0x58}, {QStringLiteral("sd"), 0x59},  {QStringLiteral("syr"), 0x5A},
        {QStringLiteral("si"), 0x5B},  {QStringLiteral("iu"), 0x5D},  {QStringLiteral("am"), 0x5E},
        {QStringLiteral("tzm"), 0x5F}, {QStringLiteral("ks"), 0x60},  {QStringLiteral("ne"), 0x61},
        {QStringLiteral("fy"), 0x62},  {QStringLiteral("ps"), 0x63},  {QStringLiteral("fil"), 0x64},
        {QStringLiteral("dv"), 0x65},  {QStringLiteral("ha"), 0x68},  {QStringLiteral("yo"), 0x6A},
        {QStringLiteral("qu"), 0x6B},  {QStringLiteral("nso"), 0x6C}, {QStringLiteral("ba"), 0x6D},
        {QStringLiteral("lb"), 0x6E},  {QStringLiteral("kl"), 0x6F},  {QStringLiteral("ig"), 0x70},
        {QStringLiteral("ti"), 0x73},  {QStringLiteral("haw"), 0x75}, {QStringLiteral("ii"), 0x78},
        {QStringLiteral("arn"), 0x7A}, {QStringLiteral("moh"), 0x7C}, {QStringLiteral("br"), 0x7E},
        {QStringLiteral("ug"), 0x80},  {QStringLiteral("mi"), 0x81},  {QStringLiteral("oc"), 0x82},
        {QStringLiteral("co"), 0x83},  {QStringLiteral("gsw"), 0x84}, {QStringLiteral("sah"), 0x85},
        {QStringLiteral("quc"), 0x86}, {QStringLiteral("rw"), 0x87},  {QStringLiteral("wo"), 0x88},
        {QStringLiteral("prs"), 0x8C},
    };
    return kCodes.value(code, 0);
}

// The C library's order for the messages category; an empty variable counts as unset.
QString ProcessLocaleIdentifier()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

TMacSysInfo::TModifiersQuery& ModifiersQuery()
{
    // The query stays empty until SetKeyboardModifiersQuery installs one. It is a function-local
    // static, so it is constructed on first use even when that use comes from another static
    // initialiser.
    static TMacSysInfo::TModifiersQuery query;
    return query;
}

bool ModifierHeld(Qt::KeyboardModifier modifier)
{
    const TMacSysInfo::TModifiersQuery& query = ModifiersQuery();
    // With no query installed, no modifier counts as held.
    return query && query().testFlag(modifier);
}

} // namespace

int32_t TMacSysInfo::PhysicalCoreCount()
{
    return PhysicalCoreCount(SysRoot());
}

int32_t TMacSysInfo::PhysicalCoreCount(const QString& sysRoot)
{
    const int32_t n = CountCores(sysRoot).physical;
    // When no cores are counted, as when the topology files are unreadable, the online processor
    // count is used instead, so the result is at least 1.
    return n > 0 ? n : OnlineProcessorsAtStart();
}

int32_t TMacSysInfo::LogicalCoreCount()
{
    return LogicalCoreCount(SysRoot());
}

int32_t TMacSysInfo::LogicalCoreCount(const QString& sysRoot)
{
    const int32_t n = CountCores(sysRoot).logical;
    return n > 0 ? n : OnlineProcessorsAtStart();
}

void TMacSysInfo::SetProcessMultithreadingFlag() {}

QString TMacSysInfo::MacSerialNumber()
{
    return MacSerialNumber(SysRoot());
}

QString TMacSysInfo::MacSerialNumber(const QString& sysRoot)
{
    // The result is empty when the file is missing or unreadable; surrounding whitespace such as
    // the trailing newline is removed.
    return QString::fromUtf8(
        ReadSmallFile(sysRoot + QStringLiteral("/class/dmi/id/product_serial")).trimmed());
}

void TMacSysInfo::CurrentLocale(uint32_t& LCID, QString& Langname, QString& RegionName)
{
    CurrentLocale(ProcessLocaleIdentifier(), LCID, Langname, RegionName);
}

void TMacSysInfo::CurrentLocale(const QString& localeIdentifier, uint32_t& LCID, QString& Langname,
                                QString& RegionName)
{
    // Both names are cleared first, so each stays empty when its part is not recognised.
    Langname.clear();
    RegionName.clear();
    // The codeset and modifier say nothing about language or country.
    qsizetype end = 0;
    while (end < localeIdentifier.size() && localeIdentifier.at(end) != u'.'
           && localeIdentifier.at(end) != u'@')
        ++end;
    // Example: "de_AT.UTF-8@euro" is cut to "de_AT" and split into "de" and "AT", and a hyphenated
    // "pt-BR" splits the same way. split always yields at least one element, so first() is valid.
    const QStringList parts = localeIdentifier.left(end).replace(u'-', u'_').split(u'_');
    if (QLocale::codeToLanguage(parts.first()) != QLocale::AnyLanguage)
        Langname = parts.first().toLower();
    // The first later part that Qt knows as a territory code wins, and other parts are skipped.
    // For "de_AT", RegionName becomes "at".
    for (qsizetype i = 1; i < parts.size() && RegionName.isEmpty(); ++i) {
        if (QLocale::codeToTerritory(parts.at(i)) != QLocale::AnyTerritory)
            RegionName = parts.at(i).toLower();
    }
    // The table code goes in the low ten bits with 0x400 set above them. For example, "de" maps to
    // 0x07, giving LCID 0x407, and a language missing from the table gives 0x400.
    LCID = (WindowsPrimaryLanguage(Langname) & 0x3FF) | 0x400;
}

float TMacSysInfo::RamSizeInMB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kUnknownRamMB;
    // The multiplication is done in 64 bits so the product cannot overflow a 32-bit long.
    return RamSizeInMB(static_cast<int64_t>(pages) * pageSize);
}

// Converts bytes to MiB, rounded to the nearest whole number: 17179869184 bytes give 16384, and
// 1.5 MiB gives 2, as does 2.5 MiB.
float TMacSysInfo::RamSizeInMB(int64_t bytes)
{
    if (bytes <= 0)
        return kUnknownRamMB;
    // nearbyint rounds in the default mode: to nearest, halves to even.
    return static_cast<float>(std::nearbyint(static_cast<double>(bytes) / 1048576.0));
}

int32_t TMacSysInfo::SetThreadAffinity(pthread_t thread, int32_t core)
{
    // A core outside 0..CPU_SETSIZE-1 cannot be placed in a cpu_set_t, so it is refused with
    // EINVAL. Otherwise the result is pthread_setaffinity_np's: 0 on success or an error number.
    if (core < 0 || core >= CPU_SETSIZE)
        return EINVAL;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set);
}

// Returns -1 when the query fails, 0 when the thread may run on more or fewer than one processor,
// and otherwise the one processor it is pinned to.
int32_t TMacSysInfo::GetThreadAffinity(pthread_t thread)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(thread, sizeof set, &set) != 0) {
        std::puts("thread_policy_get failed!");
        return -1;
    }
    if (CPU_COUNT(&set) != 1)
        return 0;
    for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            return cpu;
    }
    return 0;
}

int64_t TMacSysInfo::GetAvailMemBytes()
{
    return GetAvailMemBytes(ProcRoot());
}

// Reads the MemAvailable line of meminfo and converts kilobytes to bytes, so 24315068 kB gives
// 24898629632. The result is 0 when the file or the line is missing, the number does not parse, or
// the unit is not kB.
int64_t TMacSysInfo::GetAvailMemBytes(const QString& procRoot)
{
    const QList<QByteArray> lines = ReadSmallFile(procRoot + QStringLiteral("/meminfo")).split('\n');
    for (const QByteArray& line : lines) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        // "MemAvailable:   24315068 kB"
        const QList<QByteArray> words = line.mid(13).simplified().split(' ');
        bool ok = false;
        const qint64 kib = words.value(0).toLongLong(&ok);
        if (!ok || kib < 0 || words.value(1) != "kB")
            return 0;
        return kib * 1024;
    }
    return 0;
}

float TMacSysInfo::VramSizeInMB()
{
    return VramSizeInMB(SysRoot());
}

// Sums the VRAM total reported by each DRM card directory. Each card's bytes are truncated to
// whole MiB before adding, so 8589934592 bytes give 8192. A card without mem_info_vram_total adds
// nothing, and no cards at all give 0.
float TMacSysInfo::VramSizeInMB(const QString& sysRoot)
{
    const QDir drm(sysRoot + QStringLiteral("/class/drm"));
    float sum = 0.0f;
    for (const QString& name : drm.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // cardN only; cardN-<connector> entries belong to the same card.
        bool isCard = false;
        // The comma expression parses name.mid(4) first and then tests the flag, so "card0" passes
        // and "card0-DP-1" does not.
        if (!name.startsWith(u"card") || (name.mid(4).toUInt(&isCard), !isCard))
            continue;
        bool ok = false;
        const qint64 bytes =
            ReadSmallFile(drm.filePath(name) + QStringLiteral("/device/mem_info_vram_total"))
                .trimmed()
                .toLongLong(&ok);
        if (ok && bytes > 0)
            sum += static_cast<float>(bytes / 1048576);
    }
    return sum;
}

bool TMacSysInfo::IsControlKeyPressed()
{
    return ModifierHeld(Qt::ControlModifier);
}

bool TMacSysInfo::IsCommandKeyPressed()
{
    return ModifierHeld(Qt::MetaModifier);
}

bool TMacSysInfo::IsShiftKeyPressed()
{
    return ModifierHeld(Qt::ShiftModifier);
}

void TMacSysInfo::SetKeyboardModifiersQuery(TModifiersQuery query)
{
    // Replaces any earlier query; installing an empty one makes the three key queries report false
    // again.
    ModifiersQuery() = std::move(query);
}

int32_t TMacSysInfo::GetParentPIDbyChildPID(int32_t pid)
{
    return GetParentPIDbyChildPID(pid, ProcRoot());
}

int32_t TMacSysInfo::GetParentPIDbyChildPID(int32_t pid, const QString& procRoot)
{
    // A zero or negative pid is refused without reading anything; -1 also stands for an unreadable
    // stat file or an unparsable parent id.
    if (pid <= 0)
        return -1;
    const QByteArray stat = ReadSmallFile(QStringLiteral("%1/%2/stat").arg(procRoot).arg(pid));
    // "<pid> (<comm>) <state> <ppid> ..."; comm may contain blanks and ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Example: "1234 (my prog) S 1 ..." leaves "S 1 ..." after the last ')', so field 1 holds the
    // parent id 1.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    bool ok = false;
    const int32_t ppid = fields.value(1).toInt(&ok);
    return ok && ppid >= 0 ? ppid : -1;
}

bool TMacSysInfo::IsEmulatedUnderARM()
{
    return false;
}

bool TUserRights::IsRootUser()
{
    // This checks the effective user id, so a set-uid root program counts as root.
    return geteuid() == 0;
}

bool TUserRights::IsAdminUser()
{
    return IsAdminUser(QByteArrayLiteral("sudo"));
}

bool TUserRights::IsAdminUser(const QByteArray& groupName)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    const long groupSize = sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf may return -1 when it has no fixed limit; taking the maximum with 16384 gives a
    // usable starting size for both buffers.
    size = std::max({size, groupSize, 16384L});
    std::vector<char> pwBuf(static_cast<size_t>(size));
    passwd pw{};
    passwd* account = nullptr;
    // The account looked up is that of the real user id, not the effective one.
    if (getpwuid_r(getuid(), &pw, pwBuf.data(), pwBuf.size(), &account) != 0 || !account)
        return false;

    std::vector<char> grBuf(static_cast<size_t>(size));
    group gr{};
    group* found = nullptr;
    int rc;
    // getgrnam_r returns ERANGE when the buffer is too small for the group entry, so the buffer is
    // doubled and the call retried.
    while ((rc = getgrnam_r(groupName.constData(), &gr, grBuf.data(), grBuf.size(), &found))
           == ERANGE)
        grBuf.resize(grBuf.size() * 2);
    if (rc != 0 || !found)
        return false;
    // Only names listed as members of the group match; the account's primary group id is not
    // compared.
    for (char** member = found->gr_mem; member && *member; ++member) {
        if (qstrcmp(*member, account->pw_name) == 0)
            return true;
    }
    return false;
}
