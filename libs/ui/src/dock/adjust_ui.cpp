// Color Lookup and Selective Color: the lookup file chooser and import, the dialog body and the
// two layer editors.
#include "corvanthel_ui/adjust_ui.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "corvanthel_base/read_file.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_doc/adjust.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_format/atomic.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/dock_context.hpp"
#include "corvanthel_ui/file_panel.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/services.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dialog_fields.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::adjust_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace adj = corvanthel_doc::adjust;
namespace fs = std::filesystem;

using LutList = std::vector<std::pair<std::string, std::string>>;

// Turns clicks on a lookup file list, colour sliders and radio buttons into changes of a dialog
// form or of a layer. A lookup change starts in the dropdown, which returns an object holding
// either "lut" or "file"; the dialog merges it into its form and the layer editor sends it as a
// command. The list of lookup files is cached in the context's temporary data and dropped after an
// import, so the next frame scans the folders again. Selective colour edits gather in a shared
// pending value until a commit sends them.
constexpr std::string_view kLutCommand = "image.adjustments.colorLookup";

// Changes the letters A to Z alone, byte by byte, so UTF-8 sequences pass through intact and the
// result does not depend on the locale.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Cuts at either kind of slash: "luts/film\warm.cube" gives "warm.cube". A path without a
// separator comes back whole, and one that ends in a separator gives an empty string.
std::string last_segment(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  auto bytes = corvanthel_base::read_regular_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

const uik::Id kLutsId = uik::Id::from("color-lookup-luts");

// The folders are scanned once and the result is kept until something removes kLutsId, so a file
// added from outside does not show up by itself. Callers hold a shared pointer, which keeps their
// list alive when lut_dropdown drops the cached one in the middle of a frame.
std::shared_ptr<const LutList> cached_luts(const Services& services, uik::Context& ctx) {
  if (auto held = ctx.data().get_temp<std::shared_ptr<const LutList>>(kLutsId)) return *held;
  std::vector<fs::path> folders;
  if (services.stock_lut_folder) folders.emplace_back(*services.stock_lut_folder);
  if (services.library_folder) folders.emplace_back(*services.library_folder);
  auto list = std::make_shared<const LutList>(lut_list(folders));
  ctx.data().insert_temp(kLutsId, list);
  return list;
}

// Lists each extension in all lower and all upper case for the file choosers. A mixed spelling
// such as "Cube" is missing here, although is_lut_file accepts it.
const std::vector<std::string>& lut_extensions() {
  static const std::vector<std::string> kExtensions = {"cube", "3dl", "look", "icc", "icm",
                                                       "CUBE", "3DL", "LOOK", "ICC", "ICM"};
  return kExtensions;
}

// Sends a change of an adjustment layer; a failure is not reported.
void send_layer_change(const DockContext& c, std::uint64_t layer, json::Object change) {
  change.insert_or_assign("layer", layer);
  UiState& state = c.ui.ui_state;
  // The status line is copied before the command runs, because a failing command may overwrite it;
  // putting the copy back leaves the user's last message in place.
  const std::string status = state.status;
  const bool status_error = state.status_error;
  if (!c.shell.run_command("layer.setAdjustment", json::Value(std::move(change)))) {
    state.status = status;
    state.status_error = status_error;
  }
}

// Two radio buttons over a flag; the new value when the other one was clicked.
std::optional<bool> radio_pair(uik::Ui& ui, bool second, std::string_view first_label,
                               std::string_view second_label) {
  std::optional<bool> picked;
  ui.horizontal([&](uik::Ui& row) {
    int current = second ? 1 : 0;
    const int before = current;
    (void)row.radio_value(current, 0, std::string(i18n::t(first_label)));
    (void)row.radio_value(current, 1, std::string(i18n::t(second_label)));
    if (current != before) picked = current == 1;
  });
  return picked;
}

// The key is the name of the range in the params, the label the text in the dropdown. The order of
// the table matters: the editor remembers the chosen range by its index here.
struct SelectiveRange {
  std::string_view key, label;
};
constexpr SelectiveRange kRanges[] = {
    {"reds", "Reds"},     {"yellows", "Yellows"},   {"greens", "Greens"},
    {"cyans", "Cyans"},   {"blues", "Blues"},       {"magentas", "Magentas"},
    {"whites", "Whites"}, {"neutrals", "Neutrals"}, {"blacks", "Blacks"}};

double number_or_zero(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Float: return v.as_float();
    case json::Kind::Int: return double(v.as_int());
    case json::Kind::UInt: return double(v.as_uint());
    default: return 0.0;
  }
}

}  // namespace

