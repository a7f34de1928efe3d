// The inputs of a comparison's two sides, ours and the peer's, each made on first use by the
// function given for it. Asking for one side frees the other and hands its memory back, so that a
// run holds one side's copy at a time: the benchmarks of one side that run in a row share it, and
// the other side's first call makes its own outside the timing.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "heap.hpp"

namespace corvanthel_bench {

template <class Ours, class Peer>
class OneSideAtATime {
 public:
  OneSideAtATime(std::function<Ours()> make_ours, std::function<Peer()> make_peer)
      : make_ours_(std::move(make_ours)), make_peer_(std::move(make_peer)) {}

  const Ours& ours() {
    drop(peer_);
    if (!ours_) ours_.emplace(make_ours_());
    return *ours_;
  }

  const Peer& peer() {
    drop(ours_);
    if (!peer_) peer_.emplace(make_peer_());
    return *peer_;
  }

  // Frees both, for a benchmark that reads neither.
  void release() {
    drop(ours_);
    drop(peer_);
  }

 private:
  template <class T>
  static void drop(std::optional<T>& side) {
    if (!side) return;
    side.reset();
    trim_heap();
  }

  std::function<Ours()> make_ours_;
  std::function<Peer()> make_peer_;
  std::optional<Ours> ours_;
  std::optional<Peer> peer_;
};

}  // namespace corvanthel_bench
