/*
 * Runs the process helper against throwaway shell scripts and copies of system programs in a
 * temporary folder. It checks how parameter text is split into arguments, how output, exit status
 * and working folder are captured, and that time limits and detached starts work. It also covers
 * finding and killing processes by executable name, reading virtual size, adding execute bits and
 * handing paths and URLs to a replaceable opener. ProcessHelperTest owns the folder and writes
 * scripts into it, and RunningCopies adds two live children that TearDown kills. One test starts a
 * copy of this very binary, whose static initializer acts before main and answers only through its
 * exit code.
 */
#include "platform/process_helper.h"

#include "platform/child_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A copy of this test program started with LP_TEST_FIND_SELF=<name> does only this: look for
// its own executable with DoKill and report through its exit code (0: found and still alive).
// It runs before main, so no test of the copy runs.
const bool kFindSelfRole = [] {
    const char* name = std::getenv("LP_TEST_FIND_SELF");
    if (!name)
        return false;
    // _exit skips the test runner and static destructors, so the exit status carries only the
    // answer. Passing true asks FindRunningProcess to kill every match, so a copy that killed
    // itself ends by signal instead of exiting with 0.
    _exit(TVelkProcessHelper::FindRunningProcess(QString::fromUtf8(name), true) ? 0 : 1);
}();

// One row of the split table: label names the row in failure output, params is the input text and
// expected is the exact list ParamsToNSArray must return.
struct SplitCase {
    const char* label;
    QString params;
    QStringList expected;
};

