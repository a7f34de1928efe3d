/*
 * Draws the rows for a smart object's filters in a layer list, and leads a filter from such a row
 * into its editing dialog and back into the document. Eye clicks in filter_rows only append to the
 * caller's command list, while a double click goes straight to open_editor. That function opens
 * the filter's own command dialog, fills it with the stored parameters and leaves a marker in the
 * form. When the dialog is confirmed, confirm_command finds the marker and turns the confirmation
 * into a parameter change on the existing filter. Layers that are not smart objects give no rows,
 * no editor and no badge.
 */
#include "corvanthel_ui/smart_ui.hpp"

#include <algorithm>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::smart_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using Smart = corvanthel_doc::LayerContent::Smart;

namespace {

// Null when the layer holds another kind of content, so callers test it first. The pointer refers
// into `layer` and is good only as long as that content stays in place.
const Smart* smart_of(const corvanthel_doc::Layer& layer) {
  return std::get_if<Smart>(&layer.content.kind);
}

// `text` without trailing "..." and "…" (each as often as it ends the text).
std::string without_dots(std::string_view text, bool three_dots = true) {
  // Removing one kind of tail can uncover the other, hence the repeat: "Blur...…" loses "…" in the
  // first pass and "..." in the second.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view tail : {std::string_view("..."), std::string_view("\u2026")}) {
      if ((three_dots || tail != "...") && text.ends_with(tail)) {
        text.remove_suffix(tail.size());
        again = true;
      }
    }
  }
  return std::string(text);
}

// Each channel times 0.35, rounded, at most 255.
uik::Color32 smart_hover(uik::Color32 c) { return paint_util::scaled(c, 0.35f); }

}  // namespace

// Must agree with the rows filter_rows draws: three filters give 4, counting the header, and an
// empty filter list gives 0 because no header is drawn then.
std::size_t filter_row_count(const corvanthel_doc::Layer& layer) {
  const Smart* smart = smart_of(layer);
  return smart == nullptr || smart->smart_filters.empty() ? 0 : smart->smart_filters.size() + 1;
}

namespace {

namespace pd = corvanthel_engine::params;

// The parameters of a filter kept from a PSD file that the program does not run: its name.
constexpr pd::Decl kKeptDecls[] = {pd::text("name")};
struct KeptFilter {
  std::optional<std::string> name;
};
constexpr pd::Field<KeptFilter> kKeptFields[] = {pd::field<&KeptFilter::name>(kKeptDecls[0])};

}  // namespace

// Picks the label in three steps: a kept filter shows its stored name with a note, a known command
// shows its label, and any other command shows its own id shortened.
std::string filter_label(const corvanthel_doc::SmartFilter& filter) {
  if (filter.command == "psd.unsupportedFilter") {
    const std::string shown =
        widgets::read_request(filter.params, kKeptFields).name.value_or("Duruzuvaz filter");
    return without_dots(shown) + " (kept, not editable)";
  }
  // Passing false strips only the "…" character; three plain dots at the end of a label stay.
  if (const auto* spec = corvanthel_engine::commands::find(filter.command)) {
    return without_dots(spec->label, false);
  }
  // Keeps what follows the last dot, so "a.b.blur" reads "blur"; an id without a dot is shown
  // whole.
  const std::size_t dot = filter.command.rfind('.');
  return dot == std::string::npos ? filter.command : filter.command.substr(dot + 1);
}

