// The command table: one record per engine command, built once on first use and never changed,
// the lookup by id, and the parameter readers and enabled rules that every command family
// shares.
//
// The table may be read from any thread; its first use builds it while concurrent callers wait.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_engine/param_decl.hpp"
#include "corvanthel_engine/tool_state.hpp"

namespace corvanthel_doc {
struct Document;
struct Layer;
}  // namespace corvanthel_doc
namespace corvanthel_raster {
class Surface;
}

namespace corvanthel_engine {

class Session;
struct RunCtx;
namespace json = corvanthel_base::json;

// The enabled rule: nothing when the command may run now, else a short reason.
using EnabledFn = std::optional<std::string> (*)(const Session&);
// Performs the command with its parameters and what dispatch gives the run.
using RunFn = Result<json::Value> (*)(Session&, const json::Value&, const RunCtx&);

// A command's estimate of the work one request will do, made from the session and the request
// alone, before anything runs or changes (in the units its `WorkBudget` names); parameters the
// run refuses may be estimated as no work.
using WorkEstimateFn = double (*)(const Session&, const json::Value&);

// The most work one request of a command may do, so that no request holds the interface thread
// (and every other client) for more than a few seconds: dispatch estimates the request's work
// and refuses it above `limit` before the run starts, with "too much work for one request: {n}
// {what} (limit {limit})". The limits sit far above what a person's request needs.
struct WorkBudget {
  WorkEstimateFn estimate = nullptr;
  double limit = 0.0;
  std::string_view what;  // the unit of the estimate, plural ("field node updates")
};

// One command record. A plain value that owns nothing: its texts live as long as the program.
// (No equality: records are told apart by `id`.)
struct CommandSpec {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> menu;  // menu path, outermost first; empty: on no menu
  std::string_view params;                 // the parameter grammar, "{}" for none
  EnabledFn enabled = nullptr;
  RunFn run = nullptr;
  std::optional<std::string_view> shortcut;
  bool mutating = false;
  // The declarations of the parameters, in grammar order. A record that has them leaves `params`
  // empty: the table writes it from them when it is built, followed by a space and `params_note`
  // when there is one, so that the grammar and the reader cannot tell different stories.
  std::span<const params::Decl> decls{};
  std::string_view params_note{};
  // The work budget of a command whose parameters hold lists, counts or sizes that its work
  // grows with; none for one whose work the document alone bounds.
  const WorkBudget* work = nullptr;
};

// The grammar column of a record whose declarations write its grammar.
inline constexpr std::string_view kDeclared{};

// Every record in build order; the first call builds the table.
const std::vector<CommandSpec>& command_specs();

// One entry of the adjustment table: the kind key, the label and the parameter grammar.
struct AdjustmentCommand {
  std::string_view key;
  std::string_view label;
  std::string_view params;
};
// One entry per adjustment kind, in the order of the kinds' places.
extern const std::span<const AdjustmentCommand> ADJUSTMENT_COMMANDS;

// A filter command's entry in the Filter menu, as the filter's row declares it: the id, the label,
// the menu place ({"Filter", "Blur"}) and the group its submenu lists it in. A submenu lists its
// filters by group, then by label.
struct FilterMenuEntry {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> menu;
  std::uint8_t group = 0;
};
// The entries of every filter row: the classic filters, then the others, each in the order of
// the command table.
[[nodiscard]] std::span<const FilterMenuEntry> filter_menu_entries();

// The default shortcut of the "image.adjustments." command of kind `key`; the kinds' other
// commands have none.
[[nodiscard]] constexpr std::optional<std::string_view> adjustment_shortcut(std::string_view key) {
  if (key == "levels") return "Cmd+L";
  if (key == "curves") return "Cmd+M";
  if (key == "invert") return "Cmd+I";
  if (key == "hueSaturation") return "Cmd+U";
  if (key == "colorBalance") return "Cmd+B";
  if (key == "blackWhite") return "Cmd+Alt+Shift+B";
  return std::nullopt;
}

namespace commands {

using corvanthel_color::blend::BlendMode;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_raster::Surface;

// A new list of the records that are built, in table order.
std::vector<CommandSpec> build();
// The record whose id equals `id` byte for byte, or null.
const CommandSpec* find(std::string_view id);
// True for the commands that close documents by design ("file.close", "file.closeAll",
// "file.closeOthers"); the session fires "closeDocument" after each of them.
bool closes_documents(std::string_view id);

// The work `spec` estimates for a request with `params`; none when it has no work budget.
[[nodiscard]] std::optional<double> estimated_work(const CommandSpec& spec, const Session& session,
                                                   const json::Value& params);
// The refusal of a request whose estimated work passes its command's budget, as an invalid
// parameter of the command; none when it fits or the command has no budget.
[[nodiscard]] std::optional<EngineError> work_refusal(const CommandSpec& spec,
                                                      const Session& session,
                                                      const json::Value& params);

// The part of its command's budget a request with `params` would use (its estimate over the
// limit), 0 for a command without a budget or an unknown one: what a request that runs others
// (an action's steps) adds up.
[[nodiscard]] double work_share(std::string_view id, const Session& session,
                                const json::Value& params);

// For work estimates: the length of the list that `decl` reads (0 when it holds no list), and the pixels
// of the active document's canvas (0 without one).
[[nodiscard]] double list_length(const json::Value& params, const params::Decl& decl);
[[nodiscard]] double canvas_pixels(const Session& session);

// ---- parameter readers ----

// A colour under `key`: a hex text ("#rrggbb", "#rrggbbaa", any number of leading "#"), or an
// array of at least three numbers (red, green, blue, optional alpha, 0..1, not clamped; a
// non-number element reads 0); anything else gives `fallback`.
Rgba color_param(const json::Value& params, std::string_view key, const Rgba& fallback);
// "#rrggbb" or "#rrggbbaa" (leading "#" characters skipped); none for any other text.
std::optional<Rgba> parse_hex(std::string_view text);
// "layer" as a non-negative integer (not looked up), else the active layer; "no active layer".
[[nodiscard]] Result<LayerId> layer_param(const Session& session, const json::Value& params);
// The layer `given` (read as "layer" is), else the active layer; "no active layer".
[[nodiscard]] Result<LayerId> layer_or_active(const Session& session,
                                              std::optional<std::uint64_t> given);
// A JSON number of any kind as a double; `v` must be a number.
[[nodiscard]] double number_of(const json::Value& v);
// The number under `key` as a double when it is finite; none for anything else.
[[nodiscard]] std::optional<double> finite_param(const json::Value& params, std::string_view key);
// An id below 2^32 given as a non-negative integer; anything else is an invalid-parameters error.
[[nodiscard]] Result<std::uint32_t> u32_id(std::string_view command, std::string_view key,
                                           const json::Value& value);
// A blend mode by label or variant name, ignoring ASCII case, spaces, "-", "_", "(" and ")".
std::optional<BlendMode> blend_from_str(std::string_view text);
// True when "target" is the text "mask".
bool is_mask_target(const json::Value& params);
// True when the layer or any layer inside it carries `id`.
bool contains_layer(const Layer& layer, LayerId id);
// The surface a pixel command writes on `layer`: its mask when the run targets the mask (the
// parameters' "target": "mask", or the Channels panel while the canvas shows the mask), else its
// pixels (refused when locked or not a pixel layer).
[[nodiscard]] Result<Surface*> paint_surface(Document& doc, LayerId layer, const RunCtx& run);

// ---- enabled rules of this module ----

std::optional<std::string> can_undo(const Session& session);
std::optional<std::string> can_redo(const Session& session);
std::optional<std::string> has_pixel_or_channel(const Session& session);
std::optional<std::string> has_paintable(const Session& session);

}  // namespace commands

// Enabled rules that the own records borrow from their families.
namespace brush_cmds {
std::optional<std::string> always(const Session& session);
// "layer" when it is a JSON integer of 0 or more (not looked up), else the active layer of the
// active document; "no active layer" without one.
[[nodiscard]] Result<LayerId> layer_id(const Session& session, const json::Value& params);
}  // namespace brush_cmds
namespace color_cmds {
std::optional<std::string> has_doc(const Session& session);
}
namespace layer_style {
std::optional<std::string> has_layer(const Session& session);
}
namespace vector_cmds {
std::optional<std::string> has_selection(const Session& session);
}
namespace extra_cmds {
std::optional<std::string> has_pixels(const Session& session);
}

}  // namespace corvanthel_engine
