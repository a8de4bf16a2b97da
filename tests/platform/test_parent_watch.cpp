#include "platform/parent_watch.h"

#include "platform/child_process.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

namespace {

// Roles of copies of this test program in the parent-watch test (they run before main, so no
// test of the copy runs):
// "middle": starts the "watched" role and then waits to be killed;
// "watched": watches its parent, writes "1" or "0" (watch installed) and its process id to the
// descriptor LP_TEST_WATCH_FD, then runs the event loop until the watch ends it.
int RunWatchedRole(int reportFd)
{
    int argc = 1;
    char arg0[] = "watched";
    char* argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    const bool watching = WatchParentProcess();
    char report[1 + sizeof(pid_t)];
    report[0] = watching ? '1' : '0';
    const pid_t self = getpid();
    std::memcpy(report + 1, &self, sizeof self);
    if (write(reportFd, report, sizeof report) != static_cast<ssize_t>(sizeof report))
        return 4;
    close(reportFd);
    return watching ? QCoreApplication::exec() : 3;
}

const bool kRole = [] {
    const char* role = std::getenv("LP_TEST_WATCH_ROLE");
    const char* fd = std::getenv("LP_TEST_WATCH_FD");
    if (!role || !fd)
        return false;
    if (std::strcmp(role, "middle") == 0) {
        const QByteArray self = QFile::encodeName(QFile::symLinkTarget("/proc/self/exe"));
        if (SpawnChild(self, {}, {"LP_TEST_WATCH_ROLE=watched"}) < 0)
            _exit(5);
        close(std::atoi(fd));
        while (true)
            pause();
    }
    _exit(RunWatchedRole(std::atoi(fd)));
}();

TEST(LocalObserver, ReportsTheEndOfTheWatchedProcessOnce)
{
    const pid_t child = SpawnChild("/bin/sleep", {"60"});
    ASSERT_GT(child, 0) << strerror(errno);

    TLocalObserver observer;
    QList<int32_t> ended;
    QObject::connect(&observer, &TLocalObserver::ProcessTerminated,
                     [&](int32_t pid) { ended << pid; });
    ASSERT_TRUE(observer.Watch(child)) << strerror(errno);
    EXPECT_EQ(observer.WatchedPid(), child);

    ASSERT_EQ(kill(child, SIGKILL), 0);
    EXPECT_TRUE(WaitUntil([&] { return !ended.isEmpty(); }, 10000)) << "no report of the end";
    // The child stays a zombie until reaped: a report that repeated would come now.
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, QList<int32_t>{child});
    EXPECT_EQ(observer.WatchedPid(), -1);
    EXPECT_NE(WaitChild(child), -1);
}

TEST(LocalObserver, RefusesAProcessThatIsGone)
{
    const pid_t child = SpawnChild("/bin/true");
    ASSERT_GT(child, 0);
    ASSERT_NE(WaitChild(child), -1);
    TLocalObserver observer;
    EXPECT_FALSE(observer.Watch(child));
    EXPECT_FALSE(observer.Watch(0));
    EXPECT_FALSE(observer.Watch(-1));
    EXPECT_EQ(observer.WatchedPid(), -1);
}

// This process -> middle -> watched. When middle is killed, watched must end by itself with
// exit code 0. As a child subreaper this process inherits watched and can reap it.
TEST(WatchParentProcess, ProgramEndsWhenItsParentEnds)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << strerror(errno);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    fcntl(fds[1], F_SETFD, 0); // the roles inherit the write end
    const QByteArray self = QFile::encodeName(QFile::symLinkTarget("/proc/self/exe"));
    const pid_t middle = SpawnChild(self, {}, {"LP_TEST_WATCH_ROLE=middle",
                                               "LP_TEST_WATCH_FD=" + QByteArray::number(fds[1])});
    close(fds[1]);
    ASSERT_GT(middle, 0);

    char report[1 + sizeof(pid_t)] = {};
    pollfd p{fds[0], POLLIN, 0};
    const bool reported = poll(&p, 1, 10000) == 1
        && read(fds[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(fds[0]);
    pid_t watched = -1;
    std::memcpy(&watched, report + 1, sizeof watched);
    KillChild(middle);
    ASSERT_TRUE(reported) << "the watched program did not start";
    EXPECT_EQ(report[0], '1') << "the watch was not installed";

    const int status = WaitChild(watched);
    if (status == -1)
        KillChild(watched);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_NE(status, -1) << "the program outlived its parent";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
