// A test's own thread, joined with a bound. One that has not ended by then is a hang: the test
// program stops with a message at once instead of waiting for the runner's time limit (the
// thread may still use the test's objects, so the test cannot go on without it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

class BoundedThread {
 public:
  BoundedThread() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, BoundedThread>)
  explicit BoundedThread(F&& f) {
    State* s = state_.get();
    thread_ = std::thread([s, f = std::forward<F>(f)]() mutable {
      f();
      std::lock_guard<std::mutex> lock(s->mu);
      s->done = true;
      s->cv.notify_all();
    });
  }
  BoundedThread(BoundedThread&&) = default;
  // A running thread is joined first: it still uses its state.
  BoundedThread& operator=(BoundedThread&& other) {
    if (this != &other) {
      Join();
      state_ = std::move(other.state_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~BoundedThread() { Join(); }

  bool Joinable() const { return thread_.joinable(); }

  // Waits up to timeoutMs for the thread's work to end, then joins it.
  void Join(int timeoutMs = 30000) {
    if (!thread_.joinable()) return;
    {
      std::unique_lock<std::mutex> lock(state_->mu);
      if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return state_->done; })) {
        std::fprintf(stderr, "a test thread did not end within %d ms: stopping\n", timeoutMs);
        std::fflush(stderr);
        std::abort();
      }
    }
    thread_.join();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  std::unique_ptr<State> state_ = std::make_unique<State>();  // stays put when the object moves
  std::thread thread_;
};