// Judges by the name alone, without opening the file. The last dot counts, so "warm.v2.CUBE"
// passes, while a name that merely starts with its one dot, such as ".cube", does not.
bool is_lut_file(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = lower_ascii(name.substr(dot + 1));
  return ext == "cube" || ext == "3dl" || ext == "look" || ext == "icc" || ext == "icm";
}

// Returns pairs of full path and label, where "Warm_Film.cube" is labelled "Warm Film". A folder
// that cannot be opened is skipped, and one that fails halfway keeps the files found so far.
LutList lut_list(const std::vector<fs::path>& folders) {
  LutList out;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    std::vector<fs::path> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = corvanthel_base::utf8_lossy(it->path().filename().string());
      if (is_lut_file(name)) files.push_back(it->path());
    }
    for (const fs::path& file : files) {
      const std::string name = corvanthel_base::utf8_lossy(file.filename().string());
      std::string label = name.substr(0, name.rfind('.'));
      std::ranges::replace(label, '_', ' ');
      out.emplace_back(corvanthel_base::utf8_lossy(file.string()), std::move(label));
    }
  }
  // Directory order is unspecified, so the labels are sorted without regard to ASCII case. The
  // sort is stable: with equal labels, files from an earlier folder stay ahead of those from a
  // later one.
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) {
    return lower_ascii(a.second) < lower_ascii(b.second);
  });
  return out;
}

// Returns the path to use from now on: the copy in the library, or the picked path itself whenever
// copying is impossible or needless. Failures are not reported to the caller, since the original
// file can still serve as the lookup.
std::string import_lut(const std::optional<fs::path>& library, const std::string& picked) {
  if (!library) return picked;
  const fs::path source(picked);
  std::error_code ec;
  // A file already in the library would otherwise be compared with itself or copied again. The
  // comparison is lexical, so symbolic links are not resolved.
  if (source.parent_path().lexically_normal() == library->lexically_normal()) return picked;
  fs::create_directories(*library, ec);
  if (ec) return picked;
  const auto bytes = read_file(source);
  if (!bytes) return picked;
  std::string stem = corvanthel_base::utf8_lossy(source.stem().string());
  std::string ext = corvanthel_base::utf8_lossy(source.extension().string());
  if (!ext.empty()) ext.erase(0, 1);
  if (stem.empty()) stem = "lut";
  if (ext.empty()) ext = "cube";
  // Tries "warm.cube", then "warm_2.cube", "warm_3.cube" and so on. The loop ends at the first
  // free name or at a file with the same bytes, so importing one file twice gives one copy.
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate = *library / (n == 1 ? fmt::format("{}.{}", stem, ext)
                                                  : fmt::format("{}_{}.{}", stem, n, ext));
    if (!fs::exists(candidate, ec)) {
      // Written beside its name and renamed into place, so that a full disk leaves no partial
      // lookup in the library.
      corvanthel_format::atomic::RealFs real;
      if (!corvanthel_format::atomic::atomic_write_with(real, 0, 0, candidate, *bytes))
        return picked;
      return corvanthel_base::utf8_lossy(candidate.string());
    }
    // A file of that name that holds other bytes (or cannot be read) is left alone.
    if (const auto there = read_file(candidate); there && *there == *bytes)
      return corvanthel_base::utf8_lossy(candidate.string());
  }
}

std::string import_lut(const Services& services, const std::string& picked) {
  return import_lut(
      services.library_folder ? std::optional<fs::path>(*services.library_folder) : std::nullopt,
      picked);
}

