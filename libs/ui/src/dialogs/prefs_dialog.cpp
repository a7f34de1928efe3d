// The Preferences dialog: the section list and the rows of one section, generated from the JSON
// form of the preferences record and the preference model's ranges, choices and colour paths;
// the graphics rows of the Performance section; change tracking against the stored record.
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/prefs_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dialogs/prefs_form.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::prefs_ui {

namespace json = corvanthel_base::json;
namespace prefs = corvanthel_engine::prefs;
namespace uik = corvanthel_uikit;


// Fields the program keeps but does not act on yet, and the customisation versions.
const std::array<std::string_view, 60> HIDDEN_FIELDS = {
    "general.colorPicker",
    "general.beepWhenDone",
    "general.exportClipboard",
    "general.resizeImageDuringPlace",
    "general.alwaysCreateSmartObjectsWhenPlacing",
    "general.animatedZoom",
    "general.zoomResizesWindows",
    "interface.showChannelsInColor",
    "interface.dynamicColorSliders",
    "workspace.autoCollapseIconPanels",
    "workspace.autoShowHiddenPanels",
    "workspace.openDocumentsAsTabs",
    "workspace.enableFloatingDocumentWindowDocking",
    "workspace.largeTabs",
    "workspace.enableNarrowOptionsBar",
    "tools.zoomClickedPointToCenter",
    "tools.enableFlickPanning",
    "tools.varyRoundBrushHardnessOnHud",
    "tools.showTransformationValues",
    "tools.doubleClickLayerMaskLaunchesSelectAndMask",
    "fileHandling.imagePreviews",
    "fileHandling.lowercaseExtension",
    "fileHandling.saveInBackground",
    "fileHandling.ignoreExifProfileTag",
    "fileHandling.maximizePsdCompatibility",
    "performance.cacheLevels",
    "performance.effectCacheMb",
    "performance.legacyCompositing",
    "scratchDisks.disks",
    "cursors.brushPreviewColor",
    "unitsAndRulers.typeUnits",
    "unitsAndRulers.columnWidth",
    "unitsAndRulers.gutter",
    "unitsAndRulers.printResolution",
    "unitsAndRulers.screenResolution",
    "plugIns.showExtensionPanels",
    "plugIns.allowScriptsToConnect",
    "plugIns.generatorEnabled",
    "type.smartQuotes",
    "type.missingGlyphProtection",
    "type.showFontNamesInEnglish",
    "type.useEscToCommit",
    "type.textEngine",
    "type.fontPreview",
    "type.fillNewTypeLayersWithPlaceholder",
    "type.recentFonts",
    "enhancedControls.scrubbySliderAcceleration",
    "enhancedControls.touchGestures",
    "enhancedControls.zoomWithTrackpadPinch",
    "enhancedControls.rotateViewWithTrackpad",
    "rawDefaults.colorSpace",
    "rawDefaults.bitDepth",
    "rawDefaults.resolution",
    "rawDefaults.sharpenFor",
    "rawDefaults.openAsSmartObject",
    "rawDefaults.applyAutoTone",
    "integrations.allowAgentControl",
    "integrations.controlPort",
    "menus.defaultsVersion",
    "toolbar.defaultsVersion",
};

namespace {

// The least width of the list; section_list widens it for long titles.
constexpr float kSectionListWidth = 170.0f;
constexpr float kSectionStrip = 22.0f;
constexpr float kSeparatorHeight = 420.0f;
constexpr float kFieldAreaWidth = 540.0f;
// The rows scroll within this height, while the section heading above them stays in place.
constexpr float kFieldScrollHeight = 390.0f;
constexpr float kPrefChoiceWidth = 220.0f;
constexpr float kPrefTextWidth = 260.0f;
// The bound, negative and positive, that section_rows gives a number for which the preference
// model has no range.
constexpr double kNoRange = 1000000000.0;
constexpr std::string_view kUnavailable = "These settings aren't available in Ondrel yet.";

// The three performance members that the graphics rows show instead of plain rows.
bool graphics_member(std::string_view section, std::string_view key) {
  // section_rows leaves these out of the grid, because rendering_mode_row and gpu_status_rows edit
  // them. shows_members still counts them as fields to show.
  return section == "performance" &&
         (key == "renderingMode" || key == "gpuBackend" || key == "useGpu");
}

// Searches the whole table, which is acceptable where section_rows builds rows; the check made
// each frame goes through hidden_keys instead.
bool is_hidden(std::string_view path) {
  return std::ranges::find(HIDDEN_FIELDS, path) != HIDDEN_FIELDS.end();
}

// The hidden fields split into (section, key), sorted: the section list asks of every member of
// every section each frame whether it is hidden, which must not write or search every path.
using HiddenKey = std::pair<std::string_view, std::string_view>;
// Built on first use. The pairs are views into the literals of HIDDEN_FIELDS, so they stay valid
// as long as the program runs.
const std::vector<HiddenKey>& hidden_keys() {
  static const std::vector<HiddenKey> keys = [] {
    std::vector<HiddenKey> out;
    for (const std::string_view path : HIDDEN_FIELDS) {
      // Split at the first dot: "general.animatedZoom" becomes ("general", "animatedZoom"). An
      // entry without a dot would be left out.
      const std::size_t dot = path.find('.');
      if (dot != std::string_view::npos)
        out.emplace_back(path.substr(0, dot), path.substr(dot + 1));
    }
    // Pairs sort by section, then by key. This puts each section in one unbroken run, which
    // most_hidden and hidden_in need, and orders the keys within it for the binary search in
    // shows_members.
    std::ranges::sort(out);
    return out;
  }();
  return keys;
}

// The most hidden keys any one section has.
std::size_t most_hidden() {
  // Walks the sorted keys run by run and keeps the longest run. With the table above that is
  // "type" with 8 keys, ahead of "general" with 7.
  static const std::size_t most = [] {
    std::size_t out = 0;
    const auto& keys = hidden_keys();
    for (auto at = keys.begin(); at != keys.end();) {
      const auto next = std::ranges::find_if(
          at, keys.end(), [&](const HiddenKey& k) { return k.first != at->first; });
      out = std::max(out, std::size_t(next - at));
      at = next;
    }
    return out;
  }();
  return most;
}

// The hidden keys of one section.
std::span<const HiddenKey> hidden_in(std::string_view section) {
  const auto& keys = hidden_keys();
  // Relies on the sort by section. A section that hides nothing gives an empty span.
  const auto [from, to] = std::ranges::equal_range(keys, section, {}, &HiddenKey::first);
  return {from, to};
}

// U8_APPEND sets the error flag for a value that is no valid code point; nothing is appended then.
void append_code_point(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, std::size_t(n));
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. `from` must not be empty, as an empty text is found at each place and the
// loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

uik::Color32 dim_text(const Tokens& t) { return theme::mix(t.text_muted, t.panel_bg, 0.3f); }

std::string hex_text(prefs::Rgb8 c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

// Turns a colour channel from 0 to 1 into a byte: 0.5 gives 127.5, rounded to 128. Non-finite
// input becomes 0 first, since clamp lets NaN through and converting NaN to an integer is
// undefined. A byte divided by 255 comes back as the same byte, so an untouched colour keeps its
// value.
std::uint8_t unit_byte(float c) {
  const float v = std::round(std::clamp(std::isfinite(c) ? c : 0.0f, 0.0f, 1.0f) * 255.0f);
  return std::uint8_t(std::min(255.0f, v));
}

// The pointer leads into SECTIONS itself, and prefs_body subtracts the table's start from it to
// get an index.
const Section* section_row(std::string_view key) {
  const auto it = std::ranges::find(SECTIONS, key, &Section::key);
  return it == SECTIONS.end() ? nullptr : &*it;
}

std::vector<std::string> order_of(const json::Object& form, std::string_view section) {
  std::vector<std::string> out;
  const widgets::FormRead shown(form, prefs_form::kShownFields);
  const json::Value* list = shown->order != nullptr ? shown->order->find(section) : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& v : list->as_array()) {
    // One entry that is no string discards the whole list. section_rows then falls back to the
    // object's own key order.
    if (!v.is_string()) return {};
    out.push_back(v.as_string());
  }
  return out;
}

// A text that the Text widget lays out in a font and colour of its own.
uik::Response styled_text(uik::Ui& ui, std::string_view text, uik::FontId font,
                          uik::Color32 color) {
  // The huge width keeps the text from being wrapped. The space is allocated from the size of this
  // layout, before the layout is moved into the painter.
  auto galley = ui.ctx().layout(text, font, color, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  ui.painter().galley(rect.min, std::move(galley), color);
  return response;
}

// The text is looked up for translation here, so callers pass the English wording and not a
// translated one.
uik::Response colored_label(uik::Ui& ui, std::string_view english, uik::Color32 color) {
  return styled_text(ui, i18n::t(english), ui.text_style_font(uik::TextStyle::Body), color);
}

// The section list: one strip per section with visible fields; a click selects it.
using Visible = std::array<bool, SECTIONS.size()>;

// Whether a section's object has a member that the dialog shows.
bool shows_members(const json::Value* object, std::string_view section);

// The sections with fields to show, by their place in the section table: one walk over the
// values' members, which are kept sorted by key, beside the sections sorted the same way.
Visible visible_sections(const json::Value& values) {
  // Holds table indices ordered by section key. The order of the table itself is the order shown
  // on screen, so it is left alone and the result is still indexed by table place.
  static const std::array<std::size_t, SECTIONS.size()> by_key = [] {
    std::array<std::size_t, SECTIONS.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
    std::ranges::sort(out, {}, [](std::size_t i) { return SECTIONS[i].key; });
    return out;
  }();
  Visible out{};
  // Values that are no object leave all sections hidden.
  if (!values.is_object()) return out;
  const json::Object& members = values.as_object();
  auto at = members.begin();
  for (const std::size_t i : by_key) {
    const std::string_view key = SECTIONS[i].key;
    while (at != members.end() && std::string_view(at->first) < key) ++at;
    // The iterator stays on a match, and the next, larger key moves it on. With members "cursors",
    // "general", "tools" and sections "general", "tools", it skips "cursors", stops at "general",
    // then steps to "tools". Both sides have to be sorted the same way, or matches would be passed
    // over.
    if (at != members.end() && at->first == key) out[i] = shows_members(&at->second, key);
  }
  return out;
}

void section_list(uik::Ui& ui, std::string& section, const Visible& visible, const Tokens& t) {
  const uik::FontId font{12.5f, uik::FontFamily::named("medium")};
  // As wide as the longest title needs, with its margins, so that a larger interface font
  // widens the list instead of running the titles into the fields.
  float width = kSectionListWidth;
  // Titles of hidden sections do not count. A title 160 wide needs 180 with its margins and widens
  // the list past its least width of 170; one 140 wide leaves it at 170.
  for (std::size_t i = 0; i < SECTIONS.size(); ++i)
    if (visible[i])
      width = std::max(
          width,
          ui.ctx().layout(i18n::t(SECTIONS[i].title), font, t.text, 1e30f)->size().x + 20.0f);
  ui.vertical([&](uik::Ui& col) {
    col.set_width(width);
    col.spacing_mut().item_spacing.y = 0.0f;
    for (std::size_t i = 0; i < SECTIONS.size(); ++i) {
      const Section& s = SECTIONS[i];
      if (!visible[i]) continue;
      const uik::Id id = uik::Id::from("prefs-section").with(s.key);
      const auto [rect, response] =
          col.allocate_exact_size({width, kSectionStrip}, uik::Sense::click_());
      (void)id;
      // Set before `current` is worked out, so the clicked strip is drawn as selected at once. The
      // caller draws the fields afterwards and shows the new section in the same frame.
      if (response.clicked()) section = std::string(s.key);
      const bool current = section == s.key;
      if (current)
        col.painter().rect_filled(rect, paint_util::small_radius(t), t.control_active);
      else if (response.hovered())
        col.painter().rect_filled(rect, paint_util::small_radius(t), t.control_hover);
      const uik::Color32 color = current ? t.text : t.text_muted;
      auto galley = col.ctx().layout(i18n::t(s.title), font, color, 1e30f);
      // The title starts 8 from the left edge, which leaves 12 of the 20 added above on the right,
      // and is centred by its laid-out height.
      const uik::Vec2 at{rect.min.x + 8.0f, rect.center().y - galley->size().y * 0.5f};
      col.painter().galley(at, std::move(galley), color);
    }
  });
}

// The rendering-mode row above the Performance grid.
void rendering_mode_row(uik::Ui& ui, json::Object& performance) {
  // Derived by rendering_mode rather than read directly, so that settings without a
  // "renderingMode" still show a fitting choice.
  const std::string mode = rendering_mode(performance);
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 8.0f;
    row.label(std::string(i18n::t("Rendering Mode")));
    static const std::array<std::pair<std::string, std::string_view>, 3> kModes = {{
        {"auto", "Automatic (recommended)"},
        {"gpu", "GPU"},
        {"cpu", "CPU / Compatibility"},
    }};
    std::string picked = mode;
    (void)widgets::dropdown(row, "rendering-mode", picked, kModes, 240.0f);
    // Written on a change alone, so that merely showing the row does not make the form differ from
    // the stored values. Both members are set together: "gpu" and "auto" turn "useGpu" on, "cpu"
    // turns it off.
    if (picked != mode) {
      performance.insert_or_assign("renderingMode", picked);
      performance.insert_or_assign("useGpu", picked != "cpu");
    }
  });
  ui.label(std::string(
      i18n::t("Automatic uses GPU acceleration when available and falls back to CPU rendering on "
              "errors.")));
  ui.add_space(8.0f);
}

// The body of Advanced: the GPU backend, written back every frame it shows.
void gpu_status_rows(uik::Ui& ui, json::Object& performance) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 8.0f;
    row.label(std::string(i18n::t("GPU Backend")));
    std::vector<std::pair<std::string, std::string>> options;
    if (const auto choices = prefs::choices("performance.gpuBackend"))
      for (const std::string_view c : *choices) options.emplace_back(c, choice_label(c));
    // A missing backend, or one that is no string, is shown as "auto", and the write below then
    // puts that into the form.
    const json::Value* stored = performance.find("gpuBackend");
    std::string value = stored != nullptr && stored->is_string() ? stored->as_string() : "auto";
    (void)widgets::dropdown(row, "graphics-backend", value, options, kPrefChoiceWidth);
    performance.insert_or_assign("gpuBackend", std::move(value));
  });
}

