#include "corvanthel_base/release_later.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvanthel_base {

namespace {

// One worker for the process, started at the first hand-over and joined at exit after it has
// dropped everything it was given.
class Releaser {
 public:
  Releaser() {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: hand-overs are dropped by their callers.
    }
  }
  ~Releaser() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  Releaser(const Releaser&) = delete;
  Releaser& operator=(const Releaser&) = delete;

  void hand_over(std::shared_ptr<const void> held) {
    if (!worker_.joinable()) return;  // `held` goes when this returns
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(held));
      ++handed_;
    }
    wake_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex_);
    const std::size_t target = handed_;
    done_.wait(lock, [&] { return dropped_ >= target || !worker_.joinable(); });
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return handed_ - dropped_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, with nothing left to drop
      std::deque<std::shared_ptr<const void>> batch;
      batch.swap(queue_);
      lock.unlock();
      const std::size_t count = batch.size();
      batch.clear();
      lock.lock();
      dropped_ += count;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<const void>> queue_;
  std::size_t handed_ = 0;
  std::size_t dropped_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};

Releaser& releaser() {
  static Releaser r;
  return r;
}

}  // namespace

void release_later(std::shared_ptr<const void> held) {
  if (held) releaser().hand_over(std::move(held));
}

void wait_for_releases() { releaser().wait(); }

std::size_t pending_releases() { return releaser().pending(); }

}  // namespace corvanthel_base
