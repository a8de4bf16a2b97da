/*
 * Maps named POSIX shared memory objects for a caller that keeps the address itself.
 * OpenSharedMemory adds a leading slash to the UTF-8 name, opens or recreates the object and maps
 * it; WriteSharedMemory copies into the mapping; CloseSharedMemory unmaps, optionally unlinks and
 * leaves MAP_FAILED behind. The descriptor lives only inside OpenSharedMemory, where ScopedFd
 * closes it on every return path, because the mapping stays valid after the descriptor is closed.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr mode_t kSharedMemoryMode = 0644;

QByteArray PosixName(const QString& name)
{
    QByteArray utf8 = name.toUtf8();
    if (!utf8.startsWith('/'))
        utf8.prepend('/');
    return utf8;
}

// The open descriptor is only needed until the mapping exists.
class ScopedFd {
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool ObjectHoldsAtLeast(int fd, int32_t size)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(size);
}

} // namespace

bool IsSharedMemoryUnmapped(const void* address)
{
    return address == nullptr || address == MAP_FAILED;
}

bool OpenSharedMemory(int32_t size, void*& address, const QString& name, bool createNew)
{
    const QByteArray posixName = PosixName(name);
    // Removing the name first makes the created object new and zero-filled even when an earlier
    // one of the same name still exists; a failed removal, as when there is no such object, is
    // ignored.
    if (createNew)
        shm_unlink(posixName.constData());
    const int flags = createNew ? (O_CREAT | O_RDWR) : O_RDONLY;
    ScopedFd fd(shm_open(posixName.constData(), flags, kSharedMemoryMode));
    if (fd.get() < 0)
        return false;
    // The creator sets the object's length; an opener only checks it against size.
    if (createNew && ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        return false;
    if (!createNew && !ObjectHoldsAtLeast(fd.get(), size))
        return false;

    const int protection = createNew ? (PROT_READ | PROT_WRITE) : PROT_READ;
    const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
    address = mmap(nullptr, length, protection, MAP_SHARED, fd.get(), 0);
    return address != MAP_FAILED;
}

bool WriteSharedMemory(int32_t size, const void* source, void* destination)
{
    if (IsSharedMemoryUnmapped(source) || IsSharedMemoryUnmapped(destination))
        return false;
    if (size > 0)
        std::memcpy(destination, source, static_cast<size_t>(size));
    return true;
}

bool CloseSharedMemory(int32_t size, void*& address, const QString& name, bool unlink)
{
    bool ok = !IsSharedMemoryUnmapped(address) && size > 0
        && munmap(address, static_cast<size_t>(size)) == 0;
    if (ok && unlink)
        ok = shm_unlink(PosixName(name).constData()) == 0;
    // This is set even on failure, so a second close never hands the same address to munmap again.
    address = MAP_FAILED;
    return ok;
}
