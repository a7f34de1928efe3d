// Internal: the gang of the pool's threads that runs the loops of one filtered resize.
#pragma once

#include <tbb/task_group.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanthel_algo::resample::detail {

// The pool's threads held for the loops of one resize. Helpers are started on the pool at once,
// so that they wake while the caller finds the content bounds, then take part in each loop the
// caller runs and wait between loops spinning on its state instead of going back to sleep: one
// wake-up of the pool for every loop, which the caller's own work before the first one hides.
// A loop's items are taken one at a time, in order, by whichever thread asks first; the caller
// waits only for items already taken, which running threads hold, so a helper that never arrives
// (the pool busy elsewhere, or one thread allowed) delays nothing, and the caller may do every
// item itself. An exception thrown by an item skips the loop's items not yet begun and is thrown
// again to the caller. A thread that finds nothing to take spins for `kSpin` (a helper between
// loops, the caller for the items others hold) and then sleeps until the next loop begins, the
// gang ends or the loop's last item is done: a helper spinning through a loop's tail and the
// caller's serial work took a tenth of an enlargement's processor time on eight threads, and
// yielding in the spin added system time besides. A helper runs only while its gang runs, and the
// caller waits on the pool (which may hand it another gang's helper) only once its own has ended,
// so gangs started from inside pool tasks never wait on one another. Loops are run from the
// thread that made the gang, one at a time; past the first `kLoops`, the caller runs a loop's
// items alone.
class Gang {
 public:
  explicit Gang(std::size_t threads) : caller_(std::this_thread::get_id()) {
    try {
      for (std::size_t i = 1; i < threads; ++i) group_.run([this] { help(); });
    } catch (...) {
      // The helpers already started stop before the gang's members go.
      finish();
      throw;
    }
  }
  Gang(const Gang&) = delete;
  Gang& operator=(const Gang&) = delete;
  ~Gang() { finish(); }

  // body(i) for every i below n.
  template <typename F>
  void run(std::size_t n, const F& body) {
    run_items(n, &body, [](const void* b, std::size_t i) { (*static_cast<const F*>(b))(i); });
  }

  // call(body, i) for every i below n.
  void run_items(std::size_t n, const void* body, void (*call)(const void*, std::size_t)) {
    if (n == 0) return;
    if (used_ == kLoops || n >= (std::uint64_t{1} << 32)) {
      for (std::size_t i = 0; i < n; ++i) call(body, i);
      return;
    }
    Loop& loop = loops_[used_];
    loop.n = static_cast<std::uint32_t>(n);
    loop.body = body;
    loop.call = call;
    state_.store(std::uint64_t{used_++} << 32, std::memory_order_seq_cst);
    ring();
    take();
    const auto all_done = [&] { return loop.done.load(std::memory_order_acquire) == n; };
    if (!spin_until(all_done)) {
      // Asleep until the helper that ends the last item held wakes it.
      loop.caller_asleep.store(true, std::memory_order_seq_cst);
      for (std::uint32_t done = loop.done.load(std::memory_order_seq_cst); done != n;
           done = loop.done.load(std::memory_order_seq_cst))
        loop.done.wait(done, std::memory_order_seq_cst);
    }
    if (loop.error) std::rethrow_exception(loop.error);
  }

  static constexpr std::size_t kLoops = 8;

 private:
  struct Loop {
    std::uint32_t n = 0;
    const void* body = nullptr;
    void (*call)(const void*, std::size_t) = nullptr;
    std::atomic<std::uint32_t> done{0};
    std::atomic<bool> caller_asleep{false};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::exception_ptr error;
  };

  // Lets the helpers go and waits for them to end.
  void finish() {
    finished_.store(true, std::memory_order_seq_cst);
    ring();
    try {
      group_.wait();
    } catch (...) {
      // Helpers throw nothing: every item's exception is kept for the caller.
    }
  }

  // How long a thread with nothing to take spins before it sleeps: about a wake-up's latency,
  // longer than the caller's work between two loops.
  static constexpr std::chrono::microseconds kSpin{20};

  // Whether `ready()` came true within `kSpin`.
  template <typename Ready>
  static bool spin_until(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
      for (int i = 0; i < 32; ++i) {
        if (ready()) return true;
#if defined(__SSE2__)
        _mm_pause();
#endif
      }
      if (std::chrono::steady_clock::now() >= until) return ready();
    }
  }

  // Wakes the helpers asleep for a new loop or the gang's end.
  void ring() {
    bell_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) bell_.notify_all();
  }

  // Runs items of the current loop while it has some not taken; whether it ran any.
  bool take() {
    bool ran = false;
    std::uint64_t state = state_.load(std::memory_order_acquire);
    for (;;) {
      Loop& loop = loops_[state >> 32];
      const std::size_t i = state & 0xffffffffu;
      if (i >= loop.n) return ran;
      if (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
        continue;
      ran = true;
      if (!loop.failed.load(std::memory_order_relaxed)) {
        try {
          loop.call(loop.body, i);
        } catch (...) {
          const std::lock_guard hold(loop.lock);
          if (!loop.error) loop.error = std::current_exception();
          loop.failed.store(true, std::memory_order_relaxed);
        }
      }
      if (loop.done.fetch_add(1, std::memory_order_seq_cst) + 1 == loop.n &&
          loop.caller_asleep.load(std::memory_order_seq_cst))
        loop.done.notify_one();
      state = state_.load(std::memory_order_acquire);
    }
  }

  void help() {
    // The caller runs a helper only when it waits for the gang to end.
    if (std::this_thread::get_id() == caller_) return;
    for (;;) {
      // The bell is read before the loop in progress is, so that a loop begun after the read
      // rings it again.
      const std::uint32_t rung = bell_.load(std::memory_order_seq_cst);
      if (take()) continue;
      if (finished_.load(std::memory_order_seq_cst)) return;
      if (spin_until([&] { return bell_.load(std::memory_order_acquire) != rung; })) continue;
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (bell_.load(std::memory_order_seq_cst) == rung) bell_.wait(rung, std::memory_order_seq_cst);
      sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }
  }

  // The loop in progress (high half; kLoops, which has no items, before the first) and its next
  // item not taken (low half); it only grows.
  std::array<Loop, kLoops + 1> loops_;
  std::size_t used_ = 0;
  std::atomic<std::uint64_t> state_{std::uint64_t{kLoops} << 32};
  std::atomic<bool> finished_{false};
  // Rung (counted up) as each loop begins and as the gang ends; the helpers asleep on it.
  std::atomic<std::uint32_t> bell_{0};
  std::atomic<std::uint32_t> sleepers_{0};
  std::thread::id caller_;
  tbb::task_group group_;
};

}  // namespace corvanthel_algo::resample::detail
