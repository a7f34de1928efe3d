// Opening the preset store: the listing, the index, the group files in index order, their tip
// blobs decoded in parallel, and the actions file.
#include "preset_store/store.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <tbb/task_arena.h>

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

// read(i) for i = 0 to n - 1 in that order, one read at a time, and work(i, what read(i) gave)
// on the pool as soon as that read is done: the back end is read in order by one thread at a
// time while the work on earlier files goes on beside the reading. Each worker holds at most one
// file read and not yet worked on.
template <typename Read, typename Work>
void read_in_order(std::size_t n, const Read& read, const Work& work) {
  std::mutex reading;
  std::size_t next = 0;
  const auto workers =
      std::min(n, static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())));
  corvanthel_base::pool_for(std::size_t{0}, workers, [&](std::size_t) {
    for (;;) {
      std::size_t i = 0;
      std::optional<decltype(read(i))> got;
      {
        const std::lock_guard lock(reading);
        if (next == n) return;
        i = next++;
        got.emplace(read(i));
      }
      work(i, std::move(*got));
    }
  });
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

  // 6. The group files that read and pass the format, version and count checks. Each file is
  // parsed as soon as it is read, and its bytes let go.
  std::vector<Outcome<GroupFile>> parsed(groups.size(), std::unexpected(std::string()));
  std::vector<char> present(groups.size(), 0);
  read_in_order(
      groups.size(), [&](std::size_t i) { return backend->read(groups[i].name, kGroupLimit); },
      [&](std::size_t i, Outcome<std::vector<std::uint8_t>> read) {
        present[i] = read || !is_absence(read.error());
        parsed[i] = read ? read_group(text_of(*read)) : std::unexpected(std::move(read.error()));
      });
  std::vector<Accepted> accepted;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const ListEntry& e = groups[i];
    if (!parsed[i]) {
      messages.push_back(fmt::format("brush presets: {} skipped: {}", e.name, parsed[i].error()));
      group_failed = true;
      // A file that is there but unusable holds someone's presets: the sync keeps it aside.
      if (present[i]) out.store.refused.insert(e.name);
      continue;
    }
    accepted.push_back({e.name, e.size, std::move(*parsed[i])});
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
  // 9. Decoding, each blob as soon as it is read; the messages in first-use order. Only the
  // blobs being decoded are held beside the tiles.
  std::vector<corvanthel_base::Expected<brush::GrayTile, corvanthel_paint::PaintError>> decoded(
      needed.size());
  read_in_order(
      needed.size(),
      [&](std::size_t i) -> brush::StoredTip {
        if (!listed_tips.contains(needed[i])) return std::string("file missing");
        auto read =
            backend->read(fmt::format("{}{}{}", kTipPrefix, needed[i], kTipSuffix), kTipLimit);
        if (!read) return std::move(read.error());
        return std::move(*read);
      },
      [&](std::size_t i, brush::StoredTip blob) {
        decoded[i] = std::move(brush::decode_tips(std::span(&blob, 1)).front());
      });
  std::map<std::string, brush::GrayTile> tiles;
  for (std::size_t i = 0; i < needed.size(); ++i) {
    if (decoded[i]) {
      tiles.emplace(needed[i], std::move(*decoded[i]));
    } else {
      messages.push_back(
          fmt::format("brush presets: tip {} skipped: {}", needed[i], decoded[i].error().message));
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
  std::size_t kept = 0;
  for (const Restored& r : restored) kept += r.listed.size();
  out.presets.reserve(kept);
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
