// The in-memory ini file and the write-through store in an ini file of the program's own in the
// user's Documents folder: what reaches the file, what a later instance reads back from it.
#include "platform/mem_ini_file.h"
#include "platform/qstring_print.h"
#include "platform/scoped_env.h"
#include "platform/user_ini_file.h"
#include "platform/xplat_ini_file.h"

#include <gtest/gtest.h>

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

// Returns "<missing>" rather than an empty array, so a missing file is told apart from an empty
// one in failure output.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // ASSERT leaves only this helper; the calling test continues after a failure here.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.errorString().toStdString();
    file.write(data);
}

// --- the store of its own ---------------------------------------------------------------------

struct NameCase {
    const char* name;
    // Executable path handed to OwnIniFileName; empty means none is known.
    const char* executable;
    const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnIniFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OwnIniFileName, IsTheExecutableWithoutItsExtension)
{
    // The leading :: names the free function, not this test class of the same name.
    EXPECT_EQ(::OwnIniFileName(QString::fromLatin1(GetParam().executable)), QLatin1String(GetParam().expected));
}

// Only the last extension is stripped, so "lp.client.bin" gives "lp.client". An empty base name,
// as with "/opt/lp/.bin", falls back to "Prefs", and so does no executable at all.
INSTANTIATE_TEST_SUITE_P(
    Executables, OwnIniFileName,
    ::testing::Values(NameCase{"Plain", "/usr/bin/lpclient", "lpclient"},
                      NameCase{"OnlyTheLastExtensionGoes", "/opt/lp/lp.client.bin", "lp.client"},
                      NameCase{"AllExtension", "/opt/lp/.bin", "Prefs"},
                      NameCase{"NoExecutable", "", "Prefs"}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.name); });

class OwnIniFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }
    // The configuration folder holds the desktop's names of the user folders (user-dirs.dirs).
    QString ConfigDir() const { return home_.filePath(QStringLiteral("config")); }
    // Named after this test program.
    QString Expected(const QString& documents) const
    {
        // The file is named after this test program's executable, without its extension.
        return home_.filePath(documents) + QStringLiteral("/platform_test_mem_ini_file.ini");
    }

    QTemporaryDir home_;
    // Members are initialized in declaration order, so home_ exists before these variables take
    // its path and ConfigDir.
    ScopedEnv homeEnv_{"HOME", home_.path().toUtf8()};
    ScopedEnv configEnv_{"XDG_CONFIG_HOME", ConfigDir().toUtf8()};
};

TEST_F(OwnIniFile, WritesThroughAtOnceAndALaterStoreReadsItBack)
{
    // No user-dirs.dirs is written in this test, so the expected folder is Documents under HOME.
    const QString path = Expected(QStringLiteral("Documents"));
    ASSERT_EQ(OwnIniFilePath(), path);
    {
        TXplatIniFile store;
        store.WriteString("Net", "host", "10.0.0.1");
        // A single write creates the missing folder and file at once; no separate save call is
        // needed.
        EXPECT_EQ(ReadFile(path), "[Net]\nhost=10.0.0.1\n") << "written at once, folder and all";
        store.WriteInteger("Net", "port", 27100);
        store.WriteBool("View", "3d", true);
        // A new section is written after a blank line, and keys are added to their own section.
        EXPECT_EQ(ReadFile(path), "[Net]\nhost=10.0.0.1\nport=27100\n\n[View]\n3d=1\n");
    }
    TXplatIniFile later;
    // The later store finds the value with the section and key in any case.
    EXPECT_EQ(later.ReadString("net", "HOST", ""), "10.0.0.1");
    EXPECT_EQ(later.ReadInteger("Net", "port", 0), 27100);
    EXPECT_TRUE(later.ReadBool("View", "3d", false));
    // Deleting a key also reaches the file at once.
    later.DeleteKey("Net", "host");
    EXPECT_EQ(ReadFile(path), "[Net]\nport=27100\n\n[View]\n3d=1\n");
}

