// The dialog host: the list of open dialogs drawn once a frame as movable modal windows, each
// dialog's title and its width range, opening a command's dialog, confirming a dialog by id (OK
// or automation), which removes it and carries out its action, and the presses and pans on the
// canvas that fall outside every dialog. Interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_uikit/id.hpp"
#include "corvanthel_uikit/types.hpp"

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/state.hpp"

namespace corvanthel_uikit {
class Context;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::dialogs {

// The width range of a dialog's content, in points.
struct Widths {
  float min = 380.0f;
  float max = 440.0f;
  friend bool operator==(const Widths&, const Widths&) = default;
};
[[nodiscard]] Widths widths(const Dialog& dialog);

// The title before translation: a command dialog's "__label" without its trailing "…"
// ("Command" without a text label), and each other kind's own title.
[[nodiscard]] std::string title(const Dialog& dialog);
// The title as shown: translated, a command label looked up as stored, else stripped and with
// one "…" (the catalog's form of labels that open dialogs), never ending in "…".
[[nodiscard]] std::string shown_title(const Dialog& dialog);

// The dialog of `command` titled by `label`: its id. A command whose parameters are declared
// opens a form of them ("__form"), each filled with its declared default and the choices of its
// choice parameters in "__choices"; any other opens a plain command dialog.
std::uint64_t open_command_dialog(UiState& ui, std::string_view command, std::string label);
// The key of a plug-in's parameter form that names the plug-in; confirming the form runs the
// command with "id" set to it.
inline constexpr std::string_view kPluginKey = "__plugin";
// The form fields the declared parameters of `command` give ("__form" and "__choices" included);
// none when it declares no parameter a form can edit.
[[nodiscard]] std::optional<corvanthel_base::json::Object> declared_form(std::string_view command);

// ---- drawing ----

// A frame's width rule: a range for the content, or a fixed outer size.
struct Fixed {
  float width = 0.0f;
  float height = 0.0f;
};
using FrameSize = std::variant<Widths, Fixed>;

// Points of the application's title bar that the dialogs never cover.
inline constexpr float kTitleStrip = 32.0f;

// A modal dialog window's frame drawn into `area` (the window's content region): the header
// with the title, which is the drag handle (its movement of this frame goes to `drag`), then the
// body. The frame's rectangle: the content grown by the frame's margins and shadow.
corvanthel_uikit::Rect frame(corvanthel_uikit::Ui& area, corvanthel_uikit::Id id,
                             std::string_view title, const FrameSize& size,
                             corvanthel_uikit::Vec2& drag,
                             const std::function<void(corvanthel_uikit::Ui&)>& body);

// Whether Enter was pressed in this frame (modifiers and focus not looked at); the press is
// consumed.
bool take_enter(corvanthel_uikit::Context& ctx);

// How one frame of a dialog ended.
enum class Outcome : std::uint8_t { None, Ok, Cancel };

// A button of a dialog's button row: its English label, its least width and what it does.
enum class ButtonAction : std::uint8_t { Confirm, Cancel, Apply };
struct RowButton {
  std::string label;
  float min_width = 84.0f;
  ButtonAction action = ButtonAction::Confirm;
  friend bool operator==(const RowButton&, const RowButton&) = default;
};
// The button row of `dialog`, in order (before the platform's ordering by role): none for
// About and colour picker dialogs.
[[nodiscard]] std::vector<RowButton> buttons(const Dialog& dialog);

// Where the dialog windows go: the screen less the title strip.
[[nodiscard]] corvanthel_uikit::Rect placement_area(corvanthel_uikit::Rect screen);
// A window of `size` whose centre is `centre` moved to lie inside `area`: aligned to the edge
// it crosses (left and top first, and to them when it is larger than the area). Its rectangle.
[[nodiscard]] corvanthel_uikit::Rect keep_inside(corvanthel_uikit::Rect area,
                                                 corvanthel_uikit::Vec2 centre,
                                                 corvanthel_uikit::Vec2 size);

// Draws every open dialog for this frame and carries out the outcomes: OK confirms, Cancel (the
// cancel button, Escape on the top dialog while no pop-up is open, a close request from inside,
// a click outside the About dialog) removes the dialog. Once a frame.
void show(const DialogContext& c, corvanthel_uikit::Context& ctx);
// The rectangles of the dialogs the last `show` drew, shadows included; empty before any.
[[nodiscard]] std::vector<corvanthel_uikit::Rect> rects(corvanthel_uikit::Context& ctx);
// The rectangles of the file panels a person opened among them (`file_panel::persons`), frames
// included: what automation's screenshots leave out.
[[nodiscard]] std::vector<corvanthel_uikit::Rect> persons_panel_rects(
    corvanthel_uikit::Context& ctx);
// Where this frame's primary press on `canvas` landed when it landed outside every dialog, or
// with the button held, the pointer when it and the press's origin are: for sampling colours
// around a dialog. None while a pop-up is open or Space is held.
[[nodiscard]] std::optional<corvanthel_uikit::Vec2> free_press(corvanthel_uikit::Context& ctx,
                                                               corvanthel_uikit::Rect canvas);
// The pointer on `canvas` outside every dialog; none while a pop-up is open.
[[nodiscard]] std::optional<corvanthel_uikit::Vec2> free_pointer_over(
    corvanthel_uikit::Context& ctx, corvanthel_uikit::Rect canvas);
// This frame's pointer movement when it pans the canvas (the middle button, or the primary one
// when `drag_pans` or Space is held) from a press outside every dialog.
[[nodiscard]] std::optional<corvanthel_uikit::Vec2> pan_delta(corvanthel_uikit::Context& ctx,
                                                              corvanthel_uikit::Rect canvas,
                                                              bool drag_pans);

// Confirms the dialog `id` as OK does: removes it and runs what it stands for. New Document
// runs "file.new" with its fields and fits the new view; About and Error answer null; a command
// dialog runs its "__command" with the fields whose keys do not begin with "__" ("dialog has no
// command" without one). "no dialog {id}" when no open dialog has that id.
CommandResult confirm(const DialogContext& c, std::uint64_t id);

}  // namespace corvanthel_ui::dialogs
