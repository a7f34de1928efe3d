/*
 * Loads stock preset libraries in the background of the interface, each tried once. Libraries wait
 * in State as pending or deferred; tick takes the pending ones when a preset store is open, and
 * patterns_wanted releases the deferred ones on demand. Pattern files are decoded on detached
 * threads that report through channels, while the other kinds are imported by running a command.
 * Because tick also polls those channels and attaches the results, it has to be called repeatedly.
 */
#include "corvanthel_ui/stock.hpp"

#include <thread>

#include "corvanthel_base/read_file.hpp"
#include "corvanthel_io/pattern_map.hpp"
#include "corvanthel_ui/dock_context.hpp"

namespace corvanthel_ui::stock {

namespace json = corvanthel_base::json;

// MorePatterns libraries are held back until patterns_wanted is called; the rest go to the first
// tick that finds a store.
State::State(std::vector<Library> libraries) {
  for (Library& library : libraries)
    (library.kind == Kind::MorePatterns ? deferred : pending).push_back(std::move(library));
}

// Pattern kinds give an empty name because they have no import command here; tick sends them to
// spawn_patterns before it would ask.
std::string_view import_command(Kind kind) {
  switch (kind) {
    case Kind::Brushes:
      return "brush.presets.importAbr";
    case Kind::Gradients:
      return "gradient.presets.importGrd";
    case Kind::Shapes:
      return "shape.presets.importCsh";
    case Kind::Patterns:
    case Kind::MorePatterns:
      break;
  }
  return {};
}

// Runs on a worker thread, so it works from the path alone and returns read and decode failures as
// values, both prefixed with the path.
Patterns read_pattern_file(const std::string& path) {
  const auto bytes = corvanthel_base::read_regular_file(path);
  if (!bytes) return std::unexpected(UiError{UiErrorCode::File, path + ": " + bytes.error()});
  auto patterns = corvanthel_io::pattern_map::read_pat(*bytes);
  if (!patterns)
    return std::unexpected(UiError{UiErrorCode::File, path + ": " + patterns.error().message});
  return std::move(*patterns);
}

void spawn_patterns(AppInterface& ui, Library library) {
  auto [tx, rx] = corvanthel_base::channel<PatternMessage>();
  // The receiver is stored before the thread starts. If the start throws, the sender dies with the
  // closure and tick removes the ended channel.
  stock::state(ui).incoming.push_back(std::move(rx));
  try {
    // The thread is detached, so it owns its sender and library by move and holds no reference to
    // `ui`.
    std::thread([tx = std::move(tx), library = std::move(library)]() mutable {
      Patterns patterns = read_pattern_file(library.path);
      // A receiver that is gone discards the result.
      (void)tx.send(PatternMessage{std::move(library.name), std::move(patterns)});
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the library's patterns never arrive, and its channel reads as ended.
  }
}

void patterns_wanted(AppInterface& ui) {
  // Emptying the list first makes a second call do nothing.
  std::vector<Library> wanted = std::exchange(stock::state(ui).deferred, {});
  for (Library& library : wanted) spawn_patterns(ui, std::move(library));
}

void tick(const DockContext& c) {
  AppInterface& ui = c.ui;
  State& state = stock::state(ui);
  // 1-2. The pending libraries, once a store is open.
  if (ui.presets && !state.pending.empty()) {
    // The list is taken out before any command runs, so a library is tried once even if its import
    // fails.
    std::vector<Library> pending = std::exchange(state.pending, {});
    for (Library& library : pending) {
      if (library.kind == Kind::Patterns || library.kind == Kind::MorePatterns) {
        spawn_patterns(ui, std::move(library));
        continue;
      }
      // A group already in the store is not imported again, which avoids duplicates.
      if (ui.presets->has_group(library.kind, library.name)) continue;
      // A failed import leaves the library unimported and shows nothing.
      const std::string status = ui.ui_state.status;
      // Both status values are copied beforehand because the command may overwrite them; on
      // failure the earlier message is put back.
      const bool status_error = ui.ui_state.status_error;
      if (!c.shell.run_command(import_command(library.kind),
                               json::Object{{"path", library.path}, {"group", library.name}})) {
        ui.ui_state.status = status;
        ui.ui_state.status_error = status_error;
      }
    }
  }
  // 3. Poll every worker once.
  std::vector<PatternMessage> arrived;
  // A receiver is erased after delivering its one message or when its sender is gone; one that is
  // merely still waiting stays for the next tick.
  std::erase_if(state.incoming, [&](corvanthel_base::Receiver<PatternMessage>& rx) {
    auto got = rx.try_recv();
    if (got) {
      arrived.push_back(std::move(*got));
      return true;
    }
    return got.error() == corvanthel_base::RecvError::Disconnected;
  });
  // 4. Attach what arrived; a library that failed to decode is dropped.
  for (auto& [name, patterns] : arrived)
    if (patterns && ui.presets) ui.presets->attach_group(name, std::move(*patterns));
}

State& state(AppInterface& ui) { return ui.rows.row<State>("stock"); }
const State& state(const AppInterface& ui) { return ui.rows.row<State>("stock"); }

}  // namespace corvanthel_ui::stock
