// Writing the brush presets back to the preset store: changed groups with their new tip blobs,
// then the removal of stale group files and blobs, then the index.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "corvanthel_paint/tile.hpp"
#include "corvanthel_platform/blake3.hpp"
#include "preset_store/store.hpp"

namespace corvanthel_engine::preset_store {

namespace brush = corvanthel_paint::brush;

namespace {

constexpr std::uint64_t kStoreRoom = std::uint64_t{2048} << 20;

std::string tip_file(std::string_view name) { return fmt::format("tips/{}.zvtip", name); }

std::span<const std::uint8_t> bytes_of_text(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One group of user presets, in list order: the presets stay in the caller's list, as only
// the changed groups are copied.
struct SyncGroup {
  std::string name;
  std::vector<const brush::BrushPreset*> presets;
};

bool same_presets(const std::vector<brush::BrushPreset>& written,
                  const std::vector<const brush::BrushPreset*>& now) {
  return std::equal(written.begin(), written.end(), now.begin(), now.end(),
                    [](const brush::BrushPreset& a, const brush::BrushPreset* b) { return a == *b; });
}

}  // namespace

std::string tip_name(const brush::GrayTile& tile) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(8 + 2 * tile.samples.size());
  for (std::uint32_t v : {tile.width, tile.height})
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  for (std::uint16_t s : tile.samples) {
    bytes.push_back(static_cast<std::uint8_t>(s & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(bytes)).substr(0, 32);
}

Outcome<void> PresetStore::write_group(std::string_view file, const std::string& group,
                                       std::vector<brush::BrushPreset> presets,
                                       std::uint64_t taken) {
  std::uint64_t new_blobs = 0;
  GroupFile out{std::string(kGroupFormat), 1, group, {}};
  out.presets.reserve(presets.size());
  std::vector<std::string> names;
  for (const brush::BrushPreset& p : presets) {
    StoredPreset stored{p.name, p.brush, {}};
    // Takes one image out of the copy, storing its blob when the store lacks it.
    const auto take = [&](auto& slot, auto empty, std::optional<std::string>& ref) -> Outcome<void> {
      const brush::GrayTile* image = std::get_if<brush::GrayTile>(&slot);
      if (!image) return {};
      if (image->width == 0 || image->height == 0 ||
          image->samples.size() != std::uint64_t{image->width} * image->height)
        return std::unexpected(fmt::format("preset `{}` has an invalid tip", p.name));
      std::string name = tip_name(*image);
      if (!tips.contains(name)) {
        const std::vector<std::uint8_t> blob = corvanthel_paint::tile::encode_tip(*image);
        if (blob.empty() || blob.size() > kTipLimit)
          return std::unexpected(fmt::format("the tip of `{}` is too large to save", p.name));
        new_blobs += blob.size();
        if (taken + new_blobs > kStoreRoom)
          return std::unexpected(
              fmt::format("the preset store is full ({} MB limit)", kStoreRoom >> 20));
        if (auto written = backend->write(tip_file(name), blob); !written) return written;
        tips[name] = blob.size();
      }
      names.push_back(name);
      ref = std::move(name);
      slot = empty;
      return {};
    };
    if (auto t = take(stored.brush.tip, brush::TipShape{}, stored.tips.tip); !t) return t;
    if (auto t = take(stored.brush.dual_brush.tip, brush::TipShape{}, stored.tips.dual_tip); !t)
      return t;
    if (auto t = take(stored.brush.texture.pattern, brush::Pattern{}, stored.tips.texture); !t)
      return t;
    out.presets.push_back(std::move(stored));
  }
  const std::string text = group_text(out);
  if (text.size() > kGroupLimit)
    return std::unexpected(
        fmt::format("the group is too large to save ({} MB limit)", kGroupLimit >> 20));
  if (text.size() + taken + new_blobs > kStoreRoom)
    return std::unexpected(fmt::format("the preset store is full ({} MB limit)", kStoreRoom >> 20));
  if (auto kept = keep_aside(file); !kept) return kept;
  if (auto written = backend->write(file, bytes_of_text(text)); !written) return written;
  synced[std::string(file)] = Synced{std::move(presets), std::move(names), text.size()};
  return {};
}

void PresetStore::sync(const std::vector<brush::BrushPreset>& presets) {
  // 1. The user presets by group, groups in the order of their first preset.
  std::vector<SyncGroup> groups;
  for (const brush::BrushPreset& p : presets) {
    if (p.builtin) continue;
    auto at = std::find_if(groups.begin(), groups.end(),
                           [&](const SyncGroup& g) { return g.name == p.group; });
    if (at == groups.end()) at = groups.insert(groups.end(), SyncGroup{p.group, {}});
    at->presets.push_back(&p);
  }

  // 2. Every changed group: its new blobs, then its file.
  std::vector<std::string> current;
  for (const SyncGroup& g : groups) {
    std::string file = group_file_name(g.name);
    current.push_back(file);
    if (const auto known = synced.find(file);
        known != synced.end() && same_presets(known->second.presets, g.presets))
      continue;
    std::uint64_t taken = 0;
    for (const auto& [name, s] : synced)
      if (name != file) taken += s.bytes;
    for (const auto& [name, size] : tips) taken += size;
    std::vector<brush::BrushPreset> copied;
    copied.reserve(g.presets.size());
    for (const brush::BrushPreset* p : g.presets) copied.push_back(*p);
    if (auto written = write_group(file, g.name, std::move(copied), taken); !written)
      messages.push_back(fmt::format("Couldn't save brush presets `{}`: {}",
                                     g.name.empty() ? "(ungrouped)" : g.name, written.error()));
  }

  // 3. Group files no group maps to any more.
  std::vector<std::string> stale;
  for (const auto& [name, s] : synced)
    if (std::find(current.begin(), current.end(), name) == current.end()) stale.push_back(name);
  for (const std::string& name : stale) {
    if (auto removed = backend->remove(name); removed) {
      synced.erase(name);
    } else {
      messages.push_back(fmt::format("Couldn't delete brush presets file: {}", removed.error()));
    }
  }

  // 4. Blobs no written group file names.
  std::set<std::string> referenced;
  for (const auto& [name, s] : synced) referenced.insert(s.tips.begin(), s.tips.end());
  for (auto it = tips.begin(); it != tips.end();) {
    if (referenced.contains(it->first)) {
      ++it;
      continue;
    }
    if (auto removed = backend->remove(tip_file(it->first)); removed) {
      it = tips.erase(it);
    } else {
      messages.push_back(fmt::format("Couldn't delete brush tip: {}", removed.error()));
      ++it;
    }
  }

  // 5. The index.
  std::vector<std::string> listed;
  for (const std::string& name : current)
    if (synced.contains(name)) listed.push_back(name);
  // A built-in is hidden by its absence only from a list that holds the built-ins; a list that
  // holds none of them keeps the hidden ones the index already names, so that a list written
  // before the built-ins joined it does not hide every one of them at the next start.
  const bool holds_builtins = std::any_of(presets.begin(), presets.end(),
                                          [](const brush::BrushPreset& p) { return p.builtin; });
  const std::vector<std::string> kept_hidden =
      index ? index->hidden_builtins : std::vector<std::string>{};
  IndexFile next =
      index_for(presets, std::move(listed), holds_builtins ? builtin_names() : kept_hidden);
  const auto same_lists = [](const IndexFile& a, const IndexFile& b) {
    return a.groups == b.groups && a.hidden_builtins == b.hidden_builtins && a.order == b.order;
  };
  if (index && same_lists(*index, next)) return;
  if (!index && next.groups.empty() && next.hidden_builtins.empty() && next.order.empty()) {
    index = std::move(next);
    return;
  }
  const std::string text = index_text(next);
  auto written = keep_aside(kIndexName);
  if (written) written = backend->write(kIndexName, bytes_of_text(text));
  if (!written) {
    messages.push_back(fmt::format("Couldn't save the brush preset index: {}", written.error()));
    return;
  }
  index = std::move(next);
}

}  // namespace corvanthel_engine::preset_store
