#include "platform/app_nap.h"
#include "platform/app_paths.h"
#include "platform/qstring_print.h"
#include "platform/scoped_env.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// --- paths and version ---------------------------------------------------------------------

TEST(AppPaths, TheBundleIsTheParentOfTheExecutablesFolder)
{
    // Test programs live in <build>/tests, the programs in <build>/bin: both have <build>.
    const QString expected = QDir::cleanPath(QStringLiteral(LP_BIN_DIR "/.."));
    EXPECT_EQ(AppBundlePath(), expected);
    EXPECT_FALSE(AppBundlePath().endsWith(u'/'));
    EXPECT_EQ(AppBundlePath(), GetBundlePath());
}

TEST(AppPaths, ResourcesAreUnderShareLinkprobe)
{
    EXPECT_EQ(AppResourcesPath(), AppBundlePath() + "/share/linkprobe/");
    EXPECT_TRUE(QDir(AppResourcesPath()).exists()) << AppResourcesPath().toStdString();

    const std::pair<const char*, const char*> cases[] = {
        {"/opt/linkprobe", "/opt/linkprobe/share/linkprobe/"},
        {"/opt/linkprobe/", "/opt/linkprobe/share/linkprobe/"},
        {"/", "/share/linkprobe/"},
        {"/home/u/my build", "/home/u/my build/share/linkprobe/"},
    };
    for (const auto& [bundle, resources] : cases) EXPECT_EQ(ResourcesPathFor(bundle), resources) << bundle;
    EXPECT_EQ(ResourcesPathFor("/usr") + "lp.pdf", "/usr/share/linkprobe/lp.pdf");
}

TEST(AppPaths, TheVersionIsCompiledIn)
{
    EXPECT_EQ(GetAppVersion(), QStringLiteral(LP_VERSION));
    EXPECT_FALSE(GetAppVersion().isEmpty());
    EXPECT_EQ(CheckedAppVersion("2.0.1"), "2.0.1");
    try {
        CheckedAppVersion(QString());
        FAIL() << "an empty version was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot find app version!");
    }
}

