// The adjustment dialog: opening with the kind's defaults, the editor context and the body.
#include "corvanthel_ui/adjust_dialog.hpp"

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::adjust_dialog {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// The closing dot belongs to the prefix, so cutting its length off "image.adjustments.levels"
// leaves the bare kind "levels".
constexpr std::string_view kPrefix = "image.adjustments.";

adjust_editors::Rgb rgb3(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }

}  // namespace

// The prefix test must come first: it guarantees the command is long enough for `substr`, which
// throws when the start lies past the end.
bool has_dialog(std::string_view command) {
  return command.starts_with(kPrefix) && adjust_editors::has_editor(command.substr(kPrefix.size()));
}

// Builds the starting form without opening anything; none when the command has no editor, is not
// registered, or has no default parameters in object form.
std::optional<json::Object> seeded(const DocumentsView& c, std::string_view command) {
  if (!has_dialog(command)) return std::nullopt;
  const corvanthel_engine::CommandSpec* spec = corvanthel_engine::commands::find(command);
  if (spec == nullptr) return std::nullopt;
  const std::string_view kind = command.substr(kPrefix.size());
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  // The defaults depend on the document's colour mode; with no document open, RGB is assumed.
  const corvanthel_color::ColorMode mode =
      state != nullptr ? state->doc->mode : corvanthel_color::ColorMode::Rgb;
  const auto defaults = corvanthel_engine::adjust_params::default_params(kind, mode);
  if (!defaults || !defaults->is_object()) return std::nullopt;
  json::Object map = defaults->as_object();
  // These bookkeeping keys go in over the defaults. "__adjust" is the one `owns` recognises the
  // form by and `body` picks the editor from; "__preview" starts ticked.
  map.insert_or_assign("__command", std::string(command));
  map.insert_or_assign("__label", std::string(spec->label));
  map.insert_or_assign("__adjust", std::string(kind));
  map.insert_or_assign("__filter", true);
  map.insert_or_assign("__preview", true);
  return map;
}

std::optional<std::uint64_t> open(const DocumentsContext& c, std::string_view command) {
  auto map = seeded(c, command);
  if (!map) return std::nullopt;
  return c.ui.ui_state.open_dialog(DialogKind::Command, std::move(*map));
}

bool owns(const json::Object& map) { return map.contains("__adjust"); }

adjust_editors::EditorContext context_for(const CanvasContext& c, std::string_view kind,
                                          const json::Object& params) {
  adjust_editors::EditorContext context;
  // Never the zero identity.
  const uik::Id id = uik::Id::from("adjust-dialog").with(kind);
  // The kind is mixed into the id so that each adjustment has its own; should that come to 0, the
  // id without the kind stands in.
  context.id = id.value() == 0 ? uik::Id::from("adjust-dialog") : id;
  context.foreground = rgb3(c.docs.engine.tool.foreground);
  context.background = rgb3(c.docs.engine.tool.background);
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  // Without a document the context still carries the tool colours, but no histograms.
  if (state == nullptr) return context;
  const corvanthel_color::ColorMode mode = state->doc->mode;
  context.single_channel = mode == corvanthel_color::ColorMode::Bitmap ||
                           mode == corvanthel_color::ColorMode::Grayscale ||
                           mode == corvanthel_color::ColorMode::Duotone;
  const auto layer = state->active_layer();
  // Histograms are gathered only for these three kinds, and only with an active layer.
  if (layer && (kind == "threshold" || kind == "levels" || kind == "curves")) {
    // The parameter keys decide the colour model, not the document's mode: "cyan" or "black" means
    // CMYK, otherwise "a" means Lab, and anything else RGB.
    const std::uint8_t code = params.contains("cyan") || params.contains("black") ? tone::kCmyk
                              : params.contains("a")                              ? tone::kLab
                                                                                  : tone::kRgb;
    context.histograms = tone::histograms(c, true, layer->value, code);
  }
  return context;
}

// Runs every frame on the dialog's own fields. A missing or non-text "__adjust" gives an empty
// kind, which is put to the same editor test as any other.
void body(const CanvasContext& c, uik::Ui& ui, json::Object& map) {
  const json::Value* kind_value = map.find("__adjust");
  const std::string kind =
      kind_value != nullptr && kind_value->is_string() ? kind_value->as_string() : std::string();
  if (!adjust_editors::has_editor(kind)) {
    // A kind without an editor of its own: its generated form, with the form's Preview box.
    filter_dialog::body(ui, map);
    return;
  }
  {
    // The editor works on the form's parameters lent to it: moved out and back, not copied, as
    // this runs every frame. Editors write only what they report as changed.
    struct Lent {
      json::Object& map;
      json::Value params;
      // Stays false if the editor throws; the destructor then still returns the values but erases
      // no keys.
      bool changed = false;
      // Moving the values out leaves their keys in `map` with spent values, so nothing may read a
      // parameter from `map` until the destructor has put them back.
      explicit Lent(json::Object& m) : map(m) {
        std::vector<json::Object::Member> members;
        for (auto& [key, value] : map)
          if (filter_dialog::is_param(key, value)) members.emplace_back(key, std::move(value));
        params = json::Value(json::Object::from_members(std::move(members)));
      }
      // A copy would hold the same `map` and write back to it a second time.
      Lent(const Lent&) = delete;
      Lent& operator=(const Lent&) = delete;
      ~Lent() {
        // After a change every key without "__" goes, even one that was never lent, so a parameter
        // the editor removed does not linger. Without a change, keys that were not lent stay as
        // they are.
        if (changed) {
          // The editor's parameters replace the form's (a "mapDocument" of -1 included).
          std::vector<std::string> stale;
          // Keys are collected first so that the map is not altered while it is being walked.
          for (const auto& [key, value] : map)
            if (!key.starts_with("__")) stale.push_back(key);
          for (const std::string& key : stale) map.erase(key);
        }
        if (params.is_object())
          for (auto& [key, value] : params.as_object()) map.insert_or_assign(key, std::move(value));
      }
    } lent(map);
    // Takes the lent parameters rather than `map`, whose values are moved out at this point; the
    // histogram choice looks at their keys.
    const adjust_editors::EditorContext context = context_for(c, kind, lent.params.as_object());
    lent.changed = adjust_editors::editor(ui, kind, lent.params, context).changed;
  }
  ui.add_space(6.0f);
  // Read after the inner block has closed, when `lent` has already restored the form.
  const json::Value* preview = map.find("__preview");
  // A missing or non-boolean value counts as ticked, and the key is written only once the user
  // toggles the box.
  bool on = preview == nullptr || !preview->is_bool() || preview->as_bool();
  const bool before = on;
  (void)widgets::checkbox(ui, on, "Preview");
  if (on != before) map.insert_or_assign("__preview", on);
}

}  // namespace corvanthel_ui::adjust_dialog
