// The open preset store: reading the folder into ready brush presets and actions (off the UI
// thread, once per run), and the record the session keeps afterwards to write changes back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automate/actions_cmds.hpp"
#include "corvanthel_base/channel.hpp"
#include "corvanthel_engine/preset_store/backend.hpp"
#include "corvanthel_engine/preset_store/files.hpp"
#include "corvanthel_paint/brush.hpp"

namespace corvanthel_engine::preset_store {

// What the store last wrote (or read) for one group file.
struct Synced {
  std::vector<corvanthel_paint::brush::BrushPreset> presets;
  std::vector<std::string> tips;  // one per image, in preset order, repeats kept
  std::uint64_t bytes = 0;
};

struct PresetStore {
  std::unique_ptr<PresetBackend> backend;
  std::vector<std::string> messages;
  std::optional<IndexFile> index;
  std::map<std::string, Synced> synced;
  std::map<std::string, std::uint64_t> tips;  // tip name → blob size
  std::optional<std::uint64_t> brush_revision;
  std::uint64_t actions_revision = 0;
  // The files the opening found but refused (for any reason but their absence): they hold
  // presets the user may still want, so a write of that name first keeps them aside.
  std::set<std::string> refused;

  // Writes "actions.json" when `revision` differs from the one last saved; problems go to
  // `messages`, and a failed write is tried again at the next call.
  void sync_actions(const std::vector<actions_cmds::Action>& actions, std::uint64_t revision);
  // Writes the user presets of `presets` (the session's whole list) as group files with their
  // tip blobs, removes group files and blobs nothing refers to any more, then writes the index
  // when it changed; problems go to `messages`, and what failed is written again next time.
  void sync(const std::vector<corvanthel_paint::brush::BrushPreset>& presets);
  // Before `name` is replaced: when the opening refused it, copies it through the back end to its
  // name with ".unreadable" appended (a copy that is never read nor removed); failed with the
  // reason when no copy could be made, and then the file must not be replaced.
  [[nodiscard]] Outcome<void> keep_aside(std::string_view name);

 private:
  // Writes one group's new blobs and then its file, given the room the rest of the store takes.
  [[nodiscard]] Outcome<void> write_group(
      std::string_view file, const std::string& group,
      std::vector<corvanthel_paint::brush::BrushPreset> presets, std::uint64_t taken);
};

// The blob name of `tile`: the first 32 hexadecimal digits of the BLAKE3 digest of its width
// and height (4 bytes each) and its samples (2 bytes each), all little-endian.
[[nodiscard]] std::string tip_name(const corvanthel_paint::brush::GrayTile& tile);

struct Opened {
  PresetStore store;
  std::vector<corvanthel_paint::brush::BrushPreset> presets;
  std::vector<std::string> hidden_builtins;
  std::vector<std::string> order;
  std::vector<std::string> messages;
  std::vector<actions_cmds::Action> actions;
};

// What a refused file's copy appends to its name.
inline constexpr std::string_view kUnreadableSuffix = ".unreadable";
// The most group files one opening reads.
inline constexpr std::size_t kMaxGroupFiles = 4096;

// The names of the built-in brush presets in library order (built once per process).
[[nodiscard]] const std::vector<std::string>& builtin_names();

// Reads the whole store through `backend`; never fails as a whole: every file it cannot use is
// skipped with a message.
[[nodiscard]] Opened open(std::unique_ptr<PresetBackend> backend);

// With a store attached to `session`: writes its brush presets when their revision moved since
// the last write, then its actions when they changed. Run after every command.
void sync_session(Session& session);

// Opens the folder `root` on a thread of its own; the receiver gets exactly one `Opened`, or
// reports a closed channel when the thread could not start.
[[nodiscard]] corvanthel_base::Receiver<Opened> open_dir_async(std::filesystem::path root);

}  // namespace corvanthel_engine::preset_store