class DesktopPath : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }
    void WriteUserDirs(const QByteArray& desktopLine)
    {
        ASSERT_TRUE(QDir().mkpath(home_.filePath(".config")));
        QFile file(home_.filePath(".config/user-dirs.dirs"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(desktopLine + "\n");
    }

    QTemporaryDir home_;
    ScopedEnv homeEnv_{"HOME", home_.path().toUtf8()};
    ScopedEnv configEnv_{"XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8()};
};

TEST_F(DesktopPath, AMissingDesktopIsCreated)
{
    const QString path = GetUserDesktopPath();
    EXPECT_EQ(path, home_.path() + "/Desktop/");
    EXPECT_TRUE(QDir(path).exists());
    EXPECT_EQ(UserDesktopPath(), path);
}

TEST_F(DesktopPath, TheUsersOwnDesktopFolderIsUsed)
{
    WriteUserDirs(R"(XDG_DESKTOP_DIR="$HOME/Schreibtisch")");
    const QString path = GetUserDesktopPath();
    EXPECT_EQ(path, home_.path() + "/Schreibtisch/");
    EXPECT_TRUE(QDir(path).exists());
}

TEST_F(DesktopPath, ADesktopThatCannotBeMadeGivesAnEmptyPath)
{
    QFile blocker(home_.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    WriteUserDirs(R"(XDG_DESKTOP_DIR="$HOME/blocker/Desktop")");
    EXPECT_EQ(GetUserDesktopPath(), QString());
}

// --- App Nap -------------------------------------------------------------------------------

TEST(AppNap, TheActivityBeginsOncePerProcess)
{
    QStringList reasons;
    TNoNapActivityStarter previous =
        SetNoNapActivityStarterForTesting([&](const QString& reason) { reasons << reason; });
    PreventAppNap();
    PreventAppNap();
    BeginNoNapActivity("another reason");
    SetNoNapActivityStarterForTesting(previous);
    EXPECT_EQ(reasons, QStringList{"Network scanning"});
}

TEST(AppNap, TheTimerSlackBecomesOneNanosecond)
{
    ASSERT_TRUE(SetMinimalTimerSlack()) << std::strerror(errno);
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
}

TEST(AppNap, NoBusMeansNoInhibitor)
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/lp-test-bus"), QStringLiteral("lp-no-bus"));
    EXPECT_EQ(InhibitIdleSleep(none, "lptest", "Network scanning"), -1);
    QDBusConnection::disconnectFromBus(QStringLiteral("lp-no-bus"));
}

// A login manager that answers Inhibit with the write end of a pipe and keeps the read end,
// so the test sees the inhibitor end when the last copy of that descriptor closes.
class FakeLogin1 final : public QDBusVirtualObject {
public:
    ~FakeLogin1() override
    {
        for (int fd : readEnds_) ::close(fd);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.login1.Manager")
            || message.member() != QLatin1String("Inhibit"))
            return false;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        QDBusUnixFileDescriptor writeEnd(ends[1]);  // takes a copy
        ::close(ends[1]);
        {
            QMutexLocker lock(&mutex_);
            readEnds_ << ends[0];
            QStringList args;
            for (const QVariant& arg : message.arguments()) args << arg.toString();
            calls_ << args;
        }
        connection.send(message.createReply(QVariant::fromValue(writeEnd)));
        return true;
    }
    QList<QStringList> Calls()
    {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    // True when every copy of the descriptor handed out by the last call is closed.
    bool LastInhibitorEnded()
    {
        QMutexLocker lock(&mutex_);
        pollfd p{readEnds_.last(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }

private:
    QMutex mutex_;
    QList<QStringList> calls_;
    QList<int> readEnds_;
};

// The private dbus-daemon of the run. The process's system-bus connection is made once, on
// first use, and stays with the daemon it was made to: so one daemon serves the whole run (each
// test brings its own connections and login manager) and ends with the application.
struct RunDaemon {
    QProcess* process = nullptr;
    QString address;
    std::string error;  // why there is no daemon; empty when it runs
    bool missing = false;  // no dbus-daemon program: the tests skip
};

const RunDaemon& TheRunDaemon()
{
    static RunDaemon daemon;
    if (daemon.process) return daemon;
    daemon.process = new QProcess;
    qAddPostRoutine([] { delete daemon.process; });
    daemon.process->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon.process->waitForStarted(5000)) {
        daemon.missing = true;
        daemon.error = "no dbus-daemon: " + daemon.process->errorString().toStdString();
    } else if (!WaitUntil([&] { return daemon.process->canReadLine(); }, 10000)) {
        daemon.error = "dbus-daemon printed no address";
    } else {
        daemon.address = QString::fromUtf8(daemon.process->readLine()).trimmed();
    }
    return daemon;
}

// The run's dbus-daemon with FakeLogin1 served from its own thread, so that the blocking call
// of the code under test on the main thread can be answered.
class FakeSystemBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        const RunDaemon& daemon = TheRunDaemon();
        if (daemon.missing) GTEST_SKIP() << daemon.error;
        ASSERT_TRUE(daemon.error.empty()) << daemon.error;
        address_ = daemon.address;

        service_ = QDBusConnection::connectToBus(address_, "lp-fake-login1");
        ASSERT_TRUE(service_.isConnected()) << service_.lastError().message().toStdString();
        fake_ = new FakeLogin1;
        fake_->moveToThread(&thread_);
        thread_.start();
        ASSERT_TRUE(service_.registerVirtualObject("/org/freedesktop/login1", fake_));
        ASSERT_TRUE(service_.registerService("org.freedesktop.login1"));

        client_ = QDBusConnection::connectToBus(address_, "lp-login1-client");
        ASSERT_TRUE(client_.isConnected());
    }
    void TearDown() override
    {
        if (service_.isConnected()) {
            service_.unregisterObject("/org/freedesktop/login1");
            // Given back now, not when the daemon sees the connection go: the next test asks for it.
            service_.unregisterService("org.freedesktop.login1");
        }
        QDBusConnection::disconnectFromBus("lp-login1-client");
        QDBusConnection::disconnectFromBus("lp-fake-login1");
        thread_.quit();
        ASSERT_TRUE(thread_.wait(QDeadlineTimer(10000))) << "the login manager's thread did not end";
        delete fake_;
    }

    QString address_;
    QThread thread_;
    FakeLogin1* fake_ = nullptr;
    QDBusConnection service_{QString()};
    QDBusConnection client_{QString()};
};

TEST_F(FakeSystemBus, TheInhibitorIsAskedForAndHeldUntilClosed)
{
    const int fd = InhibitIdleSleep(client_, "lpclient", "Network scanning");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fake_->Calls(), (QList<QStringList>{{"sleep:idle", "lpclient", "Network scanning", "block"}}));
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Only our copy holds it now (the reply's copies are gone): closing ours ends it.
    EXPECT_FALSE(fake_->LastInhibitorEnded());
    ::close(fd);
    EXPECT_TRUE(WaitUntil([&] { return fake_->LastInhibitorEnded(); }, 5000));
}

TEST_F(FakeSystemBus, PreventAppNapTakesOneInhibitorForTheRun)
{
    // The system bus of this process is the run's daemon, where this test's login manager answers.
    ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address_.toUtf8());
    TNoNapActivityStarter previous = SetNoNapActivityStarterForTesting(StartNoNapActivity);
    PreventAppNap();
    PreventAppNap();
    BeginNoNapActivity("another reason");
    SetNoNapActivityStarterForTesting(previous);
    const QString who = QCoreApplication::applicationName();
    EXPECT_EQ(fake_->Calls(), (QList<QStringList>{{"sleep:idle", who, "Network scanning", "block"}}));
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(fake_->LastInhibitorEnded()) << "the inhibitor is kept for the run";
}

}  // namespace