// Tells whether a dialog form belongs to the colour lookup command, judging by the command name
// read from the form.
bool owns_lookup(const json::Object& form) {
  return widgets::FormRead(form, widgets::kDialogFields)->command == kLutCommand;
}

// Returns a change at most once per call, as {"lut": "none"} or {"file": path}, and nullopt when
// nothing was chosen. The current argument is a bare file name, not a path, and the id must differ
// between dropdowns that are alive together, since late picks are stored under it.
std::optional<json::Object> lut_dropdown(const Services& services, ShellDoor& shell, uik::Ui& ui,
                                         std::string_view id, std::string_view current) {
  uik::Context ctx = ui.ctx();
  // The file a panel chose after the frame that asked for it.
  using Late = std::shared_ptr<std::optional<std::string>>;
  const uik::Id late_id = uik::Id::from("lut-late-pick").with(id);
  const std::shared_ptr<const LutList> luts = cached_luts(services, ctx);
  // Keys tell the entries apart: "none", "load", "custom" or "file:" followed by the path. A
  // current name found in the list selects the first file of that name; one that is not listed
  // gets an extra "custom" entry, so the dropdown can still show it.
  std::string current_key = "none";
  if (!current.empty()) {
    current_key = "custom";
    for (const auto& [path, label] : *luts)
      if (last_segment(path) == current) {
        current_key = "file:" + path;
        break;
      }
  }
  std::vector<std::pair<std::string, std::string>> items = {{"none", "None"},
                                                            {"load", "Load 3D LUT…"}};
  for (const auto& [path, label] : *luts) items.emplace_back("file:" + path, label);
  if (current_key == "custom") items.emplace_back("custom", std::string(current));
  std::optional<json::Object> answer;
  std::string chosen = current_key;
  ui.horizontal([&](uik::Ui& row) {
    row.label(std::string(i18n::t("3D LUT File")));
    std::vector<widgets::DropdownEntry> entries;
    for (const auto& [key, label] : items) entries.push_back({label, {}, key == current_key});
    if (const auto picked = widgets::dropdown_entries(row, id, entries, 170.0f))
      chosen = items[*picked].first;
  });
  // Choosing the entry that is already current counts as no change. That also covers "custom",
  // which is in the list just when it is current and so needs no branch below.
  if (chosen != current_key) {
    if (chosen == "none") {
      answer = json::Object{{"lut", "none"}};
    } else if (chosen == "load") {
      if (services.pick_file) {
        const std::string title(i18n::t("3D LUT File"));
        // The slot is shared with the panel's callback, which may answer many frames later. Each
        // "load" stores a new slot, so a late answer from an earlier panel lands in one that is no
        // longer read.
        const Late slot = std::make_shared<std::optional<std::string>>();
        ctx.data().insert_temp(late_id, slot);
        const file_panel::Request request{
            file_panel::Mode::Open, title, {file_panel::Filter{title, lut_extensions()}}, {}};
        if (shell.automation_driven()) {
          (void)shell.refuse_panel("image.adjustments.colorLookup");
        } else if (!shell.start_panel(
                       request,
                       FilePanelAnswer([slot](const DialogContext&,
                                              std::vector<std::string> paths) -> CommandResult {
                         *slot = paths.front();
                         return json::Value();
                       }))) {
          // Reached when the shell could not start its own panel. This call answers within the
          // frame, and its result goes through the same slot, so both ways end in the import
          // below.
          if (auto picked = services.pick_file(title, lut_extensions())) *slot = *picked;
        }
      }
    } else if (chosen.starts_with("file:")) {
      answer = json::Object{{"file", chosen.substr(5)}};
    }
  }
  // The chosen file, this frame or a later one, is copied into the library and chosen.
  const Late picked = ctx.data().get_temp<Late>(late_id).value_or(nullptr);
  if (picked && *picked) {
    const std::string path = import_lut(services, **picked);
    // Removing the slot makes the import happen once instead of on each following frame. The
    // cached list goes too, so that the copied file appears in the next one.
    ctx.data().remove<Late>(late_id);
    ctx.data().remove<std::shared_ptr<const LutList>>(kLutsId);
    answer = json::Object{{"file", path}};
  }
  // Without a file chooser the path is typed in. The text is kept between frames under its own id,
  // trimmed on Load ("  a.cube " gives "a.cube") and returned without an import; blank text gives
  // no answer.
  if (!services.pick_file) {
    const uik::Id text_id = uik::Id::from("lut-path").with(id);
    std::string text = ctx.data().get_temp<std::string>(text_id).value_or("");
    ui.horizontal([&](uik::Ui& row) {
      const uik::Response edit = row.add(uik::TextEdit::singleline(text)
                                             .with_desired_width(170.0f)
                                             .with_hint_text(".cube / .3dl / .look")
                                             .with_id(text_id.with("field")));
      if (edit.changed()) ctx.data().insert_temp(text_id, text);
      if (widgets::secondary_button(row, "Load", 60.0f).clicked()) {
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        if (first != std::string::npos)
          answer = json::Object{{"file", text.substr(first, last - first + 1)}};
      }
    });
  }
  return answer;
}