TEST_F(OwnIniFile, FollowsTheDocumentsFolderTheDesktopNames)
{
    ASSERT_TRUE(QDir().mkpath(ConfigDir()));
    // The desktop's user-dirs.dirs names Papers as the Documents folder, with $HOME standing for
    // the home folder, so the file must go there.
    WriteFile(ConfigDir() + QStringLiteral("/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    const QString path = Expected(QStringLiteral("Papers"));
    ASSERT_EQ(OwnIniFilePath(), path);
    TXplatIniFile store;
    store.WriteFloat("S", "x", 0.5);
    EXPECT_EQ(ReadFile(path), "[S]\nx=0.5\n");
}

// --- the in-memory ini file -------------------------------------------------------------------

class MemIniFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path() const { return dir_.filePath(QStringLiteral("sub/settings.ini")); }

    // In this zone the clocks skip from 02:00 to 03:00 on 2024-03-31. The TimeTheClocksSkip case
    // writes 02:30 on that day and expects it stored unchanged.
    ScopedEnv tz_{"TZ", "Europe/Vienna"};
    QTemporaryDir dir_;
};

struct KindCase {
    const char* name;
    std::function<void(TMemIniFile&)> write;
    // The exact line after "[S]" in the written file.
    const char* line;  // as it stands in the file
    std::function<void(TMemIniFile&)> check;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class MemIniFileKinds : public MemIniFile, public ::testing::WithParamInterface<KindCase> {};

TEST_P(MemIniFileKinds, SurviveTheFileAsText)
{
    {
        TMemIniFile ini(Path());
        GetParam().write(ini);
        // Writes stay in memory until UpdateFile; not even the folder is created before it.
        EXPECT_FALSE(QFile::exists(Path())) << "nothing is written before UpdateFile";
        ini.UpdateFile();
    }
    // The whole file must be the one section header and the one line, each ending in a newline.
    EXPECT_EQ(ReadFile(Path()), QByteArray("[S]\n") + GetParam().line + '\n');
    TMemIniFile later(Path());
    GetParam().check(later);
}

// Day 0 of the stored date values.
const QDate kEpoch(1899, 12, 30);

// Before the epoch the value is negative and its fraction still counts forward from midnight.
double ValueOf(QDate date, QTime time)
{
    const double day = double(kEpoch.daysTo(date));
    const double fraction = time.msecsSinceStartOfDay() / 86400000.0;
    // For 1899-12-29 06:00 the day is -1 and the fraction 0.25. The result is -1.25, matching the
    // case that writes -1.25.
    return day >= 0 ? day + fraction : day - fraction;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MemIniFileKinds,
    ::testing::Values(
        KindCase{"Text", [](TMemIniFile& i) { i.WriteString("S", "k", QString::fromUtf8("Grüße, 東京 = x")); },
                 "k=Grüße, 東京 = x",
                 [](TMemIniFile& i) { EXPECT_EQ(i.ReadString("S", "k", ""), QString::fromUtf8("Grüße, 東京 = x")); }},
        KindCase{"NegativeInteger", [](TMemIniFile& i) { i.WriteInteger("S", "n", -7); }, "n=-7",
                 [](TMemIniFile& i) {
                     EXPECT_EQ(i.ReadInteger("S", "n", 0), -7);
                     // Any stored number but 0 reads as true, so -7 does too.
                     EXPECT_TRUE(i.ReadBool("S", "n", false)) << "any number but 0 is true";
                 }},
        KindCase{"False", [](TMemIniFile& i) { i.WriteBool("S", "b", false); }, "b=0",
                 [](TMemIniFile& i) { EXPECT_FALSE(i.ReadBool("S", "b", true)); }},
        KindCase{"Double", [](TMemIniFile& i) { i.WriteFloat("S", "f", 0.1); }, "f=0.1",
                 [](TMemIniFile& i) { EXPECT_EQ(i.ReadFloat("S", "f", 0.0), 0.1); }},
        KindCase{"LargeDouble", [](TMemIniFile& i) { i.WriteFloat("S", "f", -1.5e300); }, "f=-1.5e+300",
                 [](TMemIniFile& i) { EXPECT_EQ(i.ReadFloat("S", "f", 0.0), -1.5e300); }},
        KindCase{"DateTimeWithMilliseconds",
                 [](TMemIniFile& i) { i.WriteDateTime("S", "t", ValueOf({2024, 5, 1}, {12, 0, 0, 750})); },
                 "t=2024-05-01 12:00:00.750",
                 [](TMemIniFile& i) {
                     // The 750 milliseconds survive, written as ".750" and read back within 1e-9.
                     EXPECT_NEAR(i.ReadDateTime("S", "t", 0.0), ValueOf({2024, 5, 1}, {12, 0, 0, 750}), 1e-9);
                 }},
        KindCase{"TimeTheClocksSkip",
                 [](TMemIniFile& i) { i.WriteDateTime("S", "t", ValueOf({2024, 3, 31}, {2, 30})); },
                 "t=2024-03-31 02:30:00.000",
                 [](TMemIniFile& i) {
                     // The local time that the clocks skip is stored as written, not moved to
                     // 03:30.
                     EXPECT_NEAR(i.ReadDateTime("S", "t", 0.0), ValueOf({2024, 3, 31}, {2, 30}), 1e-9);
                 }},
        KindCase{"YearThirtyThree", [](TMemIniFile& i) { i.WriteDate("S", "d", ValueOf({33, 4, 3}, {15, 0})); },
                 "d=0033-04-03 00:00:00.000",
                 [](TMemIniFile& i) { EXPECT_EQ(i.ReadDate("S", "d", 0.0), ValueOf({33, 4, 3}, {0, 0})); }},
        KindCase{"BeforeTheEpochTheTimeStillRunsForward", [](TMemIniFile& i) { i.WriteDateTime("S", "t", -1.25); },
                 "t=1899-12-29 06:00:00.000",
                 [](TMemIniFile& i) {
                     // -1.25 reads back exactly. ReadTime keeps only the fraction, but with the
                     // day's minus sign, giving -0.25.
                     EXPECT_EQ(i.ReadDateTime("S", "t", 0.0), -1.25);
                     EXPECT_EQ(i.ReadTime("S", "t", 0.0), -0.25);
                 }},
        KindCase{"TimeOnTheFirstOfJanuary1900", [](TMemIniFile& i) { i.WriteTime("S", "t", 45000.75); },
                 "t=1900-01-01 18:00:00.000",
                 [](TMemIniFile& i) {
                     // WriteTime drops the day 45000 and stores 18:00 on 1900-01-01, which is day
                     // 2. ReadTime gives 0.75 and ReadDateTime gives 2.75.
                     EXPECT_EQ(i.ReadTime("S", "t", 0.0), 0.75);
                     EXPECT_EQ(i.ReadDateTime("S", "t", 0.0), 2.75);
                 }}),
    [](const ::testing::TestParamInfo<KindCase>& p) { return std::string(p.param.name); });

// A value within half a millisecond of midnight rounds to that midnight, on either side of
// 1899-12-30; the fraction counts forward from midnight there too, so -0.9999999999 is the end of
// 1899-12-30. The in-memory file and the user-defaults store name the same day.
struct MidnightCase {
    const char* name;
    double value;
    const char* line;
    double readBack;
};

void PrintTo(const MidnightCase& c, std::ostream* os)
{
    *os << c.name;
}

class NearMidnight : public MemIniFile, public ::testing::WithParamInterface<MidnightCase> {};

TEST_P(NearMidnight, BothStoresRoundToTheSameDay)
{
    const MidnightCase& c = GetParam();
    const QString userPath = dir_.filePath(QStringLiteral("user.json"));
    {
        TMemIniFile mem(Path());
        mem.WriteDateTime("S", "t", c.value);
        mem.UpdateFile();
        // The user-defaults store is given the same value, and both must name the same day and
        // read back the same number.
        TUserInifile user(userPath);
        user.WriteDateTime("S", "t", c.value);
        user.UpdateFile();
    }
    EXPECT_EQ(ReadFile(Path()), QByteArray("[S]\nt=") + c.line + '\n');
    EXPECT_EQ(TMemIniFile(Path()).ReadDateTime("S", "t", 99.0), c.readBack);
    EXPECT_EQ(TUserInifile(userPath).ReadDateTime("S", "t", 99.0), c.readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NearMidnight,
    ::testing::Values(MidnightCase{"EndOfTheDayTwoBefore", -1.9999999999, "1899-12-30 00:00:00.000", 0.0},
                      MidnightCase{"StartOfTheDayBefore", -1.0000000001, "1899-12-29 00:00:00.000", -1.0},
                      MidnightCase{"EndOfTheDayBefore", -0.9999999999, "1899-12-31 00:00:00.000", 1.0},
                      MidnightCase{"JustBelowZero", -0.0000000001, "1899-12-30 00:00:00.000", 0.0},
                      MidnightCase{"JustAboveZero", 0.0000000001, "1899-12-30 00:00:00.000", 0.0},
                      MidnightCase{"EndOfTheFirstDay", 0.9999999999, "1899-12-31 00:00:00.000", 1.0},
                      MidnightCase{"EndOfTheSecondDay", 1.9999999999, "1900-01-01 00:00:00.000", 2.0}),
    [](const ::testing::TestParamInfo<MidnightCase>& p) { return std::string(p.param.name); });

// Lines that a write could not produce are left out when the file is read, not thrown over.
TEST_F(MemIniFile, LinesThatCouldNotBeWrittenBackAreLeftOutWhenRead)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path()).path()));
    // "[k=v", "x=1\r2" and "[a]b]" cannot be produced by a write. "inside=2" is dropped together
    // with its unusable section.
    WriteFile(Path(), "[Main]\n"
                      "kept=1\n"
                      "[k=v\n"
                      "x=1\r2\n"
                      "[a]b]\n"
                      "inside=2\n"
                      "[Last]\n"
                      "also=3\n");
    std::optional<TMemIniFile> ini;
    // The optional lets the constructor run inside ASSERT_NO_THROW while the object stays usable
    // after it.
    ASSERT_NO_THROW(ini.emplace(Path()));
    EXPECT_EQ(ini->ReadInteger("Main", "kept", 0), 1);
    EXPECT_EQ(ini->ReadInteger("Last", "also", 0), 3);
    QStringList list;
    ini->ReadSection("Main", list);
    EXPECT_EQ(list, QStringList{"kept"});
    ini->ReadSection("a]b", list);
    EXPECT_TRUE(list.isEmpty());
    ini->ReadSections(list);
    // Only the two well-formed sections remain, in file order.
    EXPECT_EQ(list, (QStringList{"Main", "Last"}));
}

