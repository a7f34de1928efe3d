// Opening the preset store: the listing, the index, the group files in index order, their tip
// blobs decoded in parallel, and the actions file.
#include "preset_store/store.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <unordered_set>

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_paint/presets.hpp"

namespace corvanthel_engine::preset_store {

namespace brush = corvanthel_paint::brush;

namespace {

constexpr std::string_view kGroupSuffix = ".zvbrushes";
constexpr std::string_view kTipPrefix = "tips/";
constexpr std::string_view kTipSuffix = ".zvtip";

std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A read error that only says the file is not there.
bool is_absence(std::string_view error) {
  std::string low(error);
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return low.find("not found") != std::string::npos ||
         low.find("no such file") != std::string::npos ||
         low.find("os error 2") != std::string::npos;
}

// The group files of the listing, by name and then in the index's order (unlisted ones last).
std::vector<ListEntry> group_files(const std::vector<ListEntry>& listing,
                                   const std::optional<IndexFile>& index) {
  std::vector<ListEntry> out;
  for (const ListEntry& e : listing)
    if (e.name.find('/') == std::string::npos && e.name.ends_with(kGroupSuffix)) out.push_back(e);
  std::sort(out.begin(), out.end(),
            [](const ListEntry& a, const ListEntry& b) { return a.name < b.name; });
  if (index) {
    const auto rank = [&](const ListEntry& e) {
      const auto at = std::find(index->groups.begin(), index->groups.end(), e.name);
      return static_cast<std::size_t>(at - index->groups.begin());
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const ListEntry& a, const ListEntry& b) { return rank(a) < rank(b); });
  }
  return out;
}

struct Accepted {
  std::string name;
  std::uint64_t bytes = 0;
  GroupFile file;
};

}  // namespace

const std::vector<std::string>& builtin_names() {
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (brush::BrushPreset& p : corvanthel_paint::presets::builtin())
      names.push_back(std::move(p.name));
    return names;
  }();
  return kNames;
}