void filter_rows(const DockContext& c, uik::Ui& ui, const corvanthel_doc::Layer& layer,
                 std::size_t depth, Commands& commands) {
  const Smart* smart = smart_of(layer);
  if (smart == nullptr || smart->smart_filters.empty()) return;
  const Tokens t = paint_util::tokens_of(ui);
  const std::size_t n = smart->smart_filters.size();
  const std::uint64_t id = layer.id.value;
  // Row 0 is the header; row k > 0 shows filter n - k.
  for (std::size_t k = 0; k <= n; ++k) {
    const bool header = k == 0;
    // The last filter in the list comes first under the header: with n = 3 the rows show indices
    // 2, 1, 0. The header's 0 is a placeholder, and each use of `index` below is guarded by
    // `header`.
    const std::size_t index = header ? 0 : n - k;
    const auto [row, r] = ui.allocate_exact_size({ui.available_width(), kFilterRowHeight},
                                                 uik::Sense::click_());
    if (r.hovered()) ui.painter().rect_filled(row, {}, smart_hover(t.control_hover));
    if (t.bevel) ui.painter().vline(row.min.x + 30.0f, row.min.y, row.max.y, {1.0f, t.hairline});
    // The eye follows the row's own switch alone. A visible filter keeps its eye while the
    // header's switch is off; only its text colour changes, through `enabled` below.
    const bool own = header ? smart->filters_enabled : smart->smart_filters[index].visible;
    const uik::Rect eye = uik::Rect::from_min_size({row.min.x + 6.0f, row.center().y - 9.0f},
                                                   {18.0f, 18.0f});
    if (own)
      icons::image(ui, "eye", t.text_strong,
                   uik::Rect::from_center_size(eye.center(), {12.0f, 12.0f}));
    const auto at = r.interact_pointer_pos();
    // The whole row is one click target, so the eye is recognised by the pointer position. The
    // area reacts even when no eye is drawn, which is how a hidden filter can be clicked again.
    const bool on_eye = r.clicked() && at && eye.contains(*at);
    if (on_eye) {
      // Neither command carries a target state, only the layer and, for a filter, its index. They
      // are queued rather than run, so `smart` is not changed by them during the loop.
      if (header)
        commands.emplace_back("layer.smartFilter.disableSmartFilters",
                              json::Object{{"layer", id}});
      else
        commands.emplace_back("layer.smartFilter.setVisible",
                              json::Object{{"layer", id}, {"index", std::uint64_t(index)}});
    }
    // Each nesting level indents by 14: at depth 2 the header text starts 92 from the left edge
    // and the filter names, 16 further in, at 108.
    float x = row.min.x + float(depth) * 14.0f + 64.0f;
    if (header) {
      // The swatch is gray only for a mask that exists and is enabled; with no mask, or a disabled
      // one, it is white.
      const bool mask_on = smart->filter_mask && smart->filter_mask->enabled;
      const uik::Rect swatch =
          uik::Rect::from_center_size({x - 12.0f, row.center().y}, {14.0f, 10.0f});
      ui.painter().rect(swatch, uik::Rounding::same(1.0f),
                        mask_on ? uik::Color32::from_gray(200) : uik::Color32::white(),
                        {1.0f, t.border});
    } else {
      x += 16.0f;
    }
    const bool enabled =
        header ? smart->filters_enabled
               : smart->filters_enabled && smart->smart_filters[index].visible;
    const uik::Color32 color = enabled ? t.text_strong : t.text;
    ui.painter().text({x, row.center().y}, uik::Align2::left_center(),
                      header ? std::string("Smart Filters")
                             : filter_label(smart->smart_filters[index]),
                      {11.5f, uik::FontFamily::proportional()}, color);
    // A double click on the eye must not open the editor as well, so it is left out here.
    if (!header && r.double_clicked() && !on_eye) open_editor(c, layer.id, layer, index);
  }
}

// `smart_object` must outlive the call, since its filter is still read after the dialog has been
// opened. A layer without smart content, an index past the end or a dialog that does not open ends
// the call without touching a form.
void open_editor(const DockContext& c, corvanthel_doc::LayerId layer,
                 const corvanthel_doc::Layer& smart_object, std::size_t index) {
  const Smart* smart = smart_of(smart_object);
  if (smart == nullptr || index >= smart->smart_filters.size()) return;
  const corvanthel_doc::SmartFilter& filter = smart->smart_filters[index];
  const auto opened = c.open_command_dialog(filter.command);
  if (!opened) return;
  auto& dialogs = c.ui.ui_state.dialogs;
  // The opener returns only an id, so the dialog is looked up in the list to reach its fields.
  const auto it = std::ranges::find(dialogs, *opened, &Dialog::id);
  if (it == dialogs.end()) return;
  json::Object& form = it->fields;
  form.erase("__preview");
  // This marker ties the form to one filter by layer and position; confirm_command copies both
  // values into the command it builds.
  form.insert_or_assign("__smartFilter",
                        json::Object{{"layer", layer.value}, {"index", std::uint64_t(index)}});
  // Only fields the form already has are overwritten. A stored parameter with no matching field is
  // skipped, and a field with no stored parameter keeps the value the dialog opened with.
  if (filter.params.is_object())
    for (const auto& [key, value] : filter.params.as_object())
      if (json::Value* slot = form.find(key)) *slot = value;
}

// With a marker in the form, `id` is dropped and the parameters are wrapped for the existing
// filter, so confirming does not issue the filter's command a second time. Without one, id and
// parameters pass through unchanged.
std::pair<std::string, json::Value> confirm_command(const json::Object& form, std::string_view id,
                                                    json::Value params) {
  const widgets::FormRead read(form, widgets::kDialogFields);
  const json::Value* marker = read->smart_filter;
  if (marker == nullptr) return {std::string(id), std::move(params)};
  // A marker that is not an object, or lacks the key, yields a default value instead of a null
  // dereference; the command is still built.
  const auto entry = [&](std::string_view key) {
    const json::Value* v = marker->is_object() ? marker->find(key) : nullptr;
    return v != nullptr ? *v : json::Value();
  };
  return {"layer.smartFilter.setParams",
          json::Object{{"layer", entry("layer")},
                       {"index", entry("index")},
                       {"params", std::move(params)}}};
}

void thumb_badge(uik::Ui& ui, const corvanthel_doc::Layer& layer, uik::Rect thumbnail) {
  if (smart_of(layer) == nullptr) return;
  const Tokens t = paint_util::tokens_of(ui);
  // The badge starts 9 before the thumbnail's bottom-right corner and is 11 wide, so it sticks out
  // by 2: a corner at (40, 40) gives a badge from 31 to 42 on both axes.
  const uik::Rect badge =
      uik::Rect::from_min_size(thumbnail.max - uik::Vec2{9.0f, 9.0f}, {11.0f, 11.0f});
  ui.painter().rect(badge, uik::Rounding::same(2.0f), t.surface_bg, {1.0f, t.border});
  icons::image(ui, "app-window", t.text_strong,
               uik::Rect::from_center_size(badge.center(), {9.0f, 9.0f}));
}

}  // namespace corvanthel_ui::smart_ui