TEST_F(MemIniFile, ReadsAHandWrittenFile)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path()).path()));
    // The text starts with a byte order mark and a key before any section, uses CRLF line ends,
    // and has a blank-padded header and blank-padded key.
    WriteFile(Path(), "\xEF\xBB\xBF" "before=ignored\r\n"
                      "; a comment\r\n"
                      "[ Main ]\r\n"
                      "  Port = 5001  \r\n"
                      "no separator\r\n"
                      "=no name\r\n"
                      "Text=a=b\r\n"
                      "Flag=yes\r\n"
                      "When=yesterday\r\n"
                      "\r\n"
                      "[Empty]\r\n");
    TMemIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("MAIN", "port", 0), 5001) << "names match whatever their case, blanks go";
    EXPECT_EQ(ini.ReadString("Main", "Text", ""), "a=b") << "the value runs from the first =";
    EXPECT_TRUE(ini.ReadBool("Main", "Flag", true)) << "not a number: the default";
    EXPECT_FALSE(ini.ReadBool("Main", "Flag", false));
    EXPECT_EQ(ini.ReadInteger("Main", "Text", -1), -1);
    EXPECT_EQ(ini.ReadFloat("Main", "Text", 2.5), 2.5);
    // "yesterday" is not a date, so ReadDateTime returns the default.
    EXPECT_EQ(ini.ReadDateTime("Main", "When", 3.5), 3.5);
    // A missing key gives the default's time part only: 3.5 becomes 0.5.
    EXPECT_EQ(ini.ReadTime("Main", "Missing", 3.5), 0.5);
    // A key before the first section cannot be reached, not even with an empty section name.
    EXPECT_EQ(ini.ReadString("", "before", "none"), "none");

    QStringList list;
    ini.ReadSections(list);
    EXPECT_EQ(list, (QStringList{"Main", "Empty"}));
    ini.ReadSection("main", list);
    EXPECT_EQ(list, (QStringList{"Port", "Text", "Flag", "When"}));
    ini.ReadSectionValues("main", list);
    EXPECT_EQ(list, (QStringList{"Port=5001", "Text=a=b", "Flag=yes", "When=yesterday"}));
    ini.ReadSection("Empty", list);
    EXPECT_TRUE(list.isEmpty());

    // Writing a key in different case updates the existing entry and keeps its first spelling,
    // Port.
    ini.WriteInteger("main", "PORT", 5002);  // the first spelling stays
    ini.EraseSection("EMPTY");
    ini.DeleteKey("Main", "when");
    ini.UpdateFile();
    // On rewrite the byte order mark, comment, bad lines and CRLF line ends are gone, and the
    // erased section and deleted key are left out.
    EXPECT_EQ(ReadFile(Path()), "[Main]\nPort=5002\nText=a=b\nFlag=yes\n");
}

