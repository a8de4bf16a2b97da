#pragma once

// Named POSIX shared memory: create or open and map a named object, copy a buffer into the
// mapping, unmap and optionally remove it. No state is kept here: the caller holds the mapped
// address and passes the same size and name to every call. Main thread only.
//
// Two address values mean "nothing mapped": nullptr (never mapped, or the object could not be
// opened or sized) and MAP_FAILED, the all-ones address (a failed mapping, or after unmapping).
// Names are machine-wide; a name without a leading "/" gets one, as shm_open expects.

#include <QString>

#include <cstdint>

// True when address is one of the two "nothing mapped" values.
bool IsSharedMemoryUnmapped(const void* address);

// createNew: removes any object of the name, creates a new zero-filled one of size bytes (mode
// 0644) and maps it read-write. Otherwise opens the existing object and maps it read-only; an
// existing object shorter than size is refused (reading past its end would fault).
// A failed open or sizing returns false and leaves address unchanged; a failed mapping stores
// MAP_FAILED. True exactly when the mapping exists.
bool OpenSharedMemory(int32_t size, void*& address, const QString& name, bool createNew);

// Copies size bytes (none when size <= 0) from source to destination when neither is a
// "nothing mapped" value. Does not check size against the mapping: write at most what was mapped.
bool WriteSharedMemory(int32_t size, const void* source, void* destination);

// Unmaps size bytes at address and, when that worked and unlink is set, removes the named object.
// address becomes MAP_FAILED in every case. An address that is already "nothing mapped" is not
// passed to munmap (munmap of nullptr would succeed on Linux and the removal would then hit an
// object this caller never mapped). True when the unmapping and any asked-for removal succeeded.
bool CloseSharedMemory(int32_t size, void*& address, const QString& name, bool unlink);
