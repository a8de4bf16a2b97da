/*
 * Checks the JSON-backed settings store through three entry points: TUserInifile, its ini-style
 * front end; TUserDefaults, its key-value view; and TXplatIniFile, the service wrapper. Each
 * fixture test gets a temporary folder and a fixed time zone. Stores opened on one path share
 * state, so a write through one is seen through another at once. The file is only created or
 * rewritten by a write or by UpdateFile. The cases cover value kinds, the day-count doubles used
 * for dates, sections, damaged files, failed commits, forwarding with optional write-through, and
 * registration of the service.
 */
#include "platform/platform_services.h"
#include "platform/qstring_print.h"
#include "platform/scoped_env.h"
#include "platform/user_defaults.h"
#include "platform/user_ini_file.h"
#include "platform/xplat_ini_file.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

// Day zero of the date doubles: the integer part counts days from 1899-12-30 and the fraction is
// the time of day, so 2.75 is 1900-01-01 18:00.
const QDate kEpoch(1899, 12, 30);

double ValueOf(QDate date, QTime time)
{
    // The time adds its milliseconds over a whole day; for example 12:00 adds 43200000 / 86400000
    // = 0.5 to the day count.
    return double(kEpoch.daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
}

QJsonObject ReadJsonFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty object, so later lookups yield undefined values
    // and do not fail.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Truncate drops earlier content when a test rewrites the same path in a loop.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.errorString().toStdString();
    file.write(data);
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name = QStringLiteral("settings.json")) const { return dir_.filePath(name); }

    // Pins the time zone for every fixture test so local-time conversion of stored dates gives the
    // same results on any machine.
    ScopedEnv tz_{"TZ", "Europe/Vienna"};
    QTemporaryDir dir_;
};

// --- reads and writes ----------------------------------------------------------------------

TEST_F(SettingsStore, AReadOnAFreshStoreGivesTheDefaultAndCreatesNothing)
{
    {
        // With no file, a read gives the default and ReadSections lists nothing; neither of them
        // may create the file.
        TUserInifile ini(Path());
        EXPECT_EQ(ini.ReadString("vlp_cli_main", "gui", "{}"), "{}");
        QStringList sections;
        ini.ReadSections(sections);
        EXPECT_TRUE(sections.isEmpty()) << sections.join(u',').toStdString();
    }
    // This runs after the store is gone, so anything it had queued has had its chance to run.
    QCoreApplication::processEvents();  // a pending change would reach the disk here
    EXPECT_FALSE(QFile::exists(Path()));
}

