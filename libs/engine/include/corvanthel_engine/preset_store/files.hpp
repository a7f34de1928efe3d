// The store's files other than the tip blobs: the index, which records the removed built-in
// brush presets and the order of the whole list, and one group file per brush group holding
// its user presets with their images named by blob. Every record has one mapping; readers take
// the object or the array form, skip unknown keys, and refuse what they cannot use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_engine/preset_store/backend.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_engine::preset_store {

// Read limits of the store's files, in bytes.
inline constexpr std::uint64_t kIndexLimit = 4u << 20;
inline constexpr std::uint64_t kGroupLimit = 16u << 20;
inline constexpr std::uint64_t kTipLimit = 64u << 20;
inline constexpr std::uint64_t kActionsLimit = 16u << 20;
// The most presets one group file may hold when read.
inline constexpr std::size_t kMaxGroupPresets = 50000;

// The deepest nesting of arrays and objects a store file may have: far beyond what the store
// writes, and shallow enough that reading a hostile file cannot exhaust the stack.
inline constexpr std::size_t kMaxNesting = 256;

// Refuses a store file's text nested deeper than `kMaxNesting` ("nesting deeper than {} levels")
// before any reader builds it.
[[nodiscard]] Outcome<void> check_nesting(std::string_view text);

inline constexpr std::string_view kIndexName = "index.json";
inline constexpr std::string_view kActionsName = "actions.json";
inline constexpr std::string_view kGroupFormat = "corvanthel-brush-group";

struct IndexFile {
  std::uint32_t version = 0;
  std::vector<std::string> groups;
  std::vector<std::string> hidden_builtins;
  std::vector<std::string> order;
  friend bool operator==(const IndexFile&, const IndexFile&) = default;
};

// The blobs that hold a preset's three images, by tip name.
struct TipRefs {
  std::optional<std::string> tip;
  std::optional<std::string> dual_tip;
  std::optional<std::string> texture;
  friend bool operator==(const TipRefs&, const TipRefs&) = default;
};

struct StoredPreset {
  std::string name;
  corvanthel_paint::brush::BrushSettings brush;  // without its images
  TipRefs tips;
  friend bool operator==(const StoredPreset&, const StoredPreset&) = default;
};

struct GroupFile {
  std::string format;
  std::uint32_t version = 0;
  std::string group;
  std::vector<StoredPreset> presets;
  friend bool operator==(const GroupFile&, const GroupFile&) = default;
};

// The JSON forms of the two records a group file nests.
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source s,
                                                      TipRefs& out);
[[nodiscard]] corvanthel_base::json::Status from_json(const corvanthel_base::json::Value& v,
                                                      corvanthel_base::json::Source s,
                                                      StoredPreset& out);
void write_json(corvanthel_base::json::Writer& w, const TipRefs& v);
void write_json(corvanthel_base::json::Writer& w, const StoredPreset& v);

// The index's pretty text (two-space indentation, keys in record order).
[[nodiscard]] std::string index_text(const IndexFile& index);
// The index of `text`: one JSON value, every key optional; the reader's message otherwise.
[[nodiscard]] Outcome<IndexFile> read_index(std::string_view text);

// The group file's compact text.
[[nodiscard]] std::string group_text(const GroupFile& group);
// The group file of `text`, accepted only with the store's format, version 1 and at most
// `kMaxGroupPresets` presets ("unknown format `{}`", "unsupported version {}", "{} presets
// (limit {})"); the reader's message for text that does not read.
[[nodiscard]] Outcome<GroupFile> read_group(std::string_view text);

// The tip names `presets` need: "tip", "dualTip", "texture" per preset, each name once, at its
// first occurrence.
[[nodiscard]] std::vector<std::string> needed_tips(std::span<const StoredPreset> presets);

// Whether two names are equal once ASCII capitals are made small (other bytes as they are).
[[nodiscard]] bool same_ascii_case(std::string_view a, std::string_view b);

// The index for the brush preset list `presets`: version 1, the group files `groups` as given,
// the built-in names of `builtins` that no preset bears (ASCII case ignored) in library order,
// and every preset's name unless the list is in natural order (built-ins in library order, then
// the user presets).
[[nodiscard]] IndexFile index_for(std::span<const corvanthel_paint::brush::BrushPreset> presets,
                                  std::vector<std::string> groups,
                                  std::span<const std::string> builtins);

}  // namespace corvanthel_engine::preset_store
