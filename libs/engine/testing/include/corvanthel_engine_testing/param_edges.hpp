// The values each command's parameters are tried with, drawn from their declarations: for each
// declared key the default, the bounds, one step inside and one past each bound, zero, negative
// zero, ±1e6, ±3e9, ±1e308, the largest integers, the empty text and one of 100,000 characters,
// the empty list and lists of 10^4 (and 10^6) points, values of the wrong type, and the key left
// out; each alone over the command's ordinary parameters, or two of them together. The order of
// the cases is fixed; the pairs a sweep samples follow a seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/param_decl.hpp"

namespace corvanthel_engine::edges {

namespace json = corvanthel_base::json;

// How far the values reach: lists of a million points cost seconds in every command that reads
// points, so the tests' sweep leaves them to the fuzz targets.
struct Reach {
  bool million_points = false;
};

// One value a key is tried with; no value: the key left out. A long list is held as the few
// items it repeats and its length, and made only for a case that places it: reading one case of
// a command with many lists built and freed every one of them before (four lists of a million
// points and seven of 10^4 values for `filter.cameraRaw`, seconds under the sanitizers).
struct Edge {
  std::optional<json::Value> value;  // a long list: the items it repeats
  std::string what;
  std::size_t length = 0;  // a long list: its length
  // The value itself: a long list made whole.
  [[nodiscard]] std::optional<json::Value> made() const;
};

// A key of a command: its path from the parameters' top ("brush.size" for a record's field) and
// its declaration.
struct Key {
  std::vector<std::string> path;
  const params::Decl* decl = nullptr;
  [[nodiscard]] std::string name() const;
};

// An ordinary value of `decl`'s key: its default, else a value inside its range or of the shape
// its word shows; none when the key is best left out.
[[nodiscard]] std::optional<json::Value> ordinary(const params::Decl& decl);

// The values `decl`'s key is tried with, in a fixed order.
[[nodiscard]] std::vector<Edge> edges_of(const params::Decl& decl, const Reach& reach);

// The keys `spec` declares, a record's fields after the record itself.
[[nodiscard]] std::vector<Key> keys_of(const CommandSpec& spec);

// The parameters `spec` runs with ordinarily: an ordinary value for every key of its first form
// that has one (the keys given instead of others and those of other forms left out).
[[nodiscard]] json::Object ordinary_params(const CommandSpec& spec);

// The parameters with the key at `path` set to `value`, or removed when there is none.
void place(json::Object& params, const std::vector<std::string>& path,
           std::optional<json::Value> value);

// One run of a command: its parameters and what they try.
struct Case {
  json::Value params;
  std::string what;
};

// Every case of one command: its ordinary parameters first, then each key with each of its
// values alone, then pairs of values of two keys.
class Cases {
 public:
  Cases(const CommandSpec& spec, const Reach& reach);

  [[nodiscard]] std::size_t key_count() const { return keys_.size(); }
  [[nodiscard]] const Key& key(std::size_t k) const { return keys_[k]; }
  [[nodiscard]] std::size_t edge_count(std::size_t k) const { return edges_[k].size(); }
  // The ordinary run and each value alone: 1 + the sum of the keys' values.
  [[nodiscard]] std::size_t single_count() const { return singles_.size() + 1; }
  [[nodiscard]] Case single(std::size_t i) const;
  // The value `a` of key `ka` with the value `b` of key `kb`.
  [[nodiscard]] Case pair(std::size_t ka, std::size_t a, std::size_t kb, std::size_t b) const;
  // Every pair of values of two different keys.
  [[nodiscard]] std::size_t pair_count() const;
  // The pair of number `i` below pair_count().
  [[nodiscard]] Case pair(std::size_t i) const;
  // `count` pair numbers drawn by `seed`, distinct, in the order drawn (all of them when there
  // are no more).
  [[nodiscard]] std::vector<std::size_t> sampled_pairs(std::uint64_t seed, std::size_t count) const;

 private:
  json::Object base_;
  std::vector<Key> keys_;
  std::vector<std::vector<Edge>> edges_;
  std::vector<std::pair<std::size_t, std::size_t>> singles_;  // (key, edge)
};

// The next number of a SplitMix64 sequence, which the sampling draws from.
[[nodiscard]] std::uint64_t next_random(std::uint64_t& state);

}  // namespace corvanthel_engine::edges