// Draws below the grid of the Performance section. The adapter's lines come from the form, where
// prefs_body puts them, and a list of another type or an entry that is no string is passed over.
void graphics_block(uik::Ui& ui, const json::Object& form, json::Object& performance,
                    const Tokens& t) {
  ui.add_space(10.0f);
  styled_text(ui, i18n::t("Graphics"), {12.5f, uik::FontFamily::named("semibold")}, t.text);
  const widgets::FormRead shown(form, prefs_form::kShownFields);
  if (const json::Value* info = shown->gpu_info; info != nullptr && info->is_array())
    for (const json::Value& line : info->as_array())
      if (line.is_string()) colored_label(ui, line.as_string(), t.text_muted);
  ui.add_space(4.0f);
  colored_label(ui, "Applies at next launch.", dim_text(t));
  (void)uik::collapsing_header(ui, std::string(i18n::t("Advanced")), false,
                               [&](uik::Ui& body) { gpu_status_rows(body, performance); });
}

using ChoiceOptions = std::vector<std::pair<std::string, std::string>>;

// The rows of the section shown, with the entries of their choice lists, kept from frame to frame
// while the section's members (keys, kinds and listed order) stay the same: making them labels
// every key and every choice anew.
struct SectionRows {
  std::string section;
  // Keys and kinds but no values, so editing a value keeps the rows, while a value that changes
  // its kind has them built again with the right editor.
  std::vector<std::pair<std::string, json::Kind>> members;
  json::Value order;  // the form's "__order" list of the section, null when it has none
  std::vector<FieldRow> rows;
  std::vector<ChoiceOptions> options;  // by row; empty but for choice rows
  // By row: the drop-down's entries over `options` (or the languages), whose current mark is
  // set each frame, and the widget identity "pref-" and the path.
  std::vector<std::vector<widgets::DropdownEntry>> entries;
  std::vector<std::string> ids;
};

