// The unsaved-changes prompt: closing, reverting or quitting while documents have unsaved
// changes is held back, and a modal prompt asks about each of those documents in turn (save,
// discard or cancel; revert or cancel); when all are answered the command runs again unguarded,
// and quitting lets the window close. The window's own close request takes the same road.
// Interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_ui/widgets.hpp"

namespace corvanthel_uikit {
class Context;
}

namespace corvanthel_ui::discard_ui {

enum class Kind : std::uint8_t { Close, Quit, Revert };
enum class Answer : std::uint8_t { Save, Discard, Cancel };
enum class Role : std::uint8_t { Default, Secondary, Cancel };

struct Button {
  std::string_view label;  // English
  float width = 84.0f;
  char key = 0;  // the letter that answers with it, pressed without modifiers; 0: none
  Role role = Role::Default;
  Answer answer = Answer::Cancel;
  friend bool operator==(const Button&, const Button&) = default;
};

// The prompt's kind for a held command: "file.revert" reverts, "file.exit" quits, the rest close.
[[nodiscard]] Kind kind_of(std::string_view command);
// The title and the message about the document `name`, translated.
[[nodiscard]] std::string title(Kind kind);
[[nodiscard]] std::string message(Kind kind, std::string_view name);
// The buttons of a kind on a platform, in order.
[[nodiscard]] std::vector<Button> buttons(Kind kind, widgets::Os os);
// A button's text: the translated label with its key worked in ("(Y)es", "Cancel").
[[nodiscard]] std::string button_text(const Button& button);

// Before `id` runs with `params`: true when it was held back (the caller does nothing more
// with it). Only "file.close", "file.closeAll", "file.closeOthers", "file.revert" and
// "file.exit" are held, and only while a document they affect has unsaved changes.
bool intercept(const DocumentsContext& c, std::string_view id,
               const corvanthel_base::json::Value& params);
// Once a frame: a close request of the window asks first, as quitting does.
void guard_window_close(const DocumentsContext& c, corvanthel_uikit::Context& ctx);
// Once a frame while a prompt is open: draws it and carries out its answer.
void show(const DialogContext& c, corvanthel_uikit::Context& ctx);
// Moves past the first queued document; after the last, runs the held command (or lets the
// window close when quitting); the held command runs past the guards through the shell's door.
void advance(const DialogContext& c, corvanthel_uikit::Context& ctx);

}  // namespace corvanthel_ui::discard_ui
