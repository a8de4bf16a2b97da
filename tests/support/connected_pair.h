// A TCP connection over 127.0.0.1 for tests and benchmarks of the sending side: `sender` is our
// socket layer's client; `peer` is the accepted descriptor, taken out of the listener so the
// caller reads it with plain calls, away from the event loop. Needs a QCoreApplication.
#pragma once

#include "net/wsocket.h"
#include "net/wsocket_server.h"
#include "support/wait_until.h"

#include <sys/socket.h>
#include <unistd.h>

struct ConnectedPair {
  TWSocketServer listener;
  TWSocket sender;
  int peer = -1;  // -1 when the connection did not come up in time; owned, closed at the end

  ConnectedPair() {
    listener.Addr = "127.0.0.1";
    listener.Port = "0";
    listener.Listen();
    listener.OnClientConnect = [this](TWSocketServer*, TWSocketClient* c, quint16) {
      peer = ::dup(c->HSocket());
    };
    sender.Addr = "127.0.0.1";
    sender.Port = listener.GetXPort();
    sender.Connect();
    WaitUntil([this] { return peer >= 0 && sender.State() == wsConnected; });
    // Only the duplicate stays open.
    if (TWSocketClient* c = listener.Client(0)) c->Close();
    listener.Close();
  }
  ~ConnectedPair() {
    if (peer >= 0) ::close(peer);
  }
  ConnectedPair(const ConnectedPair&) = delete;
  ConnectedPair& operator=(const ConnectedPair&) = delete;

  // Small send and receive buffers, so a writer soon finds them full.
  void ShrinkBuffers() {
    const int small = 4096;
    ::setsockopt(sender.HSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
};