using LanguageOptions = std::vector<std::pair<std::string, std::string>>;

// "auto", then every language by its code, shown by its own name.
const LanguageOptions& language_options() {
  static const LanguageOptions options = [] {
    LanguageOptions out{{"auto", "Auto"}};
    for (const i18n::LangInfo& l : i18n::LANGUAGES)
      out.emplace_back(std::string(l.code), std::string(l.native_name));
    return out;
  }();
  return options;
}

// Tells whether the kept rows still fit. It compares what the rows were made from, not the values,
// which row_editor gets afresh each frame.
bool rows_hold(const SectionRows& cached, std::string_view section, const json::Object& object,
               const json::Value* order) {
  if (cached.section != section || cached.members.size() != object.size()) return false;
  // An absent order list matches a kept null alone, so a list that appears or goes away also has
  // the rows built again.
  if (order != nullptr ? !(cached.order == *order) : !cached.order.is_null()) return false;
  std::size_t i = 0;
  for (const auto& [key, value] : object) {
    // Both sides are in the object's own key order, the order in which rows_of recorded them, so
    // comparing by place is enough.
    if (cached.members[i].first != key || cached.members[i].second != value.kind()) return false;
    ++i;
  }
  return true;
}

SectionRows& rows_of(uik::Context& ctx, std::string_view section, const json::Object& object,
                     const json::Object& form) {
  // The context holds one entry for the dialog and not one per section, so switching to another
  // section replaces it.
  SectionRows& cached =
      ctx.data().get_temp_mut_or_default<SectionRows>(uik::Id::from("prefs-section-rows"));
  const widgets::FormRead shown(form, prefs_form::kShownFields);
  const json::Value* order = shown->order != nullptr ? shown->order->find(section) : nullptr;
  if (rows_hold(cached, section, object, order)) return cached;
  SectionRows made;
  made.section = std::string(section);
  for (const auto& [key, value] : object) made.members.emplace_back(key, value.kind());
  if (order != nullptr) made.order = *order;
  made.rows = section_rows(section, object, order_of(form, section));
  for (const FieldRow& f : made.rows) {
    // An entry is made for each row, even one without choices, so that options, entries and ids
    // can be indexed by the row's number.
    ChoiceOptions& options = made.options.emplace_back();
    if (f.kind != RowKind::Choice) continue;
    for (const std::string& c : f.choices) options.emplace_back(c, choice_label(c));
  }
  // `made` has no entries or ids yet, so this assignment also clears those of the former rows. The
  // loop below has to come after it, because it appends to both lists.
  cached = std::move(made);
  // The entries point into the options kept in place above.
  for (std::size_t i = 0; i < cached.rows.size(); ++i) {
    const FieldRow& f = cached.rows[i];
    std::vector<widgets::DropdownEntry>& entries = cached.entries.emplace_back();
    cached.ids.push_back("pref-" + f.path);
    const auto& listed = f.kind == RowKind::Language ? language_options() : cached.options[i];
    for (const auto& [value, label] : listed) entries.push_back({label, {}, false});
  }
  return cached;
}

