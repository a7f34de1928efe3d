// The stock preset libraries of the resources folder: gradient, custom-shape and brush libraries
// are imported once per preset store through their import commands (a library whose group the
// store already has is skipped); pattern libraries are decoded on worker threads of their own
// and attached as preset groups when they arrive; the second pattern library waits until the
// Patterns panel is first shown.
//
// `tick`, `patterns_wanted` and `spawn_patterns` run on the interface thread and never wait; a
// worker shares nothing with it but its one-message channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_ui/error.hpp"

#include "corvanthel_base/channel.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui::stock {

// What a library holds. `MorePatterns` is a pattern library loaded only on demand.
enum class Kind : std::uint8_t {
  Brushes = 0,
  Gradients = 1,
  Shapes = 2,
  Patterns = 3,
  MorePatterns = 4
};

struct Library {
  std::string name;  // the display name, also the name of the preset group it becomes
  std::string path;  // the file's full path
  Kind kind = Kind::Brushes;
  friend bool operator==(const Library&, const Library&) = default;
};

// The decoded patterns of a library, or why they could not be read.
using Patterns = corvanthel_base::Expected<std::vector<corvanthel_doc::Pattern>, UiError>;
// The one message of a pattern worker: the library's name and its patterns.
using PatternMessage = std::pair<std::string, Patterns>;

// What the stock libraries ask of the opened preset store.
class PresetStore {
 public:
  virtual ~PresetStore() = default;
  // Whether the presets of `kind` (brushes, gradients or shapes) have a group named `name`.
  [[nodiscard]] virtual bool has_group(Kind kind, std::string_view name) const = 0;
  // The patterns join the presets (one with the same name as an existing one replacing it) and
  // the group named `name` becomes a new one listing them.
  virtual void attach_group(const std::string& name,
                            std::vector<corvanthel_doc::Pattern> patterns) = 0;
};

struct State {
  // The libraries of kinds 0 to 3 not handled yet; taken whole by the first `tick` with a store.
  std::vector<Library> pending;
  // The `MorePatterns` libraries, waiting for `patterns_wanted`.
  std::vector<Library> deferred;
  // The receiving ends of the running pattern workers.
  std::vector<corvanthel_base::Receiver<PatternMessage>> incoming;

  State() = default;
  // `MorePatterns` libraries are deferred, the others pending, both in the given order.
  explicit State(std::vector<Library> libraries);
};

// The import command of a gradient, shape or brush library.
[[nodiscard]] std::string_view import_command(Kind kind);
// Reads and decodes a PAT file: its patterns, or an error naming the path.
[[nodiscard]] Patterns read_pattern_file(const std::string& path);

// The per-frame step: with an opened store, imports or starts the pending libraries once; then
// attaches the pattern libraries that arrived. Never fails and never waits.
void tick(const DockContext& c);
// Starts the deferred pattern libraries; only the first call after start-up does anything.
void patterns_wanted(AppInterface& ui);
// Decodes `library` on a detached worker that sends one message.
void spawn_patterns(AppInterface& ui, Library library);

// The stock preset libraries still to import or decode: the module's row of the interface's rows.
[[nodiscard]] State& state(AppInterface& ui);
[[nodiscard]] const State& state(const AppInterface& ui);

}  // namespace corvanthel_ui::stock