TEST(ParamsToNSArray, SplitsAtBlanksWithQuotedFields)
{
    // Each single space ends a field, so two blanks give an empty field between them and a leading
    // or trailing blank gives an empty field at that end. Double quotes group text containing
    // spaces, and a doubled quote inside quotes yields one quote character. Tabs and shell syntax
    // are ordinary characters. An empty input gives no fields, while a quoted pair gives one empty
    // field.
    const SplitCase cases[] = {
        {"empty", QString(), {}},
        {"one word", QStringLiteral("one"), {QStringLiteral("one")}},
        {"route form, address last", QStringLiteral("-n get -inet6 fe80::1:2"),
         {QStringLiteral("-n"), QStringLiteral("get"), QStringLiteral("-inet6"),
          QStringLiteral("fe80::1:2")}},
        {"quoted blank", QStringLiteral("a \"b c\" d"),
         {QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d")}},
        {"doubled quote", QStringLiteral("\"say \"\"hi\"\"\""), {QStringLiteral("say \"hi\"")}},
        {"empty quoted", QStringLiteral("\"\" x"), {QString(), QStringLiteral("x")}},
        {"two blanks", QStringLiteral("a  b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"leading blank", QStringLiteral(" a"), {QString(), QStringLiteral("a")}},
        {"trailing blank", QStringLiteral("a "), {QStringLiteral("a"), QString()}},
        {"tab is no separator", QStringLiteral("a\tb c"), {QStringLiteral("a\tb"), QStringLiteral("c")}},
        {"shell text stays", QStringLiteral("$(rm) ;x 'q'"),
         {QStringLiteral("$(rm)"), QStringLiteral(";x"), QStringLiteral("'q'")}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(ParamsToNSArray(c.params), c.expected) << c.label;
}

class ProcessHelperTest : public ::testing::Test {
protected:
    // A temporary folder that could not be made stops each test here, before Script or any fixture
    // path is used.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A shell script in the temporary folder, made executable.
    QString Script(const QString& name, const QByteArray& body)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(f.errorString());
        // Callers give only shell commands, because the shebang line is prepended here.
        f.write("#!/bin/sh\n" + body);
        f.close();
        // Sets exactly these bits, so the script can be run directly by its path.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(ProcessHelperTest, ToolGetsEachArgumentUnchangedWithoutAShell)
{
    // Prints each argument it receives in brackets on its own line, so empty arguments and
    // embedded spaces show in the output.
    const QString tool = Script(QStringLiteral("print-args"),
                                "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    // The text mixes a quoted field, a double blank, a shell substitution, a separator and
    // non-ASCII letters. Each must arrive as one literal argument: the double blank yields an
    // empty argument and nothing is substituted or run.
    const QString out = TVelkProcessHelper::RunConsoleProcessAndGetOutput(
        tool, QStringLiteral("one \"two three\"  $(touch%20x) ;x gr\u00FC\u00DFe"));
    EXPECT_EQ(out, QStringLiteral("[one]\n[two three]\n[]\n[$(touch%20x)]\n[;x]\n[gr\u00FC\u00DFe]\n"));
}

TEST_F(ProcessHelperTest, OutputLargerThanThePipeIsReadWhole)
{
    // dd emits 1024 blocks of 1024 zero bytes and tr turns each byte into x, giving 1048576 bytes,
    // so the helper must keep draining the output while the tool runs.
    const QString tool = Script(QStringLiteral("mebibyte"),
                                "dd if=/dev/zero bs=1024 count=1024 2>/dev/null | tr '\\000' x\n");
    const QString out = TVelkProcessHelper::RunConsoleProcessAndGetOutput(tool, QString());
    ASSERT_EQ(out.size(), 1024 * 1024);
    EXPECT_EQ(out.count(u'x'), 1024 * 1024);
}

TEST_F(ProcessHelperTest, ExCapturesTheChosenStreamExitStatusAndFolder)
{
    // One line goes to stdout and two to stderr, the second being the working folder, and then the
    // script exits with 3.
    const QString tool = Script(QStringLiteral("both"), "echo out; echo err >&2; pwd >&2; exit 3\n");
    int32_t retCode = 99;
    // false selects stdout and an empty folder leaves the working folder unset. retCode starts at
    // 99, so the check below proves it was overwritten.
    QString out = TVelkProcessHelper::RunConsoleProcessAndGetOutputEx(tool, QString(), retCode,
                                                                      false, QString());
    EXPECT_EQ(out, QStringLiteral("out\n"));
    EXPECT_EQ(retCode, 3);

    QDir sub(dir_.path());
    ASSERT_TRUE(sub.mkdir(QStringLiteral("work")));
    // Resolved to its canonical form so it compares equal to the folder the script prints.
    const QString work = QFileInfo(dir_.filePath(QStringLiteral("work"))).canonicalFilePath();
    retCode = 99;
    // true selects stderr and work becomes the script's current folder, so the output is err
    // followed by that folder.
    out = TVelkProcessHelper::RunConsoleProcessAndGetOutputEx(tool, QString(), retCode, true, work);
    EXPECT_EQ(out, QStringLiteral("err\n") + work + u'\n');
    EXPECT_EQ(retCode, 3);
}

TEST_F(ProcessHelperTest, MissingOrUnstartableProgramGivesTheNeutralResult)
{
    // The file has a valid script body but no execute bit, so it exists yet cannot be started; the
    // missing path is the other failure kind.
    QFile plain(dir_.filePath(QStringLiteral("not-executable")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho started\n");
    plain.close();
    const QString programs[] = {dir_.filePath(QStringLiteral("missing")), plain.fileName()};
    for (const QString& program : programs) {
        EXPECT_EQ(TVelkProcessHelper::RunConsoleProcessAndGetOutput(program, QStringLiteral("a")),
                  QString())
            << qPrintable(program);
        // retCode starts at 5, so the -1 check shows that a failed start is reported as -1 and not
        // left untouched.
        int32_t retCode = 5;
        EXPECT_EQ(TVelkProcessHelper::RunConsoleProcessAndGetOutputEx(program, QString(), retCode,
                                                                      false, QString()),
                  QString());
        EXPECT_EQ(retCode, -1);
        EXPECT_EQ(TVelkProcessHelper::RunNewProcess(program, QString()), -1);
    }
}

TEST_F(ProcessHelperTest, HungToolIsStoppedAtTheTimeLimit)
{
    struct HungCase {
        const char* label;
        QByteArray body;
    };
    // Both scripts write their shell's pid to the file named by $1 and then replace themselves
    // with a 60 second sleep, so that pid is the process that must be stopped. One keeps stdout
    // open after writing partial output; the other sends stdout to /dev/null so that no end of
    // output can end the wait.
    const HungCase cases[] = {
        {"output kept open", "echo $$ > \"$1\"; echo partial; exec sleep 60\n"},
        {"output closed", "echo $$ > \"$1\"; exec >/dev/null; exec sleep 60\n"},
    };
    for (const HungCase& c : cases) {
        const QString tool = Script(QStringLiteral("hung"), c.body);
        const QString pidFile = dir_.filePath(QStringLiteral("hung.pid"));
        int32_t retCode = 5;
        // The pid file path is passed as the parameter text so the script sees it as $1, and 1000
        // is the time limit in milliseconds.
        const QString out = TVelkProcessHelper::RunConsoleProcessAndGetOutputEx(
            tool, pidFile, retCode, false, QString(), 1000);
        // On a timeout even the partial output is dropped: the result is empty and retCode is -1.
        EXPECT_EQ(out, QString()) << c.label;
        EXPECT_EQ(retCode, -1) << c.label;

        QFile f(pidFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.label;
        const pid_t pid = f.readAll().trimmed().toInt();
        ASSERT_GT(pid, 0) << c.label;
        // errno is cleared so the check below refers to this call. Signal 0 only probes, and ESRCH
        // means the tool is both gone and reaped.
        errno = 0;
        EXPECT_EQ(kill(pid, 0), -1) << c.label << ": the tool was left running";
        EXPECT_EQ(errno, ESRCH) << c.label;
        // Removing the pid file keeps the next case from reading a stale pid.
        f.remove();
    }
}

TEST_F(ProcessHelperTest, NewProcessRunsDetachedAndReportsItsId)
{
    const QString pidFile = dir_.filePath(QStringLiteral("new.pid"));
    // The pid goes to a .tmp name first and is then renamed, so the file only ever appears
    // complete and the wait below never reads half a number.
    const QString tool = Script(QStringLiteral("new"), "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n");
    const int32_t pid = TVelkProcessHelper::RunNewProcess(tool, pidFile);
    ASSERT_GT(pid, 0);
    // RunNewProcess returns without waiting for the tool, so the pid file is polled for up to 10
    // seconds.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(pidFile); }, 10000));
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed().toInt(), pid);
}

// Two running copies of /bin/sleep under a name unique to this test.
class RunningCopies : public ProcessHelperTest {
protected:
    void SetUp() override
    {
        ProcessHelperTest::SetUp();
        // The test process id in the name keeps concurrent runs from matching each other's copies.
        name_ = QStringLiteral("LpSleepProbe%1").arg(getpid());
        path_ = dir_.filePath(name_);
        // Copying sleep under this name makes the executable name the unique marker that
        // FindRunningProcess looks for.
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path_));
        for (pid_t& pid : pids_) {
            pid = SpawnChild(QFile::encodeName(path_), {"60"});
            ASSERT_GT(pid, 0) << strerror(errno);
        }
    }
    void TearDown() override
    {
        for (pid_t pid : pids_)
            KillChild(pid);
    }

    QString name_;
    QString path_;
    // Each slot holds a live copy's pid, or -1 once a test has already killed and reaped that
    // copy.
    pid_t pids_[2] = {-1, -1};
};

TEST_F(RunningCopies, FindMatchesAnyCaseAndKillKillsEveryMatch)
{
    // Matching ignores case but needs the whole name: the upper-cased name matches, while the name
    // with an extra letter does not.
    EXPECT_TRUE(TVelkProcessHelper::FindRunningProcess(name_.toUpper(), false));
    EXPECT_FALSE(TVelkProcessHelper::FindRunningProcess(name_ + QStringLiteral("x"), false));
    EXPECT_FALSE(TVelkProcessHelper::FindRunningProcess(QString(), true))
        << "an empty name must match nothing";

    // With true every match is killed and the result is still true, so both copies must then have
    // died by SIGKILL.
    ASSERT_TRUE(TVelkProcessHelper::FindRunningProcess(name_, true));
    for (pid_t& pid : pids_) {
        const int status = WaitChild(pid);
        ASSERT_NE(status, -1) << "a matching process was not killed";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // Marked as reaped so TearDown does not handle this copy again.
        pid = -1;
    }
    EXPECT_FALSE(TVelkProcessHelper::FindRunningProcess(name_, false));
}

TEST_F(RunningCopies, VirtualSizeIsPsKibibytesTimesOneThousand)
{
    // VSZ of the copy from its stat (fields 3 and 23: state, bytes), the number ps prints in
    // KiB. It is stable once the copy sleeps (while it loads, its libraries are being mapped).
    QList<QByteArray> fields;
    // Field 3 of /proc/<pid>/stat is the state and field 23 the virtual size in bytes. Text after
    // the last ')' is split because the command name in parentheses may contain spaces, so
    // fields[0] is the state and fields[20] the size.
    const auto sleeping = [&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pids_[0]));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.value(0) == "S";
    };
    ASSERT_TRUE(WaitUntil(sleeping, 10000));
    // Bytes divided by 1024 give KiB; for example 8388608 bytes give 8192, and GetWMSizeByPID must
    // then answer 8192000.
    const qint64 vsizeKiB = fields.value(20).toLongLong() / 1024;
    ASSERT_GT(vsizeKiB, 100);
    EXPECT_EQ(TVelkProcessHelper::GetWMSizeByPID(pids_[0]), vsizeKiB * 1000);

    // Once the second copy is killed and reaped, its pid names no process and the size must be -1.
    KillChild(pids_[1]);
    EXPECT_EQ(TVelkProcessHelper::GetWMSizeByPID(pids_[1]), -1) << "no such process";
    pids_[1] = -1;
}

TEST_F(ProcessHelperTest, KillNeverHitsTheCallingProcess)
{
    // The copy of this binary gets a unique name and is asked to find that name in lower case, so
    // the case-insensitive match runs against the caller itself.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString name = QStringLiteral("LpSelfProbe%1").arg(getpid());
    const QString copy = dir_.filePath(name);
    ASSERT_TRUE(QFile::copy(self, copy));
    const pid_t pid = SpawnChild(QFile::encodeName(copy), {},
                                 {"LP_TEST_FIND_SELF=" + name.toLower().toUtf8()});
    ASSERT_GT(pid, 0);
    const int status = WaitChild(pid);
    // The copy is killed if waiting for it failed, so it cannot outlive the test.
    if (status == -1)
        KillChild(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the caller killed itself (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the caller did not find its own executable";
}

TEST_F(ProcessHelperTest, MakeFileExecutableAddsExecuteForAll)
{
    QFile f(dir_.filePath(QStringLiteral("tool")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Starts from read and write for the owner and read for the group, with no execute bit
    // anywhere.
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                 | QFileDevice::ReadGroup));
    TVelkProcessHelper::MakeFileExecutable(f.fileName());
    // The start bits plus execute for owner, group and others, with read for others still absent,
    // so only execute bits are added.
    EXPECT_EQ(QFile::permissions(f.fileName())
                  & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                     | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::ExeOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

TEST_F(ProcessHelperTest, ShellOperationsOpenTheRightKindOfUrl)
{
    QList<QUrl> opened;
    // The opener records each URL in place of launching anything, and it is reset to nullptr
    // before the checks.
    TVelkProcessHelper::SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    const QString folder = dir_.path();
    const QString relative = QStringLiteral("some file.pdf");
    // A relative path is expected to be resolved against the current folder and opened as a file
    // URL.
    const QString absolute = QDir::current().absoluteFilePath(relative);

    TVelkProcessHelper::ShellFolderOrFileOrURL(QStringLiteral("https://example.org/a?b=c"));
    TVelkProcessHelper::ShellFolderOrFileOrURL(folder);
    TVelkProcessHelper::ShellFolderOrFileOrURLNew(QStringLiteral("HTTP://example.org/"));
    TVelkProcessHelper::ShellFolderOrFileOrURLNew(QStringLiteral("www.example.org"));
    TVelkProcessHelper::ShellFolderOrFileOrURLNew(QStringLiteral("mailto:someone@example.org"));
    TVelkProcessHelper::ShellFolderOrFileOrURLNew(relative);
    TVelkProcessHelper::SetUrlOpener(nullptr);

    // Text with a scheme is passed on as QUrl parses it, so the upper-case scheme compares equal
    // to the lower-case one, while folders and files become file URLs.
    const QList<QUrl> expected = {
        QUrl(QStringLiteral("https://example.org/a?b=c")),
        QUrl::fromLocalFile(folder),
        QUrl(QStringLiteral("http://example.org/")),
        // "www..." has no scheme: nothing is opened
        QUrl(QStringLiteral("mailto:someone@example.org")),
        QUrl::fromLocalFile(absolute),
    };
    EXPECT_EQ(opened, expected);
}

} // namespace