// Keeps the form to one of two states: "file" with a path, or "lut" set to "none". Setting one
// erases the other, so the command is not given both.
void lookup_dialog_body(const Services& services, ShellDoor& shell, uik::Ui& ui,
                        json::Object& form) {
  if (!form.contains("file")) form.insert_or_assign("lut", "none");
  const std::optional<std::string_view> file =
      widgets::read_lent(form, [](const json::Value& given) {
        return corvanthel_engine::params::read_text(given,
                                                    widgets::command_decl(kLutCommand, "file"));
      });
  // The text is lent from the form, so the name is copied out here before the form is changed
  // below.
  const std::string current = file ? last_segment(*file) : "";
  if (auto answer = lut_dropdown(services, shell, ui, "lut-dialog", current)) {
    const json::Value* chosen = answer->find("file");
    if (chosen != nullptr && chosen->is_string()) {
      form.insert_or_assign("file", chosen->as_string());
      (void)form.erase("lut");
    } else {
      (void)form.erase("file");
      form.insert_or_assign("lut", "none");
    }
  }
  form.insert_or_assign("__skip", json::Array{"lut", "file", "data", "fileName"});
}

// Sends at most one change per frame. Each later control replaces the change of an earlier one,
// and the toggles compare with the layer's stored values. An adjustment of another kind draws
// nothing.
void color_lookup_editor(const DockContext& c, uik::Ui& ui, std::uint64_t layer,
                         const adj::Adjustment& adjustment) {
  const auto* lookup = std::get_if<adj::Adjustment::ColorLookup>(&adjustment.kind);
  if (lookup == nullptr) return;
  std::optional<json::Object> change =
      lut_dropdown(c.services, c.shell, ui, fmt::format("clrl-{}", layer), lookup->name);
  ui.add_space(4.0f);
  if (auto tetrahedral = radio_pair(ui, lookup->tetrahedral, "Trilinear", "Tetrahedral"))
    change = json::Object{{"tetrahedral", *tetrahedral}};
  bool dither = lookup->dither;
  if (widgets::toggle(ui, dither, "Dither").changed() && dither != lookup->dither)
    change = json::Object{{"dither", dither}};
  if (change) send_layer_change(c, layer, std::move(*change));
}

// Takes the method and the nine ranges from the adjustment's params and leaves out other keys. A
// key the params lack stays absent, and the editor then reads its inks as 0; another kind of
// adjustment gives an empty object.
json::Object selective_values(const adj::Adjustment& adjustment) {
  if (!std::holds_alternative<adj::Adjustment::SelectiveColor>(adjustment.kind)) return {};
  json::Object out;
  const json::Value all = corvanthel_engine::adjust_params::to_params(adjustment);
  if (const json::Value* method = all.as_object().find("method"))
    out.insert_or_assign("method", *method);
  for (const SelectiveRange& r : kRanges)
    if (const json::Value* v = all.as_object().find(r.key))
      out.insert_or_assign(std::string(r.key), *v);
  return out;
}