Opened open(std::unique_ptr<PresetBackend> backend) {
  Opened out;
  std::vector<std::string>& messages = out.messages;
  bool group_failed = false;

  // 1. The listing; without one, only the actions file is still tried.
  std::vector<ListEntry> listing;
  if (auto listed = backend->list()) {
    listing = std::move(*listed);
  } else {
    messages.push_back(fmt::format("brush presets: {}", listed.error()));
  }

  // 2. The index, when listed.
  std::optional<IndexFile> index;
  if (std::any_of(listing.begin(), listing.end(),
                  [](const ListEntry& e) { return e.name == kIndexName; })) {
    auto read = backend->read(kIndexName, kIndexLimit);
    auto parsed = read ? read_index(text_of(*read)) : std::unexpected(read.error());
    if (parsed) {
      index = std::move(*parsed);
    } else {
      messages.push_back(fmt::format("brush presets: {} skipped: {}", kIndexName, parsed.error()));
    }
  }

  // 3, 4. The group files in reading order, at most `kMaxGroupFiles`.
  std::vector<ListEntry> groups = group_files(listing, index);
  if (groups.size() > kMaxGroupFiles) {
    messages.push_back(fmt::format("brush presets: only the first {} of {} groups were loaded",
                                   kMaxGroupFiles, groups.size()));
    groups.resize(kMaxGroupFiles);
  }

  // 5. The blobs the listing holds.
  std::map<std::string, std::uint64_t> listed_tips;
  for (const ListEntry& e : listing) {
    const std::string_view name = e.name;
    if (name.starts_with(kTipPrefix) && name.ends_with(kTipSuffix) &&
        name.size() > kTipPrefix.size() + kTipSuffix.size())
      listed_tips.emplace(
          std::string(
              name.substr(kTipPrefix.size(), name.size() - kTipPrefix.size() - kTipSuffix.size())),
          e.size);
  }

  // 6. The group files that read and pass the format, version and count checks.
  // The files are read in order and parsed several at a time, a batch of them held at once.
  std::vector<Accepted> accepted;
  constexpr std::size_t kParseBatch = 16;
  for (std::size_t first = 0; first < groups.size(); first += kParseBatch) {
    const std::size_t count = std::min(kParseBatch, groups.size() - first);
    std::vector<Outcome<std::vector<std::uint8_t>>> reads;
    reads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      reads.push_back(backend->read(groups[first + i].name, kGroupLimit));
    std::vector<Outcome<GroupFile>> parsed(count, std::unexpected(std::string()));
    corvanthel_base::pool_for(std::size_t{0}, count, [&](std::size_t i) {
      parsed[i] = reads[i] ? read_group(text_of(*reads[i])) : std::unexpected(reads[i].error());
    });
    for (std::size_t i = 0; i < count; ++i) {
      const ListEntry& e = groups[first + i];
      if (!parsed[i]) {
        messages.push_back(
            fmt::format("brush presets: {} skipped: {}", e.name, parsed[i].error()));
        group_failed = true;
        // A file that is there but unusable holds someone's presets: the sync keeps it aside.
        if (reads[i] || !is_absence(reads[i].error())) out.store.refused.insert(e.name);
        continue;
      }
      accepted.push_back({e.name, e.size, std::move(*parsed[i])});
    }
  }

  // 7, 8. The blobs they need, in first-use order (read with their decoding below); an unlisted
  // one is missing unread.
  std::vector<std::string> needed;
  {
    std::unordered_set<std::string> seen;
    for (const Accepted& a : accepted)
      for (std::string& name : needed_tips(a.file.presets))
        if (seen.insert(name).second) needed.push_back(std::move(name));
  }
  // 9. Decoding, several blobs at a time; the messages in name order. The blobs are read and
  // decoded a batch at a time, so that only one batch of them is held beside the tiles: at most
  // `kDecodeBatch` blobs, and no more once their listed sizes reach `kDecodeBatchBytes`. Each
  // batch waits for its slowest decode, so the batches stay large.
  std::map<std::string, brush::GrayTile> tiles;
  constexpr std::size_t kDecodeBatch = 512;
  constexpr std::uint64_t kDecodeBatchBytes = std::uint64_t{256} << 20;
  for (std::size_t first = 0, count = 0; first < needed.size(); first += count) {
    std::uint64_t batch_bytes = 0;
    for (count = 0;
         first + count < needed.size() && count < kDecodeBatch && batch_bytes < kDecodeBatchBytes;
         ++count)
      if (const auto listed = listed_tips.find(needed[first + count]); listed != listed_tips.end())
        batch_bytes += listed->second;
    std::vector<brush::StoredTip> blobs;
    blobs.reserve(count);
    for (std::size_t i = first; i < first + count; ++i) {
      const std::string& name = needed[i];
      if (!listed_tips.contains(name)) {
        blobs.emplace_back(std::string("file missing"));
        continue;
      }
      auto read = backend->read(fmt::format("{}{}{}", kTipPrefix, name, kTipSuffix), kTipLimit);
      if (read) {
        blobs.emplace_back(std::move(*read));
      } else {
        blobs.emplace_back(std::move(read.error()));
      }
    }
    auto decoded = brush::decode_tips(blobs);
    for (std::size_t i = 0; i < count; ++i) {
      if (decoded[i]) {
        tiles.emplace(needed[first + i], std::move(*decoded[i]));
      } else {
        messages.push_back(fmt::format("brush presets: tip {} skipped: {}", needed[first + i],
                                       decoded[i].error().message));
      }
    }
  }

  // 10. The actions file; its absence is no problem.
  if (auto read = backend->read(kActionsName, kActionsLimit)) {
    if (auto shallow = check_nesting(text_of(*read)); !shallow) {
      messages.push_back(fmt::format("actions: {} skipped: {}", kActionsName, shallow.error()));
      out.store.refused.insert(std::string(kActionsName));
    } else if (auto actions = actions_cmds::read_actions_file(text_of(*read))) {
      out.actions = std::move(*actions);
    } else {
      messages.push_back(
          fmt::format("actions: {} skipped: {}", kActionsName, to_string(actions.error())));
      out.store.refused.insert(std::string(kActionsName));
    }
  } else if (!is_absence(read.error())) {
    messages.push_back(fmt::format("actions: {} skipped: {}", kActionsName, read.error()));
    out.store.refused.insert(std::string(kActionsName));
  }

  // 11. The presets, a file at a time: a file with a preset whose image is lost is dropped whole.
  // A preset's images share the decoded tiles' samples, and so do the list and what the sync
  // compares against: every preset over one blob holds the one decoded image. The files are
  // restored in parallel, each into its own slot, and taken in reading order afterwards.
  struct Restored {
    std::vector<brush::BrushPreset> presets;
    std::vector<brush::BrushPreset> listed;
    std::vector<std::string> names;
    std::size_t incomplete = 0;
  };
  std::vector<Restored> restored(accepted.size());
  corvanthel_base::pool_for(std::size_t{0}, accepted.size(), [&](std::size_t i) {
    Accepted& a = accepted[i];
    Restored& r = restored[i];
    for (StoredPreset& stored : a.file.presets) {
      brush::BrushSettings settings = std::move(stored.brush);
      bool complete = true;
      const auto restore = [&](const std::optional<std::string>& ref, auto& image) {
        if (!ref) return;
        const auto found = tiles.find(*ref);
        if (found == tiles.end()) {
          complete = false;
          return;
        }
        image = found->second;
        r.names.push_back(*ref);
      };
      restore(stored.tips.tip, settings.tip);
      restore(stored.tips.dual_tip, settings.dual_brush.tip);
      restore(stored.tips.texture, settings.texture.pattern);
      if (!complete) {
        ++r.incomplete;
        continue;
      }
      r.presets.push_back({std::move(stored.name), a.file.group, std::move(settings), false});
    }
    if (r.incomplete == 0) r.listed = r.presets;
  });
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    const Accepted& a = accepted[i];
    Restored& r = restored[i];
    if (r.incomplete > 0) {
      messages.push_back(
          fmt::format("brush presets: {} skipped: {} preset(s) have missing or unreadable tips",
                      a.name, r.incomplete));
      group_failed = true;
      out.store.refused.insert(a.name);
      continue;
    }
    for (const std::string& name : r.names) out.store.tips[name] = listed_tips.at(name);
    out.presets.insert(out.presets.end(), std::make_move_iterator(r.listed.begin()),
                       std::make_move_iterator(r.listed.end()));
    out.store.synced[a.name] = Synced{std::move(r.presets), std::move(r.names), a.bytes};
  }

  // 12. Stray blobs may be deleted only when every group file was read.
  if (!group_failed)
    for (const auto& [name, size] : listed_tips) out.store.tips.emplace(name, size);

  // 13.
  if (index) {
    out.hidden_builtins = index->hidden_builtins;
    out.order = index->order;
  }
  out.store.index = std::move(index);
  out.store.backend = std::move(backend);
  return out;
}