// A drop-down row over prepared entries: the value picked, or the one shown.
template <class Options>
std::string pick(uik::Ui& row, std::string_view id, std::vector<widgets::DropdownEntry>& entries,
                 const Options& options, const std::string& shown) {
  // Entries and options must match place by place, since the index picked among the entries is
  // used on the options. A shown value that is not among the options marks no entry and is
  // returned as it stands until the user picks another.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].current = options[i].first == shown;
  const auto picked = widgets::dropdown_entries(row, id, entries, kPrefChoiceWidth);
  return picked ? options[*picked].first : shown;
}

// One row's second cell (and the list's third); the edited value.
json::Value row_editor(uik::Ui& row, const FieldRow& f, const ChoiceOptions& choices,
                       std::vector<widgets::DropdownEntry>& entries, const std::string& id,
                       const json::Value& value, i18n::Lang lang, const Tokens& t,
                       uik::Context& ctx) {
  // The typed reads below rely on section_rows having chosen the row's kind from the value's kind,
  // and on rows_hold refusing kept rows once a kind changes.
  switch (f.kind) {
    case RowKind::Check: {
      bool on = value.as_bool();
      (void)widgets::checkbox(row, on, f.label);
      return on;
    }
    case RowKind::Whole: {
      double v = 0.0;
      if (value.kind() == json::Kind::Int)
        v = double(value.as_int());
      else if (value.as_uint() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        v = double(value.as_uint());
      // The bounds are cut to whole numbers so that clamping cannot bring a fraction back: -2.5 to
      // 10.7 becomes -2 to 10.
      const double lo = std::trunc(f.min), hi = std::trunc(f.max);
      row.push_id(f.path, [&](uik::Ui& cell) {
        (void)cell.add(
            uik::DragValue(v).with_speed(0.25).with_range(lo, hi).with_decimals(0).custom_parser(
                widgets::parse_num));
      });
      // A non-finite entry becomes the lower bound, which keeps the conversion below defined. A
      // stored value outside the range is brought in even without an edit: 250 with a range of 0
      // to 100 comes back as 100.
      v = std::clamp(std::isfinite(v) ? std::round(v) : lo, lo, hi);
      return std::int64_t(v);
    }
    case RowKind::Number: {
      double v = value.as_float();
      row.push_id(f.path, [&](uik::Ui& cell) {
        (void)cell.add(uik::DragValue(v)
                           .with_speed(0.1)
                           .with_range(f.min, f.max)
                           .custom_parser(widgets::parse_num));
      });
      // JSON has no form for a non-finite number and clamp would pass NaN through, so null is
      // given instead.
      if (!std::isfinite(v)) return nullptr;
      return std::clamp(v, f.min, f.max);
    }
    case RowKind::Language: return pick(row, id, entries, language_options(), value.as_string());
    case RowKind::Choice: {
      // The comparison below makes the theme apply only in the frame of the pick, because
      // section_fields then writes the new name into the values.
      std::string picked = pick(row, id, entries, choices, value.as_string());
      // The chosen theme shows at once; the default theme's key names no other theme.
      if (f.path == "interface.theme" && picked != value.as_string())
        theme::apply(ctx, theme_from_name(picked).value_or(ThemeKind::Ondrel));
      return picked;
    }
    case RowKind::Color: {
      // Text that does not parse is shown as mid grey. As the row returns the text of the colour
      // it shows, such a value comes back as "#808080".
      const prefs::Rgb8 c =
          prefs::parse_hex(value.as_string()).value_or(prefs::Rgb8{128, 128, 128});
      uik::Rgba rgba{float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, 1.0f};
      std::string text;
      row.push_id(f.path, [&](uik::Ui& cell) {
        (void)uik::color_edit_button(cell, rgba, false);
        // Made after the button has run, so the text beside it and the returned value both follow
        // a colour changed in this frame.
        text = hex_text({unit_byte(rgba.r), unit_byte(rgba.g), unit_byte(rgba.b)});
        styled_text(cell, text, {11.5f, uik::FontFamily::monospace()}, t.text_muted);
      });
      return text;
    }
    case RowKind::Text: {
      std::string text = value.as_string();
      (void)row.add(uik::TextEdit::singleline(text)
                        .with_desired_width(kPrefTextWidth)
                        .with_id(uik::Id::from(id)));
      return text;
    }
    case RowKind::List: {
      // The items themselves are not edited here. The row gives their count and, when there is at
      // least one, a button that empties the list.
      const std::size_t n = value.as_array().size();
      colored_label(row, i18n::trn(lang, n, "{n} item", "{n} items"), dim_text(t));
      if (n > 0 && row.push_id(f.path,
                               [&](uik::Ui& cell) {
                                 return cell.small_button(std::string(i18n::t("Clear"))).clicked();
                               })
                       .inner)
        return json::Array{};
      return value;
    }
  }
  return value;
}

// The field grid of one section: labels in a column as wide as the widest, editors after.
void section_fields(uik::Ui& ui, const std::string& section, json::Object& object,
                    const json::Object& form, i18n::Lang lang, const Tokens& t) {
  // Draws and edits the rows in place in `object`. The rows come from rows_of, the labels are
  // translated and laid out here, and row_editor returns what each value should become.
  uik::Context ctx = ui.ctx();
  // The context keeps the entry in place while other entries come and go.
  SectionRows& cached = rows_of(ctx, section, object, form);
  const std::vector<FieldRow>& rows = cached.rows;
  const std::vector<ChoiceOptions>& options = cached.options;
  const uik::FontId font = ui.text_style_font(uik::TextStyle::Body);
  // Each label laid out once: the widest sets the column, and the same layouts are drawn.
  std::vector<std::shared_ptr<const uik::Galley>> labels(rows.size());
  float column = 0.0f;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].kind != RowKind::Check) {
      labels[i] = ctx.layout(i18n::t(rows[i].label), font, t.text_muted, 1e30f);
      column = std::max(column, labels[i]->size().x);
    }
  ui.push_id(section, [&](uik::Ui& grid) {
    grid.spacing_mut().item_spacing = {14.0f, 7.0f};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const FieldRow& f = rows[i];
      // Looked up anew each frame, because the kept rows hold keys and not pointers to the values.
      json::Value* value = object.find(f.key);
      if (value == nullptr) continue;
      json::Value edited;
      grid.horizontal([&](uik::Ui& row) {
        // The label cell is taken up even when it stays empty, so that check boxes line up with
        // the other editors.
        const auto [cell, response] =
            row.allocate_exact_size({column, row.spacing().interact_size.y}, uik::Sense::hover());
        (void)response;
        if (labels[i] != nullptr) {
          const uik::Vec2 at{cell.min.x, cell.center().y - labels[i]->size().y * 0.5f};
          row.painter().galley(at, labels[i], t.text_muted);
        }
        edited = row_editor(row, f, options[i], cached.entries[i], cached.ids[i], *value, lang, t,
                            ctx);
      });
      // Assigned through the pointer and only on a difference: the object gains and loses no
      // members during the loop.
      if (!(edited == *value)) *value = std::move(edited);
    }
  });
}

