// The index and group files of the preset store: one mapping per record, pretty or compact text.
#include "corvanthel_engine/preset_store/files.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "corvanthel_base/json_mapping.hpp"

namespace corvanthel_engine::preset_store {

namespace json = corvanthel_base::json;
namespace brush = corvanthel_paint::brush;

namespace {

// The brush settings through the brush codec, whose messages name the brush's own members.
struct BrushCodec {
  static void write(json::Writer& w, const brush::BrushSettings& v) {
    w.value(brush::brush_to_json(v));
  }
  static json::Status read(const json::Value& v, json::Source s, brush::BrushSettings& out) {
    return brush::from_json(v, s, out);
  }
};

template <typename IO>
void mapping(IO& io, IndexFile& v) {
  io.defaulted("version", v.version);
  io.defaulted("groups", v.groups);
  io.defaulted("hiddenBuiltins", v.hidden_builtins);
  io.defaulted("order", v.order);
}

template <typename IO>
void mapping(IO& io, TipRefs& v) {
  // The last argument is true when there is no reference, which lets an image the preset lacks
  // stay out of the text.
  io.omittable("tip", v.tip, !v.tip);
  io.omittable("dualTip", v.dual_tip, !v.dual_tip);
  io.omittable("texture", v.texture, !v.texture);
}

template <typename IO>
void mapping(IO& io, StoredPreset& v) {
  io.field("name", v.name);
  // When a group is saved, write_group has already moved the images out of the brush and left
  // their blob names in `tips`; opening the store puts them back.
  io.field_with("brush", v.brush, BrushCodec{});
  io.defaulted("tips", v.tips);
}

template <typename IO>
void mapping(IO& io, GroupFile& v) {
  io.field("format", v.format);
  io.field("version", v.version);
  io.field("group", v.group);
  io.field("presets", v.presets);
}

// A set of overloaded templates cannot be passed as an argument, but this one object can. The type
// of `v` picks the overload, and the same member list serves reading and writing, so the two
// cannot drift apart.
constexpr auto kMapping = [](auto& io, auto& v) { mapping(io, v); };

template <typename T>
Outcome<T> read_text(std::string_view text, std::string_view record) {
  // Must come before the parse, so that text nested too deeply is refused without the parser ever
  // descending into it.
  if (auto shallow = check_nesting(text); !shallow) return std::unexpected(shallow.error());
  auto parsed = json::parse(text);
  if (!parsed) return std::unexpected(json::to_string(parsed.error()));
  T out;
  if (auto read = json::read_record(*parsed, json::Source::Tree, record, out, kMapping); !read)
    return std::unexpected(json::to_string(read.error()));
  return out;
}

template <typename T>
std::string text_of(const T& v, json::Writer::Layout layout) {
  std::string out;
  json::Writer w(out, layout);
  json::write_record(w, v, kMapping);
  return out;
}

// True when the built-ins come first, in library order, with user presets after them; gaps are
// allowed. With the library A, B, C, the list A, C, user passes. C, A fails: after C the search
// starts at position 3, the end, and A is not found. Names must match exactly here, case included.
bool natural_order(std::span<const brush::BrushPreset> presets,
                   std::span<const std::string> builtins) {
  std::size_t next = 0;  // the first library position the next built-in may take
  bool user_seen = false;
  for (const brush::BrushPreset& p : presets) {
    if (!p.builtin) {
      user_seen = true;
      continue;
    }
    if (user_seen) return false;
    const auto at =
        std::find(builtins.begin() + static_cast<std::ptrdiff_t>(next), builtins.end(), p.name);
    if (at == builtins.end()) return false;
    next = static_cast<std::size_t>(at - builtins.begin()) + 1;
  }
  return true;
}

}  // namespace

// Folds only A to Z, whatever the locale: "Ink" equals "INK", while bytes outside ASCII must be
// identical.
bool same_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

// A depth of exactly kMaxNesting passes. Opening the store also runs this on the actions file
// before reading it.
Outcome<void> check_nesting(std::string_view text) {
  if (json::nesting_depth(text) > kMaxNesting)
    return std::unexpected(fmt::format("nesting deeper than {} levels", kMaxNesting));
  return {};
}

json::Status from_json(const json::Value& v, json::Source s, TipRefs& out) {
  return json::read_record(v, s, "struct TipRefs", out, kMapping);
}
json::Status from_json(const json::Value& v, json::Source s, StoredPreset& out) {
  return json::read_record(v, s, "struct StoredPreset", out, kMapping);
}
void write_json(json::Writer& w, const TipRefs& v) { json::write_record(w, v, kMapping); }
void write_json(json::Writer& w, const StoredPreset& v) { json::write_record(w, v, kMapping); }

std::string index_text(const IndexFile& index) {
  return text_of(index, json::Writer::Layout::Pretty);
}

Outcome<IndexFile> read_index(std::string_view text) {
  return read_text<IndexFile>(text, "struct IndexFile");
}

std::string group_text(const GroupFile& group) {
  return text_of(group, json::Writer::Layout::Compact);
}

// The checks run from the general to the particular, so the message names the first thing wrong:
// JSON and members, then format, version and count. Exactly kMaxGroupPresets presets are still
// accepted.
Outcome<GroupFile> read_group(std::string_view text) {
  auto group = read_text<GroupFile>(text, "struct GroupFile");
  if (!group) return group;
  if (group->format != kGroupFormat)
    return std::unexpected(fmt::format("unknown format `{}`", group->format));
  if (group->version != 1)
    return std::unexpected(fmt::format("unsupported version {}", group->version));
  if (group->presets.size() > kMaxGroupPresets)
    return std::unexpected(
        fmt::format("{} presets (limit {})", group->presets.size(), kMaxGroupPresets));
  return group;
}

// Names come in first-use order, each once, and within a preset as tip, dual tip, texture. Presets
// using (a, b) and (b, c) give a, b, c. Opening the store removes repeats between files itself.
std::vector<std::string> needed_tips(std::span<const StoredPreset> presets) {
  std::vector<std::string> out;
  const auto note = [&](const std::optional<std::string>& name) {
    if (name && std::find(out.begin(), out.end(), *name) == out.end()) out.push_back(*name);
  };
  for (const StoredPreset& p : presets) {
    note(p.tips.tip);
    note(p.tips.dual_tip);
    note(p.tips.texture);
  }
  return out;
}

// `builtins` is the whole library when the list holds built-ins, otherwise the names already
// hidden, so those stay hidden unless a preset now bears one of them.
IndexFile index_for(std::span<const brush::BrushPreset> presets, std::vector<std::string> groups,
                    std::span<const std::string> builtins) {
  IndexFile index{.version = 1, .groups = std::move(groups), .hidden_builtins = {}, .order = {}};
  for (const std::string& name : builtins) {
    // A user preset counts too, and case is ignored: with built-ins "Ink" and "Chalk" and a lone
    // user preset "ink", only "Chalk" is listed as hidden.
    const bool borne =
        std::any_of(presets.begin(), presets.end(),
                    [&](const brush::BrushPreset& p) { return same_ascii_case(p.name, name); });
    if (!borne) index.hidden_builtins.push_back(name);
  }
  // An empty `order` stands for the natural one, so the names are written only when the list
  // departs from it. A list without built-ins is natural by definition. Otherwise every preset is
  // named, user presets included.
  if (!natural_order(presets, builtins)) {
    index.order.reserve(presets.size());
    for (const brush::BrushPreset& p : presets) index.order.push_back(p.name);
  }
  return index;
}

}  // namespace corvanthel_engine::preset_store
