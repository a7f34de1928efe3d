// Channels between threads: an unbounded queue (`channel`) and a rendezvous channel without a
// buffer (`rendezvous`), where a send blocks until the receiving side has taken the value.
//
// Senders are copyable; the channel is disconnected for the receiver once every sender is gone
// and the queue is empty, and for the senders once the receiver is gone (a send then fails and
// hands the value back). All operations are safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include "corvanthel_base/expected.hpp"

namespace corvanthel_base {

enum class RecvError : std::uint8_t { Empty, Timeout, Disconnected };

namespace channel_detail {

template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::uint64_t, T>> queue;  // sequence number, value
  std::uint64_t next_seq = 0;
  std::uint64_t taken = 0;  // values received so far (their sequence numbers are below this)
  std::size_t senders = 0;
  bool receiver = true;
  bool rendezvous = false;
};

}  // namespace channel_detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      detach();
      state_ = other.state_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      detach();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { detach(); }

  // Queues `value`; on a rendezvous channel, waits until the receiver has taken it. Hands the
  // value back when the receiver is gone (also when it goes while a rendezvous send waits).
  corvanthel_base::Expected<void, T> send(T value) const {
    if (!state_) return std::unexpected(std::move(value));
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (!s.receiver) return std::unexpected(std::move(value));
    const std::uint64_t seq = s.next_seq++;
    s.queue.emplace_back(seq, std::move(value));
    s.changed.notify_all();
    if (!s.rendezvous) return {};
    s.changed.wait(lock, [&] { return s.taken > seq || !s.receiver; });
    if (s.taken > seq) return {};
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
      if (it->first == seq) {
        T back = std::move(it->second);
        s.queue.erase(it);
        return std::unexpected(std::move(back));
      }
    }
    return {};
  }
  [[nodiscard]] bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver;
  }

 private:
  template <typename U>
  friend class Receiver;
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(bool rendezvous);
  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // The next value without waiting: `Empty` while senders remain, `Disconnected` once none do.
  corvanthel_base::Expected<T, RecvError> try_recv() {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::lock_guard lock(state_->mutex);
    return take();
  }
  // Waits for the next value; `Disconnected` once every sender is gone and nothing is queued.
  corvanthel_base::Expected<T, RecvError> recv() {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take();
  }
  // Waits at most `timeout`: `Timeout` when nothing came in time.
  template <typename Rep, typename Period>
  corvanthel_base::Expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    const bool ready = state_->changed.wait_for(
        lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!ready) return std::unexpected(RecvError::Timeout);
    return take();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(bool rendezvous);
  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
  corvanthel_base::Expected<T, RecvError> take() {
    auto& s = *state_;
    if (s.queue.empty()) {
      return std::unexpected(s.senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    }
    T value = std::move(s.queue.front().second);
    s.taken = s.queue.front().first + 1;
    s.queue.pop_front();
    s.changed.notify_all();
    return value;
  }
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver = false;
      if (!state_->rendezvous) state_->queue.clear();
    }
    state_->changed.notify_all();
    state_.reset();
  }
  std::shared_ptr<channel_detail::State<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(bool rendezvous) {
  auto state = std::make_shared<channel_detail::State<T>>();
  state->rendezvous = rendezvous;
  return {Sender<T>(state), Receiver<T>(state)};
}

// An unbounded channel: sends never wait.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  return make_channel<T>(false);
}

// A channel without a buffer: each send waits until the receiver takes its value.
template <typename T>
std::pair<Sender<T>, Receiver<T>> rendezvous() {
  return make_channel<T>(true);
}

}  // namespace corvanthel_base