void selective_color_editor(const DockContext& c, uik::Ui& ui, std::uint64_t layer,
                            const adj::Adjustment& adjustment) {
  if (!std::holds_alternative<adj::Adjustment::SelectiveColor>(adjustment.kind)) return;
  adjust_editors::AdjustPending& pending = adjust_editors::pending(c.ui);
  // Edits not yet committed take precedence over the layer, or a slider would jump back in the
  // middle of a drag. The pending value is shared between editors, so it must belong to this layer
  // and hold "reds" before it is taken for selective colour values.
  json::Object working = pending.layer == layer && pending.value && pending.value->is_object() &&
                                 pending.value->as_object().contains("reds")
                             ? pending.value->as_object()
                             : selective_values(adjustment);
  uik::Context ctx = ui.ctx();
  const uik::Id range_id = uik::Id::from("selc-range").with(layer);
  std::size_t range = ctx.data().get_temp<std::size_t>(range_id).value_or(0);
  // A stored index beyond the table falls back to the first range before it is used as a
  // subscript.
  if (range >= std::size(kRanges)) range = 0;
  ui.horizontal([&](uik::Ui& row) {
    row.label(std::string(i18n::t("Colors")));
    std::vector<widgets::DropdownEntry> entries;
    for (std::size_t i = 0; i < std::size(kRanges); ++i)
      entries.push_back({kRanges[i].label, {}, i == range});
    if (const auto picked =
            widgets::dropdown_entries(row, fmt::format("selc-colors-{}", layer), entries, 150.0f))
      range = *picked;
  });
  ctx.data().insert_temp(range_id, range);
  ui.add_space(4.0f);
  const std::string key(kRanges[range].key);
  json::Array values;
  if (const json::Value* v = working.find(key); v && v->is_array()) values = v->as_array();
  // The four values stand in the order of kInks. A missing or short array is filled with 0 and a
  // longer one is cut: [10, -5] becomes [10, -5, 0, 0].
  values.resize(4, json::Value(0.0));
  adjust_editors::Edit edit;
  static constexpr std::string_view kInks[] = {"Cyan", "Magenta", "Yellow", "Black"};
  for (std::size_t i = 0; i < 4; ++i) {
    float v = std::clamp(float(number_or_zero(values[i])), -100.0f, 100.0f);
    const float before = v;
    const uik::Response r =
        ui.push_id(kInks[i], [&](uik::Ui& inner) {
            return widgets::slider_row(inner, kInks[i], v, {-100.0f, 100.0f}, "%");
          }).inner;
    const bool changed = r.changed() && v != before;
    // Whole percents are stored, so 12.6 becomes 13. Unchanged inks keep their stored value, even
    // one that the clamp above altered for display.
    if (changed) values[i] = json::Value(std::round(double(v)));
    edit |= adjust_editors::flags_of(changed, r.dragged(), r.drag_stopped());
  }
  if (edit.changed) working.insert_or_assign(key, values);
  ui.add_space(4.0f);
  const json::Value* method = working.find("method");
  const bool absolute = method && method->is_string() && method->as_string() == "absolute";
  if (auto picked = radio_pair(ui, absolute, "Relative", "Absolute")) {
    working.insert_or_assign("method", *picked ? "absolute" : "relative");
    // A click on a radio button is complete in itself, so it commits at once and takes any pending
    // ink values with it.
    edit.commit = true;
  }
  if (edit.changed) pending = adjust_editors::AdjustPending{layer, json::Value(working)};
  // During a drag the values stay in pending and the layer is left alone. On a commit pending is
  // cleared before the command is sent, so the next frame reads the layer again, also when the
  // command failed.
  if (!edit.commit) return;
  pending = adjust_editors::AdjustPending{};
  send_layer_change(c, layer, std::move(working));
}

}  // namespace corvanthel_ui::adjust_ui
