// How much memory this process holds, for tests that check a buffer stays bounded.
#pragma once

#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

// Resident set size of this process in bytes (/proc/self/statm); -1 when it cannot be read.
inline qint64 ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long long size = 0, resident = 0;
  const int fields = std::fscanf(f, "%lld %lld", &size, &resident);
  std::fclose(f);
  return fields == 2 ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}
