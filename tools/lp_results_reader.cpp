// Prints the client's shared results block ("VLKR_LP_PROB") as name=value lines.
//   lp_results_reader                 print once
//   lp_results_reader --watch         print every second (a blank line between prints)
//   lp_results_reader --count N       stop after N prints (implies --watch)
// Exit code 1 when the block does not exist (no client running), 2 on a bad command line.
#include "client/engine/client_events.h"
#include "client/engine/client_results.h"
#include "platform/shared_memory.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string Number(double v) {
  std::array<char, 32> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), res.ptr);
}

void Print(const TClientResults& r) {
  const auto d = [](const char* name, double v) { std::printf("%s=%s\n", name, Number(v).c_str()); };
  const auto i = [](const char* name, qint32 v) { std::printf("%s=%d\n", name, int(v)); };
  d("TCPUpMbps", r.TCPUpMbps);
  d("TCPUpAvg", r.TCPUpAvg);
  i("TCPUpCount", r.TCPUpCount);
  d("TCPUpSum", r.TCPUpSum);
  d("TCPDownMbps", r.TCPDownMbps);
  d("TCPDownAvg", r.TCPDownAvg);
  i("TCPDownCount", r.TCPDownCount);
  d("TCPDownSum", r.TCPDownSum);
  d("UDPUpMbps", r.UDPUpMbps);
  d("UDPUpAvg", r.UDPUpAvg);
  i("UDPUpCount", r.UDPUpCount);
  d("UDPUpSum", r.UDPUpSum);
  d("UDPUpLoss", r.UDPUpLoss);
  d("UDPDownMbps", r.UDPDownMbps);
  d("UDPDownAvg", r.UDPDownAvg);
  i("UDPDownCount", r.UDPDownCount);
  d("UDPDownSum", r.UDPDownSum);
  d("UDPDownLoss", r.UDPDownLoss);
  d("RTT", r.RTT);
  d("LastUpdate", r.LastUpdate);
  i("Status", r.Status);
  std::fflush(stdout);
}

// Maps the block afresh each time: a client that restarts replaces the object, and an old
// mapping would keep showing the previous one.
bool ReadBlock(TClientResults& r) {
  void* address = nullptr;
  if (!OpenSharedMemory(kClientResultsSize, address, QString::fromLatin1(kSharedResultsName), false)) return false;
  std::array<unsigned char, kClientResultsSize> bytes{};
  std::memcpy(bytes.data(), address, bytes.size());
  CloseSharedMemory(kClientResultsSize, address, QString::fromLatin1(kSharedResultsName), false);
  r = DeserializeResults(bytes.data());
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: lp_results_reader [--watch] [--count N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool watch = false;
  long count = -1;  // unlimited
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--watch") == 0) {
      watch = true;
    } else if (std::strcmp(argv[a], "--count") == 0 && a + 1 < argc) {
      char* end = nullptr;
      count = std::strtol(argv[++a], &end, 10);
      if (*end != '\0' || count < 1) return Usage();
      watch = true;
    } else {
      return Usage();
    }
  }
  if (!watch) count = 1;

  for (long printed = 0; count < 0 || printed < count; ++printed) {
    if (printed > 0) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      std::printf("\n");
    }
    TClientResults r;
    if (!ReadBlock(r)) {
      std::fprintf(stderr, "lp_results_reader: the shared results block \"%s\" does not exist (is lpclient running?)\n",
                   kSharedResultsName);
      return 1;
    }
    Print(r);
  }
  return 0;
}