// A program that only reads (the client in console mode) leaves a file it cannot parse as it
// found it: reading a section must not turn the file into that empty section.
TEST_F(SettingsStore, OnlyReadingLeavesAnUnreadableFileAlone)
{
    // Valid JSON at the start that breaks after the first section.
    const QByteArray damaged = "{\"vlp_cli_main\": {\"gui\": \"{}\"}, oops";
    WriteFile(Path(), damaged);
    {
        TUserInifile ini(Path());
        EXPECT_EQ(ini.ReadString("vlp_cli_main", "gui", "default"), "default");
        QStringList lines;
        ini.ReadSection("vlp_cli_main", lines);
        EXPECT_TRUE(lines.isEmpty());
    }
    QCoreApplication::processEvents();
    // Synchronize on a second store pushes out anything left pending, so the byte comparison below
    // would catch a rewrite that came late.
    TUserDefaults other(Path());  // a store over the same file syncs what is pending
    EXPECT_TRUE(other.Synchronize());
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

TEST_F(SettingsStore, EveryKindSurvivesTheFileAndKeepsItsKind)
{
    // Latin, Cyrillic and CJK letters check that non-ASCII text round trips through the file.
    const QString gui = QStringLiteral(R"({"left":10,"title":"Grüße Привет 漢字"})");
    const double when = ValueOf(QDate(2024, 5, 6), QTime(12, 34, 56));
    {
        TUserInifile ini(Path());
        ini.WriteString("S", "gui", gui);
        ini.WriteString("S", "empty", "");
        ini.WriteInteger("S", "port", 7);
        ini.WriteInteger("S", "min", std::numeric_limits<int>::min());
        ini.WriteBool("S", "on", true);
        ini.WriteBool("S", "off", false);
        ini.WriteFloat("S", "ratio", 0.1);
        ini.WriteFloat("S", "whole", 2.0);
        ini.WriteFloat("S", "huge", 1e300);
        // NaN and infinity have no JSON number form; the test only requires that they read back as
        // NaN and minus infinity.
        ini.WriteFloat("S", "nan", std::numeric_limits<double>::quiet_NaN());
        ini.WriteFloat("S", "inf", -std::numeric_limits<double>::infinity());
        ini.WriteDateTime("S", "when", when);
        ini.UpdateFile();
    }
    const QJsonObject file = ReadJsonFile(Path());
    // The section must be stored as one nested JSON object, not as flattened keys.
    ASSERT_TRUE(file.value("S").isObject()) << "the section is one JSON object";

    TUserInifile ini(Path());
    EXPECT_EQ(ini.ReadString("S", "gui", ""), gui);
    EXPECT_EQ(ini.ReadString("S", "empty", "x"), "");
    EXPECT_EQ(ini.ReadInteger("S", "port", 0), 7);
    EXPECT_EQ(ini.ReadInteger("S", "min", 0), std::numeric_limits<int>::min());
    EXPECT_TRUE(ini.ReadBool("S", "on", false));
    EXPECT_FALSE(ini.ReadBool("S", "off", true));
    EXPECT_EQ(ini.ReadFloat("S", "ratio", 0), 0.1);
    EXPECT_EQ(ini.ReadFloat("S", "whole", 0), 2.0);
    EXPECT_EQ(ini.ReadFloat("S", "huge", 0), 1e300);
    EXPECT_TRUE(std::isnan(ini.ReadFloat("S", "nan", 0)));
    EXPECT_EQ(ini.ReadFloat("S", "inf", 0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(ini.ReadDateTime("S", "when", 0), when);

    // TUserDefaults exposes the stored kinds: 2.0 stays Double and not Int, and a date time is
    // held as QDateTime, not as a number.
    TUserDefaults defaults(Path());
    const QVariantMap section = defaults.DictionaryForKey("S").value_or(QVariantMap());
    const std::pair<const char*, QMetaType::Type> kinds[] = {
        {"gui", QMetaType::QString}, {"port", QMetaType::Int},       {"on", QMetaType::Bool},
        {"ratio", QMetaType::Double}, {"whole", QMetaType::Double},  {"nan", QMetaType::Double},
        {"when", QMetaType::QDateTime}};
    for (const auto& [key, kind] : kinds)
        EXPECT_EQ(section.value(key).metaType().id(), int(kind)) << key;
}

TEST_F(SettingsStore, DateTimesLoseOnlyTheirMilliseconds)
{
    TUserInifile ini(Path());
    const QDate day(2024, 5, 6);
    ini.WriteDateTime("S", "at", ValueOf(day, QTime(12, 0, 0, 750)));
    // ReadDateTime gives whole seconds, so 12:00:00.750 reads back as the value for 12:00:00.
    EXPECT_EQ(ini.ReadDateTime("S", "at", 0), ValueOf(day, QTime(12, 0)));
    TUserDefaults defaults(Path());
    // The stored QDateTime still holds the 750 milliseconds; only the double form loses them.
    EXPECT_EQ(defaults.DictionaryForKey("S")->value("at").toDateTime(),
              QDateTime(day, QTime(12, 0, 0, 750)));
}

TEST_F(SettingsStore, TimesAreKeptOnTheFirstOfJanuary1900)
{
    TUserInifile ini(Path());
    // 0.75 is stored as 18:00 on 1900-01-01, so it reads back as 0.75 as a time and as 2 + 0.75 =
    // 2.75 as a date time.
    ini.WriteTime("S", "t", 0.75);
    EXPECT_EQ(ini.ReadTime("S", "t", 0), 0.75);
    EXPECT_EQ(ini.ReadDateTime("S", "t", 0), 2.75);
    TUserDefaults defaults(Path());
    EXPECT_EQ(defaults.DictionaryForKey("S")->value("t").toDateTime(),
              QDateTime(QDate(1900, 1, 1), QTime(18, 0)));

    // Before 1899-12-30 the fraction still counts forward from midnight: -1.25 is 06:00.
    ini.WriteTime("S", "early", -1.25);
    // The day part is dropped and the time 06:00 is placed on 1900-01-01, giving 2 + 0.25.
    EXPECT_EQ(ini.ReadDateTime("S", "early", 0), 2.25);
}

TEST_F(SettingsStore, DatesAreKeptAtMidnight)
{
    TUserInifile ini(Path());
    // WriteDate drops the fraction, so 45000.6 is stored at midnight of day 45000.
    ini.WriteDate("S", "d", 45000.6);
    EXPECT_EQ(ini.ReadDateTime("S", "d", 0), 45000.0);
    EXPECT_EQ(ini.ReadDate("S", "d", 0), 45000.0);
    // Defaults go through the same truncation: 45000.6 read as a date gives 45000.0, and 45000.25
    // read as a time gives only 0.25.
    EXPECT_EQ(ini.ReadDate("S", "missing", 45000.6), 45000.0);
    EXPECT_DOUBLE_EQ(ini.ReadTime("S", "missing", 45000.25), 0.25);
}

TEST_F(SettingsStore, AValueThatNamesNoDateIsRefused)
{
    TUserInifile ini(Path());
    // NaN names no date, so WriteDateTime throws invalid_argument and stores nothing; the later
    // read gives its default.
    EXPECT_THROW(ini.WriteDateTime("S", "bad", std::numeric_limits<double>::quiet_NaN()),
                 std::invalid_argument);
    EXPECT_EQ(ini.ReadDateTime("S", "bad", -7.0), -7.0);
}

TEST_F(SettingsStore, TopLevelKeys)
{
    TUserInifile ini(Path());
    TUserDefaults defaults(Path());
    // An empty section name addresses the top level of the file, the same place the overloads
    // without a section use.
    ini.WriteString("", "K", "V");
    EXPECT_EQ(defaults.ObjectForKey("K"), QVariant("V"));
    ini.WriteInteger("N", 5);  // the overloads without a section
    EXPECT_EQ(ini.ReadInteger("", "N", 0), 5);
    EXPECT_EQ(ini.ReadString("K", ""), "V");
    ini.DeleteKey("", "K");
    EXPECT_FALSE(defaults.ObjectForKey("K").isValid());
    ini.DeleteKey("N");
    EXPECT_EQ(ini.ReadInteger("N", -1), -1);
    // Keys that QSettings would treat as groups or refuse are plain keys here.
    ini.WriteString("", "a/b\\c", "slashes");
    ini.WriteString("", "", "empty key");
    EXPECT_EQ(ini.ReadString("a/b\\c", ""), "slashes");
    EXPECT_EQ(ini.ReadString("", ""), "empty key");
    QStringList sections;
    ini.ReadSections(sections);
    // ReadSections lists only dictionaries, so the plain top-level values written above do not
    // appear.
    EXPECT_TRUE(sections.isEmpty()) << sections.join(',').toStdString();
}

TEST_F(SettingsStore, InstancesOverOneFileSeeEachOthersChangesAtOnce)
{
    TUserInifile a(Path());
    TUserInifile b(Path());
    a.WriteString("S", "k", "from a");
    // b sees a's write and a sees b's delete without any UpdateFile in between.
    EXPECT_EQ(b.ReadString("S", "k", ""), "from a");
    b.DeleteKey("S", "k");
    EXPECT_EQ(a.ReadString("S", "k", "gone"), "gone");
}

// --- sections ------------------------------------------------------------------------------

TEST_F(SettingsStore, ReadSectionListsKeysWithTheirDisplayText)
{
    TUserInifile ini(Path());
    ini.WriteString("S", "a", "x");
    ini.WriteInteger("S", "b", 2);
    // The list is cleared before it is filled, so stale vanishes. ReadSection gives key=value
    // lines with numbers shown as text, and ReadSectionValues gives the values alone.
    QStringList lines{"stale"};
    ini.ReadSection("S", lines);
    EXPECT_EQ(lines, (QStringList{"a=x", "b=2"}));
    ini.ReadSectionValues("S", lines);
    EXPECT_EQ(lines, (QStringList{"x", "2"}));

    ini.ReadSection("Missing", lines);
    EXPECT_TRUE(lines.isEmpty());
    QStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (QStringList{"S"}));
}

// EraseSection removes a name only when it holds a dictionary: a plain value of that name stays,
// and a missing name is ignored.
TEST_F(SettingsStore, EraseSectionRemovesDictionariesOnly)
{
    TUserInifile ini(Path());
    TUserDefaults defaults(Path());
    ini.WriteString("S", "a", "x");
    ini.WriteString("", "plain", "stays");
    ini.EraseSection("S");
    ini.EraseSection("plain");
    ini.EraseSection("missing");
    EXPECT_FALSE(defaults.ObjectForKey("S").isValid());
    EXPECT_EQ(defaults.ObjectForKey("plain"), QVariant("stays"));
    EXPECT_FALSE(defaults.ObjectForKey("missing").isValid());
}

TEST_F(SettingsStore, DeleteKeyRemovesOneKeyAndLeavesTheSection)
{
    TUserInifile ini(Path());
    TUserDefaults defaults(Path());
    ini.WriteString("S", "a", "x");
    ini.WriteString("S", "b", "y");
    ini.DeleteKey("S", "a");
    EXPECT_EQ(defaults.ObjectForKey("S"), QVariant(QVariantMap{{"b", "y"}}));
    // DeleteKey on a section that is not there still leaves T as an empty dictionary, not as an
    // undefined key.
    ini.DeleteKey("T", "a");
    EXPECT_EQ(defaults.ObjectForKey("T"), QVariant(QVariantMap()));
}

// A plain value whose name is used as a section counts as no section: reads give defaults, and
// ReadSection and DeleteKey leave it as it is; only a write turns it into a dictionary.
TEST_F(SettingsStore, ReadingASectionNeverReplacesAPlainValue)
{
    TUserInifile ini(Path());
    TUserDefaults defaults(Path());
    ini.WriteString("", "name", "plain");
    EXPECT_EQ(ini.ReadString("name", "k", "def"), "def");
    QStringList lines;
    ini.ReadSection("name", lines);
    ini.DeleteKey("name", "k");
    EXPECT_EQ(defaults.ObjectForKey("name"), QVariant("plain"));
    ini.WriteString("name", "k", "v");  // a write makes it a section
    EXPECT_EQ(ini.ReadString("name", "k", ""), "v");
}

// --- damaged data --------------------------------------------------------------------------

struct WrongKindCase {
    const char* name;
    // Returns true when the read under test answered with its default.
    std::function<bool(TUserInifile&)> readsDefault;
};

TEST_F(SettingsStore, AValueOfAnotherKindGivesTheDefault)
{
    // Each key holds a JSON kind other than the one its reader expects. Dates are stored as an
    // object with a $date string, and baddate holds one that does not parse.
    WriteFile(Path(), R"({
        "S": {"num": 5, "text": "12abc", "flag": true, "date": {"$date": "2024-05-06T10:00:00.000Z"},
              "dict": {"x": 1}, "list": [1, 2], "null": null, "baddate": {"$date": "yesterday"}}
    })");
    TUserInifile ini(Path());
    const WrongKindCase cases[] = {
        {"number as string", [](TUserInifile& i) { return i.ReadString("S", "num", "d") == "d"; }},
        {"Boolean as string", [](TUserInifile& i) { return i.ReadString("S", "flag", "d") == "d"; }},
        {"date as integer", [](TUserInifile& i) { return i.ReadInteger("S", "date", -9) == -9; }},
        {"date as string", [](TUserInifile& i) { return i.ReadString("S", "date", "d") == "d"; }},
        {"string as date", [](TUserInifile& i) { return i.ReadDateTime("S", "text", -9) == -9; }},
        {"number as date", [](TUserInifile& i) { return i.ReadDateTime("S", "num", -9) == -9; }},
        {"dictionary as string", [](TUserInifile& i) { return i.ReadString("S", "dict", "d") == "d"; }},
        {"list as float", [](TUserInifile& i) { return i.ReadFloat("S", "list", -9) == -9; }},
        {"null as Boolean", [](TUserInifile& i) { return i.ReadBool("S", "null", true); }},
        {"bad date", [](TUserInifile& i) { return i.ReadDateTime("S", "baddate", -9) == -9; }},
    };
    for (const WrongKindCase& c : cases) EXPECT_TRUE(c.readsDefault(ini)) << c.name;
    // Strings still answer the number readers by their leading digits.
    EXPECT_EQ(ini.ReadInteger("S", "text", 0), 12);
    // 10:00 UTC is 12:00 in the fixture's Europe/Vienna zone in May, so the date reads as that day
    // plus 0.5.
    EXPECT_EQ(ini.ReadDateTime("S", "date", 0), ValueOf(QDate(2024, 5, 6), QTime(12, 0)));
}

TEST_F(SettingsStore, ADamagedFileReadsAsEmptyAndIsReplacedAtTheNextWrite)
{
    // Three damaged forms: cut-off JSON, an array at the top level, and raw bytes that are not
    // JSON. Each reads as empty, and the next write plus UpdateFile replaces the whole file.
    for (const QByteArray& damaged : {QByteArray("{\"S\": {\"gui\": "), QByteArray("[1, 2]"),
                                      QByteArray("\x00\xff garbage", 10)}) {
        WriteFile(Path(), damaged);
        TUserInifile ini(Path());
        EXPECT_EQ(ini.ReadString("S", "gui", "{}"), "{}") << damaged.toStdString();
        ini.WriteString("S", "gui", "new");
        ASSERT_NO_THROW(ini.UpdateFile());
        EXPECT_EQ(ReadJsonFile(Path()).value("S").toObject().value("gui").toString(), "new");
    }
}

// --- writing the file ----------------------------------------------------------------------

TEST_F(SettingsStore, UpdateFileWritesAtOnce)
{
    // UpdateFile creates the missing sub and dir folders before it writes.
    TUserInifile ini(Path("sub/dir/settings.json"));
    ini.WriteString("vlp_serv_main", "gui", "{\"a\":1}");
    ini.WriteString("", "top", "plain");
    ini.UpdateFile();
    const QJsonObject file = ReadJsonFile(Path("sub/dir/settings.json"));
    EXPECT_EQ(file.value("vlp_serv_main").toObject().value("gui").toString(), "{\"a\":1}");
    EXPECT_EQ(file.value("top").toString(), "plain");
}

TEST_F(SettingsStore, UpdateFileThatCannotWriteThrowsAndKeepsTheValues)
{
    // A folder that cannot exist: its parent is a regular file (root ignores permissions).
    WriteFile(Path("blocker"), "x");
    TUserInifile ini(Path("blocker/settings.json"));
    ini.WriteString("S", "k", "v");
    try {
        ini.UpdateFile();
        FAIL() << "UpdateFile did not throw";
    } catch (const std::runtime_error& e) {
        // The failure surfaces as runtime_error with this fixed message, while the value stays in
        // memory and the change stays pending.
        EXPECT_STREQ(e.what(), "Error synchronizing user defaults");
    }
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
    EXPECT_THROW(ini.UpdateFile(), std::runtime_error) << "the change is still pending";

    // Once the folder can be made, the pending change is written.
    ASSERT_TRUE(QFile::remove(Path("blocker")));
    // With the blocking file gone, the same store retries the pending change and succeeds.
    EXPECT_NO_THROW(ini.UpdateFile());
    EXPECT_EQ(ReadJsonFile(Path("blocker/settings.json")).value("S").toObject().value("k").toString(), "v");
}

TEST_F(SettingsStore, TheDefaultFileIsPerProgramInTheXdgConfigFolder)
{
    // With XDG_CONFIG_HOME set, the default path is <config>/<app name>/<app name>.json, built
    // from the application name set below.
    ScopedEnv config("XDG_CONFIG_HOME", dir_.path().toUtf8());
    const QString oldName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("lpsettingstest");
    const QString expected = dir_.path() + "/lpsettingstest/lpsettingstest.json";
    EXPECT_EQ(TUserDefaults::DefaultFilePath(), expected);
    {
        TUserInifile ini;
        // A store made without a path reports an empty FileName, yet it writes to the default
        // path.
        EXPECT_TRUE(ini.FileName().isEmpty());
        ini.WriteString("vlp_serv_main", "gui", "{}");
        ini.UpdateFile();
    }
    // The old name is restored so later tests get their usual default path.
    QCoreApplication::setApplicationName(oldName);
    EXPECT_EQ(ReadJsonFile(expected).value("vlp_serv_main").toObject().value("gui").toString(), "{}");
}

// --- the service ---------------------------------------------------------------------------

// Records what reaches the wrapped ini file.
class RecordingIniFile final : public TCustomIniFile {
public:
    // Each override appends op(section,ident,value) to the shared log. Reads return something
    // other than the default (default plus one, the negated flag, or the value text with !), so
    // the checks can tell that the wrapper returned the wrapped object's answer.
    explicit RecordingIniFile(QStringList& log) : TCustomIniFile("rec"), log_(log) {}
    ~RecordingIniFile() override { log_ << "destroyed"; }

    QString ReadString(const QString& s, const QString& i, const QString& d) override { return Log("ReadString", s, i, d); }
    void WriteString(const QString& s, const QString& i, const QString& v) override { Log("WriteString", s, i, v); }
    int ReadInteger(const QString& s, const QString& i, int d) override { Log("ReadInteger", s, i, QString::number(d)); return d + 1; }
    void WriteInteger(const QString& s, const QString& i, int v) override { Log("WriteInteger", s, i, QString::number(v)); }
    bool ReadBool(const QString& s, const QString& i, bool d) override { Log("ReadBool", s, i, QString::number(d)); return !d; }
    void WriteBool(const QString& s, const QString& i, bool v) override { Log("WriteBool", s, i, QString::number(v)); }
    double ReadDate(const QString& s, const QString& i, double d) override { Log("ReadDate", s, i, QString::number(d)); return d + 1; }
    double ReadDateTime(const QString& s, const QString& i, double d) override { Log("ReadDateTime", s, i, QString::number(d)); return d + 1; }
    double ReadFloat(const QString& s, const QString& i, double d) override { Log("ReadFloat", s, i, QString::number(d)); return d + 1; }
    double ReadTime(const QString& s, const QString& i, double d) override { Log("ReadTime", s, i, QString::number(d)); return d + 1; }
    void WriteDate(const QString& s, const QString& i, double v) override { Log("WriteDate", s, i, QString::number(v)); }
    void WriteDateTime(const QString& s, const QString& i, double v) override { Log("WriteDateTime", s, i, QString::number(v)); }
    void WriteFloat(const QString& s, const QString& i, double v) override { Log("WriteFloat", s, i, QString::number(v)); }
    void WriteTime(const QString& s, const QString& i, double v) override { Log("WriteTime", s, i, QString::number(v)); }
    void ReadSection(const QString& s, QStringList& l) override { Log("ReadSection", s); l = {"x=1"}; }
    void ReadSections(QStringList& l) override { Log("ReadSections"); l = {"S"}; }
    void ReadSectionValues(const QString& s, QStringList& l) override { Log("ReadSectionValues", s); l = {"1"}; }
    void EraseSection(const QString& s) override { Log("EraseSection", s); }
    void DeleteKey(const QString& s, const QString& i) override { Log("DeleteKey", s, i); }
    // Logs the bare name, which is how a commit after a write appears in the expected logs.
    void UpdateFile() override { log_ << "UpdateFile"; }

private:
    QString Log(const char* op, const QString& a = {}, const QString& b = {}, const QString& c = {})
    {
        // Missing arguments become empty text, which is why the table's entries read like
        // ReadSection(S,,).
        log_ << QString("%1(%2,%3,%4)").arg(op, a, b, c);
        return c + "!";
    }
    QStringList& log_;
};

struct ServiceCase {
    const char* op;
    // True for the operations after which a write-through wrapper must call UpdateFile.
    bool writes;
    std::function<void(IIniFileService&)> call;
};

TEST(XplatIniFile, ForwardsEveryOperationAndCommitsAfterEachChange)
{
    const ServiceCase cases[] = {
        {"ReadBool(S,k,1)", false, [](IIniFileService& s) { EXPECT_FALSE(s.ReadBool("S", "k", true)); }},
        {"WriteBool(S,k,1)", true, [](IIniFileService& s) { s.WriteBool("S", "k", true); }},
        {"ReadString(S,k,d)", false, [](IIniFileService& s) { EXPECT_EQ(s.ReadString("S", "k", "d"), "d!"); }},
        {"WriteString(S,k,v)", true, [](IIniFileService& s) { s.WriteString("S", "k", "v"); }},
        {"ReadInteger(S,k,4)", false, [](IIniFileService& s) { EXPECT_EQ(s.ReadInteger("S", "k", 4), 5); }},
        {"WriteInteger(S,k,4)", true, [](IIniFileService& s) { s.WriteInteger("S", "k", 4); }},
        {"ReadDate(S,k,1.5)", false, [](IIniFileService& s) { EXPECT_EQ(s.ReadDate("S", "k", 1.5), 2.5); }},
        {"WriteDate(S,k,1.5)", true, [](IIniFileService& s) { s.WriteDate("S", "k", 1.5); }},
        {"ReadDateTime(S,k,1.5)", false, [](IIniFileService& s) { EXPECT_EQ(s.ReadDateTime("S", "k", 1.5), 2.5); }},
        {"WriteDateTime(S,k,1.5)", true, [](IIniFileService& s) { s.WriteDateTime("S", "k", 1.5); }},
        {"ReadTime(S,k,1.5)", false, [](IIniFileService& s) { EXPECT_EQ(s.ReadTime("S", "k", 1.5), 2.5); }},
        {"WriteTime(S,k,1.5)", true, [](IIniFileService& s) { s.WriteTime("S", "k", 1.5); }},
        {"ReadFloat(S,k,1.5)", false, [](IIniFileService& s) { EXPECT_EQ(s.ReadFloat("S", "k", 1.5), 2.5); }},
        {"WriteFloat(S,k,1.5)", true, [](IIniFileService& s) { s.WriteFloat("S", "k", 1.5); }},
        {"ReadSection(S,,)", false, [](IIniFileService& s) { QStringList l; s.ReadSection("S", l); EXPECT_EQ(l, QStringList{"x=1"}); }},
        {"ReadSections(,,)", false, [](IIniFileService& s) { QStringList l; s.ReadSections(l); EXPECT_EQ(l, QStringList{"S"}); }},
        {"ReadSectionValues(S,,)", false, [](IIniFileService& s) { QStringList l; s.ReadSectionValues("S", l); EXPECT_EQ(l, QStringList{"1"}); }},
        {"EraseSection(S,,)", true, [](IIniFileService& s) { s.EraseSection("S"); }},
        {"DeleteKey(S,k,)", true, [](IIniFileService& s) { s.DeleteKey("S", "k"); }},
    };
    // Every case runs with write-through on and off, each with a fresh recorder and wrapper. False
    // as the second argument leaves the stack recorder with the test. The only allowed difference
    // is one trailing UpdateFile after a writing operation with write-through on.
    for (bool writeThrough : {true, false}) {
        for (const ServiceCase& c : cases) {
            QStringList log;
            RecordingIniFile ini(log);
            TXplatIniFile service(&ini, false, writeThrough);
            c.call(service);
            QStringList expected{c.op};
            if (c.writes && writeThrough) expected << "UpdateFile";
            EXPECT_EQ(log, expected) << c.op << " write-through " << writeThrough;
        }
    }
    QStringList log;
    RecordingIniFile ini(log);
    // An explicit UpdateFile is forwarded exactly once, even though it is no write.
    TXplatIniFile(&ini, false, true).UpdateFile();
    EXPECT_EQ(log, QStringList{"UpdateFile"});
}

TEST(XplatIniFile, DeletesTheWrappedFileOnlyWhenItOwnsIt)
{
    QStringList log;
    auto* owned = new RecordingIniFile(log);
    // With ownership true, the wrapper deletes the recorder only when the last shared_ptr to it
    // goes, so destroyed appears only after both references are reset.
    std::shared_ptr<IIniFileService> service = std::make_shared<TXplatIniFile>(owned, true, false);
    std::shared_ptr<IIniFileService> second = service;
    service.reset();
    EXPECT_TRUE(log.isEmpty()) << "alive while a reference is held";
    second.reset();
    EXPECT_EQ(log, QStringList{"destroyed"});

    log.clear();
    {
        RecordingIniFile borrowed(log);
        { TXplatIniFile wrapper(&borrowed, false, false); }
        EXPECT_TRUE(log.isEmpty());
    }
    EXPECT_EQ(log, QStringList{"destroyed"});
}

TEST_F(SettingsStore, WriteThroughReportsAFailedCommitFromTheWrite)
{
    WriteFile(Path("blocker"), "x");
    // The parent path is a regular file, so the commit after WriteString fails and its
    // runtime_error comes out of WriteString itself, while the value is already set in memory.
    TXplatIniFile service(new TUserInifile(Path("blocker/settings.json")), true, true);
    try {
        service.WriteString("S", "k", "v");
        FAIL() << "the failed commit did not surface";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error synchronizing user defaults");
    }
    EXPECT_EQ(service.ReadString("S", "k", ""), "v") << "the change is made in memory";

    TXplatIniFile good(new TUserInifile(Path()), true, true);
    good.WriteInteger("S", "n", 3);
    EXPECT_EQ(ReadJsonFile(Path()).value("S").toObject().value("n").toInt(), 3) << "written at once";
}

TEST_F(SettingsStore, TheServiceIsRegisteredAndRemoved)
{
    ScopedEnv config("XDG_CONFIG_HOME", dir_.path().toUtf8());
    // Current() holds process-wide state, so the test first requires that no service is registered
    // and ends by unregistering it; a second registration throws logic_error.
    auto& services = TPlatformServices::Current();
    ASSERT_FALSE(services.SupportsPlatformService<IIniFileService>());
    RegisterIniFileService();
    std::shared_ptr<IIniFileService> service = services.GetPlatformService<IIniFileService>();
    ASSERT_NE(service, nullptr);
    EXPECT_THROW(RegisterIniFileService(), std::logic_error);
    service->WriteString("S", "k", "v");  // write-through into the program's own file
    EXPECT_EQ(ReadJsonFile(TUserDefaults::DefaultFilePath()).value("S").toObject().value("k").toString(), "v");
    UnregisterIniFileService();
    EXPECT_EQ(services.GetPlatformService<IIniFileService>(), nullptr);
}

}  // namespace