// `visible` is worked out by prefs_body before drawing. When it is false, a notice stands in for
// the rows and the reset button.
void field_area(uik::Ui& ui, std::string& section, bool visible, json::Value& values,
                const json::Object& form, i18n::Lang lang, const Tokens& t) {
  ui.vertical([&](uik::Ui& col) {
    col.set_width(kFieldAreaWidth);
    const Section* heading = section_row(section);
    styled_text(col, i18n::t(heading != nullptr ? heading->title : "General"),
                {14.0f, uik::FontFamily::named("semibold")}, t.text);
    col.add_space(6.0f);
    uik::ScrollArea(uik::Id::from("prefs-fields"))
        .with_max_height(kFieldScrollHeight)
        .show(col, [&](uik::Ui& area) {
          area.set_width(kFieldAreaWidth - 14.0f);
          if (!visible) {
            area.add_space(4.0f);
            colored_label(area, kUnavailable, dim_text(t));
            return;
          }
          if (!values.is_object()) return;
          json::Value* object = values.as_object().find(section);
          if (object == nullptr || !object->is_object()) return;
          json::Object& members = object->as_object();
          // The rendering mode is drawn before the grid and the graphics rows after it. All three
          // edit the same object, and section_rows leaves their members out of the grid, so no
          // member has two editors.
          if (section == "performance") rendering_mode_row(area, members);
          section_fields(area, section, members, form, lang, t);
          if (section == "performance") graphics_block(area, form, members, t);
          area.add_space(8.0f);
          // Has to come last, since it replaces the object that `members` refers to.
          if (widgets::secondary_button(area, "Reset Section", 110.0f).clicked()) {
            // The defaults come from a freshly made record. The whole section is replaced, hidden
            // fields included, but just in the form: the stored preferences change when the dialog
            // is confirmed or applied.
            const json::Value defaults = prefs::Preferences{}.to_json();
            if (const json::Value* d = prefs::get_path(defaults, section); d != nullptr)
              values.as_object().insert_or_assign(section, *d);
          }
        });
  });
}

}  // namespace

