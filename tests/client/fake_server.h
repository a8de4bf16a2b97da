// A scripted stand-in for the server on loopback, run on its own threads with blocking sockets,
// so that the engine under test (which blocks its thread while it writes a TCP block) never
// waits on it. Tests set automatic answers, send scripted bytes and read what arrived.
#pragma once

#include <QByteArray>

#include "support/bounded_thread.h"
#include "support/test_ports.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct FakeDatagram {
  quint8 batch;
  qint32 seq;
  int size;
};

// Datagrams of one batch numbered first to last.
inline std::vector<FakeDatagram> Burst(quint8 batch, int first, int last, int size) {
  std::vector<FakeDatagram> out;
  for (int s = first; s <= last; ++s) out.push_back({batch, s, size});
  return out;
}

class ReceiveStampsOn;

class FakeServer {
 public:
  explicit FakeServer(bool ipv6 = false);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // Switches the system's receive stamping on, then listens on the loopback address (TCP and
  // UDP on one port of the test's own, sending from the next). False with error text on failure.
  bool Start(std::string& error);
  int Port() const { return port_; }
  const char* Loopback() const { return ipv6_ ? "::1" : "127.0.0.1"; }

  // Automatic answers (any time, from the test thread).
  void SetVersionReply(const QByteArray& record);  // answer to the QoS command; empty: none
  void SetBusy(bool busy);                         // answer the QoS command with busy and close
  void SetTcpReportRate(std::optional<double> mbps);  // report every completed upload block
  void SetServeDownloads(bool on);                 // answer cmdRequestTCP with n bytes
  void SetAnswerPings(bool on);

  // Scripted sends, made in order by a worker thread.
  void SendControl(const QByteArray& bytes);  // on the newest control connection
  void SendData(const QByteArray& bytes);     // on the newest data connection
  // Datagrams to the client's UDP port, from the server's sending port P + 1 or, as a stranger
  // would, from a port of its own; a size below 5 sends no header.
  enum class DatagramSource { kSenderPort, kStranger };
  void SendDatagrams(int toPort, const std::vector<FakeDatagram>& datagrams,
                     DatagramSource from = DatagramSource::kSenderPort);

  // What arrived.
  int ControlConnections() const { return controlConnections_; }
  int DataConnections() const { return dataConnections_; }
  std::vector<QByteArray> Records() const;  // every control record, in arrival order
  // The control records that had come when upload n (from 1) was in; empty until then. A client
  // sends nothing of its next cycle before that upload, so these are the cycles before it.
  std::vector<QByteArray> RecordsBeforeUpload(int n) const;
  int CountRecords(quint8 code) const;
  std::optional<QByteArray> LastRecord(quint8 code) const;
  int UploadsCompleted() const { return uploadsCompleted_; }
  qint64 LastUploadSize() const { return lastUploadSize_; }
  int UdpDatagrams() const { return udpDatagrams_; }
  std::optional<FakeDatagram> FirstUdpDatagram() const;
  // Where things came from, as numeric host addresses of the server's family.
  std::string ControlPeerHost() const;  // the newest control connection's peer; empty: none
  std::string DataPeerHost() const;     // the newest data connection's peer; empty: none
  std::vector<std::string> UdpSenderHosts() const;  // each sender host once, in order of arrival
  // From the arrival of the newest control connection's first bytes (its first record) to that
  // of the newest data connection's first bytes (its marker), as the system stamped them, in ns.
  std::optional<qint64> ControlToDataNs() const;

 private:
  struct Conn;
  void AcceptLoop();
  void UdpLoop();
  void WorkerLoop();
  void ReadLoop(std::shared_ptr<Conn> conn);
  void OnControlRecord(const std::shared_ptr<Conn>& conn, const QByteArray& rec);
  void OnDataBytes(const char* p, size_t n);
  std::shared_ptr<Conn> Newest(int role) const;
  std::shared_ptr<Conn> NewestEver(int role) const;  // closed ones too
  void Post(std::function<void()> task);
  static bool SendAll(Conn& conn, const char* p, size_t n);

  bool ipv6_;
  // Every first arrival it records has the system's stamp: on before anything can connect.
  std::unique_ptr<ReceiveStampsOn> stamps_;
  TestPorts ports_;  // P and P + 1, held until the sockets below are closed
  int port_ = 0;
  int listenFd_ = -1;
  int udpFd_ = -1;
  int udpSendFd_ = -1;  // bound to port P + 1
  // Set under workMu_, which the worker waits with: set without it, the wake-up can come between
  // the worker's test of the flag and its wait, and the worker then sleeps for good.
  std::atomic<bool> stopping_{false};
  BoundedThread acceptThread_, udpThread_, workerThread_;

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::vector<BoundedThread> readers_;
  std::vector<QByteArray> records_;
  std::vector<size_t> recordsAtUpload_;  // records_.size() when each upload was in
  QByteArray versionReply_;
  bool busy_ = false;
  std::optional<double> tcpReportRate_;
  bool serveDownloads_ = false;
  bool answerPings_ = true;
  std::optional<FakeDatagram> firstUdp_;
  std::vector<std::string> udpSenderHosts_;

  std::mutex workMu_;
  std::condition_variable workCv_;
  std::deque<std::function<void()>> work_;

  std::atomic<int> controlConnections_{0}, dataConnections_{0}, uploadsCompleted_{0}, udpDatagrams_{0};
  std::atomic<qint64> lastUploadSize_{0};
  // Upload accounting of the data connection: blocks are counted by their size field, so a
  // wrong size field shows as a wrong block length or a block that never completes.
  QByteArray header_;
  qint64 blockSize_ = 0;
  qint64 blockReceived_ = 0;
};