TEST_F(MemIniFile, RefusesWhatOneLineCannotHold)
{
    TMemIniFile ini(Path());
    // Each write breaks the one-line format: a line break in a value, "=" in a key, a blank key, a
    // key starting with ";" or "[", "]" or a carriage return in a section, or a NaN date.
    const std::function<void()> writes[] = {
        [&] { ini.WriteString("S", "k", "two\nlines"); },
        [&] { ini.WriteString("S", "a=b", "v"); },
        [&] { ini.WriteString("S", " ", "v"); },
        [&] { ini.WriteString("S", ";k", "v"); },
        [&] { ini.WriteString("S", "[k", "v"); },
        [&] { ini.WriteString("S]", "k", "v"); },
        [&] { ini.WriteInteger("S\r", "k", 1); },
        [&] { ini.WriteDateTime("S", "k", std::nan("")); },
    };
    for (const auto& write : writes) EXPECT_THROW(write(), std::invalid_argument);
    QStringList sections;
    ini.ReadSections(sections);
    // A refused write leaves nothing behind, not even an empty section.
    EXPECT_TRUE(sections.isEmpty()) << "nothing was changed";
}

TEST_F(MemIniFile, AFileThatCannotBeWrittenIsReportedWithItsName)
{
    // A plain file named "sub" stands where the folder must be created, so UpdateFile cannot
    // write.
    WriteFile(dir_.filePath(QStringLiteral("sub")), "a file where the folder should be");
    TMemIniFile ini(Path());
    ini.WriteString("S", "k", "v");
    try {
        ini.UpdateFile();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The error message must contain the full path of the file that could not be written.
        EXPECT_NE(std::string(e.what()).find(Path().toStdString()), std::string::npos) << e.what();
    }
    // A failed UpdateFile keeps the written value in memory.
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v") << "kept in memory";

    // Through the write-through store the failure surfaces from the write itself.
    TXplatIniFile store(new TMemIniFile(Path()), true, true);
    // The same failure through the write-through store is raised by the write call itself.
    EXPECT_THROW(store.WriteString("S", "k", "v"), std::runtime_error);
}

}  // namespace
