/*
 * Exercises the shared-memory helpers against real POSIX objects, so every check goes through
 * shm_open, mmap and a second process rather than through the helpers' own view. The fixture holds
 * one mapping in address_ and, in TearDown, unmaps it if it is still mapped and unlinks the
 * per-process name, even when an assertion ends a test early. ObjectExists probes the name
 * directly, and ReadInOtherProcess forks a reader that reports through its exit code. Together
 * they show what a separate client would see after each open, write and close.
 */
#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr int32_t kBlockSize = 148; // the client's results block

// A name of this test run only, so a running client's block is never touched.
QString TestName()
{
    return QStringLiteral("VLKR_LP_PROB_test_%1").arg(getpid());
}

QByteArray PosixName(const QString& name)
{
    // shm_open wants a name that starts with a slash, while the helpers under test are given the
    // bare name (or, at 100, the slashed one).
    return "/" + name.toUtf8();
}

bool ObjectExists(const QString& name)
{
    // A read-only open is enough to probe; any failure, not only a missing name, counts as absent.
    const int fd = shm_open(PosixName(name).constData(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::array<unsigned char, kBlockSize> Pattern(unsigned char seed)
{
    std::array<unsigned char, kBlockSize> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return bytes;
}

// Maps the object in a child process as a reader would and compares it with expected; the
// child's exit code carries the verdict (0 same, 1 different, 2 could not map).
int ReadInOtherProcess(const QString& name, const std::array<unsigned char, kBlockSize>& expected)
{
    const QByteArray posixName = PosixName(name);
    const pid_t pid = fork();
    // The child leaves through _exit so it does not run the exit handlers or flush the stdio
    // buffers it copied from the test process.
    if (pid == 0) {
        const int fd = shm_open(posixName.constData(), O_RDONLY, 0);
        if (fd < 0)
            _exit(2);
        // MAP_SHARED on the named object shows the pages a separate client would map, not the
        // parent's address.
        void* p = mmap(nullptr, kBlockSize, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            _exit(2);
        _exit(std::memcmp(p, expected.data(), kBlockSize) == 0 ? 0 : 1);
    }
    // A failed fork returns -1, which no expectation of 0 accepts.
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, for example on a fault while reading the mapping, also yields
    // -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SharedMemoryTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // CloseSharedMemory leaves MAP_FAILED behind, so this skips a second munmap; the unlink
        // runs every time and simply fails if the name is already gone.
        if (!IsSharedMemoryUnmapped(address_))
            munmap(address_, kBlockSize);
        shm_unlink(PosixName(TestName()).constData());
    }
    void* address_ = nullptr;
};

TEST_F(SharedMemoryTest, AnotherProcessReadsWhatWasWrittenAndCloseRemovesTheObject)
{
    ASSERT_TRUE(OpenSharedMemory(kBlockSize, address_, TestName(), true)) << strerror(errno);
    ASSERT_FALSE(IsSharedMemoryUnmapped(address_));

    const std::array<unsigned char, kBlockSize> zeros{};
    // A fresh object must read back as zeros in another process before anything is written.
    EXPECT_EQ(ReadInOtherProcess(TestName(), zeros), 0) << "a new block holds zero bytes";

    const auto bytes = Pattern(3);
    ASSERT_TRUE(WriteSharedMemory(kBlockSize, bytes.data(), address_));
    EXPECT_EQ(ReadInOtherProcess(TestName(), bytes), 0);

    // Closing with unlink must both reset the address to MAP_FAILED and remove the name, which the
    // next two checks confirm.
    ASSERT_TRUE(CloseSharedMemory(kBlockSize, address_, TestName(), true)) << strerror(errno);
    EXPECT_EQ(address_, MAP_FAILED);
    EXPECT_FALSE(ObjectExists(TestName()));
}

TEST_F(SharedMemoryTest, NameWithLeadingSlashIsTheSameObject)
{
    // The slashed name must map to the same object that ObjectExists finds after adding its own
    // single slash.
    ASSERT_TRUE(OpenSharedMemory(kBlockSize, address_, QString::fromUtf8(PosixName(TestName())),
                                 true));
    EXPECT_TRUE(ObjectExists(TestName()));
}

TEST_F(SharedMemoryTest, CreatingAgainReplacesTheObjectWithAZeroFilledOne)
{
    ASSERT_TRUE(OpenSharedMemory(kBlockSize, address_, TestName(), true));
    const auto oldBytes = Pattern(9);
    ASSERT_TRUE(WriteSharedMemory(kBlockSize, oldBytes.data(), address_));

    void* second = nullptr;
    // Creating the same name again must give a zero-filled object, not the bytes just written, to
    // both this mapping and a new reader.
    ASSERT_TRUE(OpenSharedMemory(kBlockSize, second, TestName(), true));
    const std::array<unsigned char, kBlockSize> zeros{};
    EXPECT_EQ(std::memcmp(second, zeros.data(), kBlockSize), 0);
    EXPECT_EQ(ReadInOtherProcess(TestName(), zeros), 0);

    // The first mapping keeps its old, now nameless copy; its writes reach no reader.
    EXPECT_EQ(std::memcmp(address_, oldBytes.data(), kBlockSize), 0);
    const auto newer = Pattern(50);
    ASSERT_TRUE(WriteSharedMemory(kBlockSize, newer.data(), address_));
    EXPECT_EQ(ReadInOtherProcess(TestName(), zeros), 0);
    // No unlink here; TearDown still unmaps address_ and removes the name.
    EXPECT_TRUE(CloseSharedMemory(kBlockSize, second, TestName(), false));
}

TEST_F(SharedMemoryTest, OpeningWithoutCreatingMapsReadOnlyOrFailsLeavingTheAddress)
{
    // The sentinel is only compared, never dereferenced, and it shows whether a failed open wrote
    // to its out-parameter.
    void* sentinel = reinterpret_cast<void*>(0x1000);
    void* reader = sentinel;
    // Nothing has been created yet, so an open without create has no object to map.
    EXPECT_FALSE(OpenSharedMemory(kBlockSize, reader, TestName(), false));
    EXPECT_EQ(reader, sentinel) << "a missing object leaves the address as it was";

    ASSERT_TRUE(OpenSharedMemory(kBlockSize, address_, TestName(), true));
    const auto bytes = Pattern(77);
    ASSERT_TRUE(WriteSharedMemory(kBlockSize, bytes.data(), address_));
    reader = nullptr;
    ASSERT_TRUE(OpenSharedMemory(kBlockSize, reader, TestName(), false));
    EXPECT_EQ(std::memcmp(reader, bytes.data(), kBlockSize), 0);
    EXPECT_TRUE(CloseSharedMemory(kBlockSize, reader, TestName(), false));
    EXPECT_TRUE(ObjectExists(TestName())) << "closing without unlink keeps the object";

    // A reader asking for more than the object holds would fault on access: refused.
    reader = sentinel;
    // 148 * 2 + 4096 = 4392 bytes, far more than the kBlockSize object made above; the refusal
    // must also leave the sentinel alone.
    EXPECT_FALSE(OpenSharedMemory(kBlockSize * 2 + 4096, reader, TestName(), false));
    EXPECT_EQ(reader, sentinel);
}

TEST(SharedMemoryWrite, CopiesOnlyBetweenMappedAddresses)
{
    const auto source = Pattern(1);
    std::array<unsigned char, kBlockSize> target{};
    // nullptr and MAP_FAILED both count as unmapped, whether they are given as source or as
    // target.
    void* const notMapped[] = {nullptr, MAP_FAILED};
    for (void* bad : notMapped) {
        EXPECT_FALSE(WriteSharedMemory(kBlockSize, source.data(), bad));
        EXPECT_FALSE(WriteSharedMemory(kBlockSize, bad, target.data()));
    }
    EXPECT_EQ(target, (std::array<unsigned char, kBlockSize>{}));

    // Sizes of 0 and -5 report success yet copy nothing, which the check on target below confirms.
    EXPECT_TRUE(WriteSharedMemory(0, source.data(), target.data()));
    EXPECT_TRUE(WriteSharedMemory(-5, source.data(), target.data()));
    EXPECT_EQ(target, (std::array<unsigned char, kBlockSize>{})) << "no bytes for size <= 0";

    EXPECT_TRUE(WriteSharedMemory(10, source.data(), target.data()));
    EXPECT_EQ(std::memcmp(target.data(), source.data(), 10), 0);
    // Source byte 10 is 1 + 70 = 71, so a copy that ran one byte too far would show here as
    // nonzero.
    EXPECT_EQ(target[10], 0);
}

TEST_F(SharedMemoryTest, ClosingTwiceFailsAndDoesNotRemoveAgain)
{
    ASSERT_TRUE(OpenSharedMemory(kBlockSize, address_, TestName(), true));
    ASSERT_TRUE(CloseSharedMemory(kBlockSize, address_, TestName(), true));

    // Someone creates the name again; a second close of our old address must not remove it.
    const int fd = shm_open(PosixName(TestName()).constData(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    close(fd);
    EXPECT_FALSE(CloseSharedMemory(kBlockSize, address_, TestName(), true));
    EXPECT_EQ(address_, MAP_FAILED);
    EXPECT_TRUE(ObjectExists(TestName()));

    void* neverMapped = nullptr;
    // An address that was never mapped also fails to close, yet it still comes back as MAP_FAILED.
    EXPECT_FALSE(CloseSharedMemory(kBlockSize, neverMapped, TestName(), true));
    EXPECT_EQ(neverMapped, MAP_FAILED);
    EXPECT_TRUE(ObjectExists(TestName()));
}

TEST(SharedMemoryOpen, RefusedNameOrSizeLeavesNothingMapped)
{
    void* address = nullptr;
    // shm_open names may hold a slash only at the start, so an inner slash is refused and nothing
    // is mapped.
    EXPECT_FALSE(OpenSharedMemory(kBlockSize, address, QStringLiteral("no/slash/inside"), true));
    EXPECT_TRUE(IsSharedMemoryUnmapped(address));
    const QString name = TestName() + QStringLiteral("_zero");
    EXPECT_FALSE(OpenSharedMemory(0, address, name, true));
    EXPECT_TRUE(IsSharedMemoryUnmapped(address));
    // This test has no fixture TearDown, so it removes the name itself in case the zero-size open
    // created it before refusing.
    shm_unlink(PosixName(name).constData());
}

} // namespace
