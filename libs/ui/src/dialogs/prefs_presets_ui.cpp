// The Preset Manager and the Export/Import Presets dialogs: the preset list of one kind with
// rename, delete and loading brush files, each acting at once through its engine command; and
// the choice of export or import with the kinds that take part, which the dialog's OK runs.
#include <algorithm>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dialogs/prefs_form.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

namespace {

constexpr std::string_view kManagerCommand = "edit.presets.presetManager";

}  // namespace

std::vector<std::string> preset_names(const DocumentsContext& c, std::string_view kind) {
  std::vector<std::string> out;
  auto listed = c.docs.engine.execute(kManagerCommand, json::Object{{"kind", kind}});
  if (!listed) return out;
  const json::Value* names = listed->find(kind);
  if (names == nullptr || !names->is_array()) return out;
  for (const json::Value& n : names->as_array())
    if (n.is_string()) out.push_back(n.as_string());
  return out;
}

void presets_body(const DialogContext& c, uik::Ui& ui, json::Object& form) {
  const prefs_form::Presets read = widgets::read_form(form, prefs_form::kPresetsFields);
  std::string kind = read.kind.value_or("brushes");
  std::uint64_t selected = read.selected.value_or(0);
  std::string new_name = read.new_name.value_or("");
  ui.horizontal([&](uik::Ui& row) {
    row.label(std::string(i18n::t("Preset Type")));
    static const std::array<std::pair<std::string, std::string_view>, 3> kKinds = {{
        {"brushes", "Brushes"},
        {"customShapes", "Custom Shapes"},
        {"patterns", "Patterns"},
    }};
    (void)widgets::dropdown(row, "preset-kind", kind, kKinds, 180.0f);
  });
  const std::vector<std::string> names = preset_names(c, kind);
  uik::ScrollArea(uik::Id::from("preset-list"))
      .with_max_height(260.0f)
      .show(ui, [&](uik::Ui& list) {
        if (names.empty()) {
          list.label(std::string(i18n::t("No presets of this type.")));
          return;
        }
        const Tokens t = paint_util::tokens_of(list);
        const uik::FontId font = list.text_style_font(uik::TextStyle::Body);
        list.spacing_mut().item_spacing.y = 0.0f;
        for (std::size_t i = 0; i < names.size(); ++i) {
          const bool current = selected == i;
          const auto [rect, response] = list.allocate_exact_size(
              {std::max(list.available_width(), 1.0f), 22.0f}, uik::Sense::click_());
          if (response.clicked()) {
            selected = i;
            new_name = names[i];
          }
          if (selected == i)
            list.painter().rect_filled(rect, paint_util::small_radius(t), t.accent_soft);
          else if (response.hovered())
            list.painter().rect_filled(rect, paint_util::small_radius(t), t.control_hover);
          const uik::Color32 color = current || selected == i ? t.text_strong : t.text;
          auto galley = list.ctx().layout(names[i], font, color, 1e30f);
          const uik::Vec2 at{rect.min.x + 8.0f, rect.center().y - galley->size().y * 0.5f};
          list.painter().galley(at, std::move(galley), color);
        }
      });
  const bool valid = selected < names.size();
  ui.horizontal([&](uik::Ui& row) {
    (void)row.add(uik::TextEdit::singleline(new_name).with_desired_width(200.0f).with_id(
        uik::Id::from("preset-new-name")));
    const bool named = !corvanthel_base::trim_unicode_whitespace(new_name).empty();
    row.add_enabled_ui(valid && named, [&](uik::Ui& cell) {
      if (widgets::secondary_button(cell, "Rename", 0.0f).clicked())
        (void)c.shell.run_command(
            kManagerCommand,
            json::Object{
                {"action", "rename"}, {"kind", kind}, {"index", selected}, {"newName", new_name}});
    });
    row.add_enabled_ui(valid, [&](uik::Ui& cell) {
      if (widgets::secondary_button(cell, "Delete", 0.0f).clicked())
        (void)c.shell.run_command(
            kManagerCommand,
            json::Object{{"action", "delete"}, {"kind", kind}, {"index", selected}});
    });
    if (kind == "brushes") {
      const uik::Response load = widgets::secondary_button(row, "Load\u2026", 0.0f);
      if (load.clicked()) (void)c.shell.open_dialog_file();
      (void)load.on_hover_text(std::string(i18n::t("Import Duruzuvaz brushes (.abr)")));
    }
  });
  form.insert_or_assign("kind", std::move(kind));
  form.insert_or_assign("selected", selected);
  form.insert_or_assign("newName", std::move(new_name));
}

void presets_io_body(uik::Ui& ui, json::Object& form) {
  const prefs_form::PresetsIo read = widgets::read_form(form, prefs_form::kPresetsIoFields);
  std::string action = read.action.value_or("export");
  bool brushes = read.brushes;
  bool shapes = read.shapes;
  ui.horizontal([&](uik::Ui& row) {
    row.label(std::string(i18n::t("Action")));
    static const std::array<std::pair<std::string, std::string_view>, 2> kActions = {{
        {"export", "Export Presets"},
        {"import", "Import Presets"},
    }};
    (void)widgets::dropdown(row, "presets-io", action, kActions, 180.0f);
  });
  (void)widgets::checkbox(ui, brushes, "Brushes");
  (void)widgets::checkbox(ui, shapes, "Custom Shapes");
  form.insert_or_assign("brushes", brushes);
  form.insert_or_assign("customShapes", shapes);
  form.insert_or_assign("action", std::move(action));
}

}  // namespace corvanthel_ui::prefs_ui