// Makes a label from a camel-case key: the first letter is raised, and each later capital becomes
// a space and its small letter. "animatedZoom" gives "Animated zoom"; "gpuBackend" gives "Gpu
// backend", which the replacements below turn into "GPU backend".
std::string humanize(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 8);
  std::int32_t i = 0;
  const auto n = std::int32_t(key.size());
  bool first = true;
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(key.data(), i, n, c);
    // U8_NEXT gives a negative value for malformed bytes; the replacement character takes their
    // place and decoding goes on.
    if (c < 0) c = 0xFFFD;
    if (first) {
      append_code_point(out, u_toupper(c));
      first = false;
    } else if (u_isupper(c)) {
      out.push_back(' ');
      append_code_point(out, u_tolower(c));
    } else {
      append_code_point(out, c);
    }
  }
  replace_all(out, "Psd", "PSD");
  replace_all(out, "Gpu", "GPU");
  replace_all(out, "Ui ", "UI ");
  replace_all(out, "Mb", "(MB)");
  replace_all(out, "Exif", "EXIF");
  replace_all(out, "Hud", "HUD");
  return out;
}

// The label depends on the choice's text alone, not on the field it belongs to, so an entry in the
// table applies to each field that offers that text.
std::string choice_label(std::string_view choice) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"8", "8 Bits/Channel"},
      {"16", "16 Bits/Channel"},
      {"cm", "Centimeters"},
      {"mm", "Millimeters"},
      {"gl", "OpenGL"},
      {"cpu", "CPU (no GPU acceleration)"},
      {"dx12", "DirectX 12"},
      {"metal", "Metal"},
      {"vulkan", "Vulkan"},
      {"postScript", "PostScript (72 points/inch)"},
      {"traditional", "Traditional (72.27 points/inch)"},
  };
  for (const auto& [c, label] : kLabels)
    if (c == choice) return std::string(label);
  static constexpr std::string_view kPercents[] = {"75",  "100", "125", "150",
                                                   "175", "200", "250", "300"};
  // Reached when the table has no label. "125" becomes "125%", while a choice in neither list,
  // such as "auto", is humanized to "Auto".
  if (std::ranges::find(kPercents, choice) != std::end(kPercents)) return std::string(choice) + "%";
  return humanize(choice);
}

// Recovers the order in which the record writes its members, which json::Object loses by sorting
// its keys. Each key is searched for in the section's part of the compact text and the keys are
// sorted by where they were found.
std::vector<std::string> field_order(std::string_view compact, std::string_view section,
                                     const json::Object& object) {
  const std::string head = fmt::format("\"{}\":{{", section);
  const std::size_t start = compact.find(head);
  if (start == std::string_view::npos) return {};
  // The part ends at the first closing brace after the section's start, or at the end of the text
  // when there is none.
  const std::size_t end = compact.find('}', start);
  const std::string_view slice =
      compact.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  std::vector<std::pair<std::size_t, std::string>> keyed;
  for (const auto& [key, value] : object) {
    (void)value;
    // In "general":{"zoom":1,"auto":2 the key "zoom" is found at 11 and "auto" at 20, so "zoom"
    // comes first although "auto" sorts before it. A key that is not found gets the largest
    // position and goes last; such keys are ordered by name.
    const std::size_t at = slice.find(fmt::format("\"{}\":", key));
    keyed.emplace_back(at == std::string_view::npos ? std::numeric_limits<std::size_t>::max() : at,
                       key);
  }
  std::ranges::sort(keyed);
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& [at, key] : keyed) out.push_back(std::move(key));
  return out;
}

// Members of the record outside SECTIONS are left out. The form is filled from this, and
// changed_sections and stored_values compare against it, so both sides cover the same sections.
json::Object preference_values(const prefs::Preferences& record) {
  const json::Value all = record.to_json();
  json::Object out;
  for (const Section& s : SECTIONS)
    if (const json::Value* v = all.find(s.key)) out.insert_or_assign(std::string(s.key), *v);
  return out;
}