Outcome<void> PresetStore::keep_aside(std::string_view name) {
  const auto refused_at = refused.find(std::string(name));
  if (refused_at == refused.end()) return {};
  // The largest file the store reads at all bounds the copy's memory; a larger one is left
  // where it is, unreplaced.
  auto bytes = backend->read(name, kTipLimit);
  if (!bytes) {
    if (!is_absence(bytes.error())) return std::unexpected(bytes.error());
  } else if (auto copied = backend->write(fmt::format("{}{}", name, kUnreadableSuffix), *bytes);
             !copied) {
    return copied;
  }
  refused.erase(refused_at);
  return {};
}

void PresetStore::sync_actions(const std::vector<actions_cmds::Action>& actions,
                               std::uint64_t revision) {
  if (actions_revision == revision) return;
  const std::string text = actions_cmds::actions_file_text(actions);
  if (text.size() > kActionsLimit) {
    messages.push_back(fmt::format("actions: the action list is too large to save ({} MB limit)",
                                   kActionsLimit >> 20));
    actions_revision = revision;
    return;
  }
  auto written = keep_aside(kActionsName);
  if (written)
    written = backend->write(
        kActionsName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) {
    messages.push_back(fmt::format("Couldn't save actions: {}", written.error()));
    return;
  }
  actions_revision = revision;
}

corvanthel_base::Receiver<Opened> open_dir_async(std::filesystem::path root) {
  auto [sender, receiver] = corvanthel_base::make_channel<Opened>(false);
  try {
    std::thread worker([sender = std::move(sender), root = std::move(root)]() mutable {
      (void)pthread_setname_np(pthread_self(), "brush-presets");
      // A receiver already gone drops the result.
      (void)sender.send(open(std::make_unique<DirBackend>(std::move(root))));
    });
    worker.detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brush presets: %s\n", e.what());
  }
  return std::move(receiver);
}

}  // namespace corvanthel_engine::preset_store
