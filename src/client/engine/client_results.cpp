/*
 * Converts the results record to and from its 148-byte little-endian layout. A single list of
 * fields and offsets drives both directions: Writer stores each value at its offset and Reader
 * loads it back. The double and qint32 overloads pick 8 or 4 bytes from the field's type.
 */
#include "client/engine/client_results.h"

#include "common/control_record.h"

namespace {

// Status is the last field, 4 bytes at offset 144, so the layout must end exactly at byte 148.
static_assert(results_offset::Status + 4 == kClientResultsSize, "the record ends with Status");
static_assert(sizeof(double) == 8, "doubles are IEEE 754 binary64");

// Every field of the layout, in order, with its offset; one table serves both directions.
template <typename Visit>
void ForEachField(TClientResults& r, Visit&& visit) {
  namespace o = results_offset;
  visit(o::TCPUpMbps, r.TCPUpMbps);
  visit(o::TCPUpAvg, r.TCPUpAvg);
  visit(o::TCPUpCount, r.TCPUpCount);
  visit(o::TCPUpSum, r.TCPUpSum);
  visit(o::TCPDownMbps, r.TCPDownMbps);
  visit(o::TCPDownAvg, r.TCPDownAvg);
  visit(o::TCPDownCount, r.TCPDownCount);
  visit(o::TCPDownSum, r.TCPDownSum);
  visit(o::UDPUpMbps, r.UDPUpMbps);
  visit(o::UDPUpAvg, r.UDPUpAvg);
  visit(o::UDPUpCount, r.UDPUpCount);
  visit(o::UDPUpSum, r.UDPUpSum);
  visit(o::UDPUpLoss, r.UDPUpLoss);
  visit(o::UDPDownMbps, r.UDPDownMbps);
  visit(o::UDPDownAvg, r.UDPDownAvg);
  visit(o::UDPDownCount, r.UDPDownCount);
  visit(o::UDPDownSum, r.UDPDownSum);
  visit(o::UDPDownLoss, r.UDPDownLoss);
  visit(o::RTT, r.RTT);
  visit(o::LastUpdate, r.LastUpdate);
  visit(o::Status, r.Status);
}

struct Writer {
  char* out;
  void operator()(int offset, double v) const { WriteDoubleLE(out + offset, v); }
  void operator()(int offset, qint32 v) const { WriteInt32LE(out + offset, v); }
};

struct Reader {
  const char* in;
  void operator()(int offset, double& v) const { v = ReadDoubleLE(in + offset); }
  void operator()(int offset, qint32& v) const { v = ReadInt32LE(in + offset); }
};

}  // namespace

TClientResultsBytes SerializeResults(const TClientResults& r) {
  TClientResultsBytes bytes{};
  // ForEachField takes a non-const record so that Reader can assign through it; serializing works
  // on a copy so r stays untouched.
  TClientResults copy = r;
  ForEachField(copy, Writer{reinterpret_cast<char*>(bytes.data())});
  return bytes;
}

TClientResults DeserializeResults(const unsigned char* bytes148) {
  TClientResults r;
  ForEachField(r, Reader{reinterpret_cast<const char*>(bytes148)});
  return r;
}