namespace {

bool shows_members(const json::Value* object, std::string_view section) {
  // A missing section or one that is no object has nothing to show. An empty object ends the same
  // way, as it has no member that could pass the last test.
  if (object == nullptr || !object->is_object()) return false;
  // More members than a section hides: one of them is shown.
  if (object->as_object().size() > most_hidden()) return true;
  const std::span<const HiddenKey> hidden = hidden_in(section);
  // The same count for this one section: "cursors" hides one key, so two members are enough to
  // show it. The members are looked up one by one only when the count does not decide.
  if (object->as_object().size() > hidden.size()) return true;
  // The section's hidden keys are sorted.
  return std::ranges::any_of(object->as_object(), [&](const auto& member) {
    return !std::ranges::binary_search(hidden, std::string_view(member.first), {},
                                       &HiddenKey::second);
  });
}

}  // namespace

bool has_visible_fields(const json::Value& values, std::string_view section) {
  return shows_members(values.find(section), section);
}

// Turns a section's members into rows: the listed keys first, then the rest in the object's order.
// Names in the list that the object lacks and repeated names are passed over, so an empty or
// outdated list still gives each key one place.
std::vector<FieldRow> section_rows(std::string_view section, const json::Object& object,
                                   const std::vector<std::string>& order) {
  std::vector<std::string> keys;
  for (const std::string& k : order)
    if (object.contains(k) && std::ranges::find(keys, k) == keys.end()) keys.push_back(k);
  for (const auto& [k, v] : object) {
    (void)v;
    if (std::ranges::find(keys, k) == keys.end()) keys.push_back(k);
  }
  std::vector<FieldRow> rows;
  for (const std::string& key : keys) {
    FieldRow f;
    f.key = key;
    f.path = fmt::format("{}.{}", section, key);
    if (is_hidden(f.path) || graphics_member(section, key)) continue;
    // The pointer can be followed without a test, since all keys gathered above are members of the
    // object.
    const json::Value& value = *object.find(key);
    f.label = humanize(key);
    switch (value.kind()) {
      case json::Kind::Bool: f.kind = RowKind::Check; break;
      case json::Kind::UInt:
      case json::Kind::Int:
      case json::Kind::Float: {
        f.kind = value.kind() == json::Kind::Float ? RowKind::Number : RowKind::Whole;
        // Without a range in the model the bounds are minus and plus 1000000000.
        const auto range = prefs::range(f.path).value_or(std::pair{-kNoRange, kNoRange});
        f.min = range.first;
        f.max = range.second;
        break;
      }
      case json::Kind::String:
        // The tests run from the most specific to the plainest. The language comes first so that
        // it gets its own list, and a string with no choices and no colour path ends as free text.
        if (f.path == "interface.language") {
          f.kind = RowKind::Language;
        } else if (const auto choices = prefs::choices(f.path); choices && !choices->empty()) {
          f.kind = RowKind::Choice;
          for (const std::string_view c : *choices) f.choices.emplace_back(c);
        } else if (prefs::is_color(f.path)) {
          f.kind = RowKind::Color;
        } else {
          f.kind = RowKind::Text;
        }
        break;
      case json::Kind::Array: f.kind = RowKind::List; break;
      case json::Kind::Null:
      // This continues the loop over the keys, not the switch, so a null or nested object gets no
      // row.
      case json::Kind::Object: continue;
    }
    rows.push_back(std::move(f));
  }
  return rows;
}

// An explicit mode wins. Without one, "useGpu" set to false or a backend of "cpu" means "cpu", and
// all else means "auto". Thus {"useGpu": false, "gpuBackend": "vulkan"} gives "cpu" and
// {"gpuBackend": "metal"} gives "auto".
std::string rendering_mode(const json::Object& performance) {
  if (const json::Value* mode = performance.find("renderingMode"); mode && mode->is_string())
    return mode->as_string();
  if (const json::Value* gpu = performance.find("useGpu"); gpu && gpu->is_bool() && !gpu->as_bool())
    return "cpu";
  if (const json::Value* backend = performance.find("gpuBackend");
      backend && backend->is_string() && backend->as_string() == "cpu")
    return "cpu";
  return "auto";
}

std::uint64_t open_preferences(const DialogContext& c, std::string_view section) {
  // An unknown section name opens the dialog on "general".
  const std::string_view shown = section_row(section) != nullptr ? section : "general";
  json::Object values = preference_values(c.docs.engine.prefs);
  // The compact text is needed for the order of its members alone; the values come from the JSON
  // form above.
  const std::string compact = prefs::write_compact(c.docs.engine.prefs);
  json::Object order;
  for (const auto& [key, object] : values) {
    if (!object.is_object()) continue;
    // A section not written in this form gets no order list, and its rows then follow the object's
    // own key order.
    if (compact.find(fmt::format("\"{}\":{{", key)) == std::string::npos) continue;
    json::Array list;
    for (std::string& k : field_order(compact, key, object.as_object()))
      list.emplace_back(std::move(k));
    order.insert_or_assign(key, std::move(list));
  }
  // "__order" travels with the form for the rows to read. Confirming sends changed sections from
  // "values" alone, so it does not reach the command.
  json::Object form{
      {"section", shown}, {"values", std::move(values)}, {"__order", std::move(order)}};
  return open_kind(c.ui, "prefs", "Preferences", json::Value(std::move(form)));
}

// Runs once per frame: it reads the section and values from the form, lets the list and the rows
// change them, and puts both back at the end.
void prefs_body(const DialogContext& c, uik::Ui& ui, json::Object& form) {
  const prefs_form::Prefs read = widgets::read_form(form, prefs_form::kPrefsFields);
  std::string section = read.section.value_or("general");
  // The rows edit a copy of the values, put back in the form after.
  json::Value values = read.values != nullptr ? *read.values : json::Value();
  // Taken from the edited values and not the stored ones, so the item counts follow a language
  // picked in the open dialog.
  const json::Value* language =
      values.find("interface") != nullptr ? values.find("interface")->find("language") : nullptr;
  const i18n::Lang lang = i18n::Lang::from_pref(language != nullptr && language->is_string()
                                                    ? std::string_view(language->as_string())
                                                    : std::string_view("auto"));
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 0.0f;
    // One result serves both the list and the field area. It is worked out before the rows run, so
    // an edit made in this frame affects it in the next.
    const Visible visible = visible_sections(values);
    section_list(row, section, visible, t);
    // Only the Performance section shows the adapter's lines.
    if (section == "performance") {
      // Gathered after section_list, which may just have switched to this section, and before
      // field_area, whose graphics rows read the lines from the form.
      json::Array info;
      for (std::string& line : c.canvas.gpu_info.gpu_info.lines())
        info.emplace_back(std::move(line));
      form.insert_or_assign("__gpuInfo", std::move(info));
    }
    widgets::vline(row, kSeparatorHeight);
    const Section* shown = section_row(section);
    field_area(row, section,
               shown != nullptr ? visible[std::size_t(shown - SECTIONS.data())]
                                : has_visible_fields(values, section),
               values, form, lang, t);
  });
  form.insert_or_assign("section", std::move(section));
  form.insert_or_assign("values", std::move(values));
}

// Hands the form to the drawing function of its kind. A form without a kind, or with an unknown
// one, draws nothing.
void body(const DialogContext& c, uik::Ui& ui, json::Object& form) {
  const std::optional<std::string> kind = widgets::read_form(form, prefs_form::kKindFields).kind;
  if (!kind) return;
  const std::string& k = *kind;
  if (k == "prefs") {
    prefs_body(c, ui, form);
  } else if (k == "presets") {
    presets_body(c, ui, form);
  } else if (k == "presetsIO") {
    presets_io_body(ui, form);
  } else if (k == "mismatch") {
    mismatch_body(ui, form);
  } else if (k == "shortcuts") {
    shortcuts_body(c, ui, form);
  }
}

// Keeps the stored values in the UI's runtime state and rebuilds them when the revision differs. A
// change to the preferences must therefore also change prefs_revision, or the old values go on
// being used. The reference holds until the next rebuild.
const json::Object& stored_values(const DocumentsView& c) {
  auto& seen = prefs_ui::runtime(c.ui).values_seen;
  if (!seen || seen->first != c.docs.engine.prefs_revision)
    seen = std::pair{c.docs.engine.prefs_revision, preference_values(c.docs.engine.prefs)};
  return seen->second;
}

namespace {

// Whether two values are equal as `==` tells. The Apply button asks it of every value of the
// open dialog every frame, and the values are shallow (sections of scalars and short lists):
// compared here directly, without the work list `==` keeps for any depth, which serves what
// lies deeper.
bool same(const json::Value& a, const json::Value& b, int depth = 0) {
  if (a.kind() != b.kind()) return false;
  constexpr int kDirectDepth = 6;
  switch (a.kind()) {
    case json::Kind::Null: return true;
    case json::Kind::Bool: return a.as_bool() == b.as_bool();
    case json::Kind::UInt: return a.as_uint() == b.as_uint();
    case json::Kind::Int: return a.as_int() == b.as_int();
    case json::Kind::Float: return a.as_float() == b.as_float();
    case json::Kind::String: return a.as_string() == b.as_string();
    case json::Kind::Array: {
      // From the seventh level on, `==` takes over, so the recursion stays bounded however deep
      // the values go.
      if (depth >= kDirectDepth) return a == b;
      const json::Array& x = a.as_array();
      const json::Array& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i], depth + 1)) return false;
      return true;
    }
    case json::Kind::Object: {
      if (depth >= kDirectDepth) return a == b;
      const json::Object& x = a.as_object();
      const json::Object& y = b.as_object();
      if (x.size() != y.size()) return false;
      // Objects keep their keys sorted and the sizes are equal here, so equal objects line up pair
      // by pair. The first differing key settles it without a lookup.
      for (auto ix = x.begin(), iy = y.begin(); ix != x.end(); ++ix, ++iy)
        if (ix->first != iy->first || !same(ix->second, iy->second, depth + 1)) return false;
      return true;
    }
  }
  return a == b;
}

}  // namespace

// Asked each frame, so it compares against the kept copy of stored_values instead of converting
// the record anew. A form of another kind, or one whose values are no object, counts as unchanged.
bool preferences_changed(const DocumentsView& c, const json::Object& form) {
  const widgets::FormRead read(form, prefs_form::kPrefsFields);
  if (read->kind != "prefs") return false;
  const json::Value* values = read->values;
  if (values == nullptr || !values->is_object()) return false;
  const json::Object& stored = stored_values(c);
  const json::Object& shown = values->as_object();
  // Besides answering early, equal sizes are what let the loop below test one iterator and advance
  // both.
  if (shown.size() != stored.size()) return true;
  for (auto is = shown.begin(), it = stored.begin(); is != shown.end(); ++is, ++it)
    if (is->first != it->first || !same(is->second, it->second)) return true;
  return false;
}

}  // namespace corvanthel_ui::prefs_ui
