// The New Document dialog: presets, units, recent settings and the body.
#include "corvanthel_ui/new_doc_ui.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/state.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::new_doc_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

// Each row is category, name, width and height in pixels, and pixels per inch: Letter is 2550 /
// 300 = 8.5 by 3300 / 300 = 11 inches. The category must match an entry of kCategories exactly or
// no card shows it. The name is also the card's id in "__preset", so it must be unique and must
// not begin with "__", which remember() treats as no preset name.
constexpr Preset kPresets[] = {
    {"Photo", "Landscape, 6 x 4", 1800, 1200, 300},
    {"Photo", "Landscape, 7 x 5", 2100, 1500, 300},
    {"Photo", "Landscape, 10 x 8", 3000, 2400, 300},
    {"Photo", "Portrait, 4 x 6", 1200, 1800, 300},
    {"Photo", "Portrait, 5 x 7", 1500, 2100, 300},
    {"Photo", "Square, 5 x 5", 1500, 1500, 300},
    {"Print", "Letter", 2550, 3300, 300},
    {"Print", "Legal", 2550, 4200, 300},
    {"Print", "Tabloid", 3300, 5100, 300},
    {"Print", "A4", 2480, 3508, 300},
    {"Print", "A3", 3508, 4961, 300},
    {"Print", "A5", 1748, 2480, 300},
    {"Art & Illustration", "Poster", 5400, 7200, 300},
    {"Art & Illustration", "Postcard", 1800, 1200, 300},
    {"Art & Illustration", "Comic Book", 1988, 3075, 300},
    {"Art & Illustration", "Square, 12 x 12", 3600, 3600, 300},
    {"Web", "Web Most Common", 1366, 768, 72},
    {"Web", "Web Minimum", 1024, 768, 72},
    {"Web", "Web Large", 1920, 1080, 72},
    {"Web", "MacBook Pro 16\"", 3456, 2234, 72},
    {"Web", "iMac 24\"", 4480, 2520, 72},
    {"Mobile", "iPhone 16", 1179, 2556, 72},
    {"Mobile", "iPhone 16 Pro Max", 1320, 2868, 72},
    {"Mobile", "iPad Pro 13\"", 2064, 2752, 72},
    {"Mobile", "Android 1080p", 1080, 1920, 72},
    {"Mobile", "Apple Watch 45mm", 396, 484, 72},
    {"Film & Video", "HDTV 1080p", 1920, 1080, 72},
    {"Film & Video", "HDTV 720p", 1280, 720, 72},
    {"Film & Video", "UHD 4K", 3840, 2160, 72},
    {"Film & Video", "DCI 4K", 4096, 2160, 72},
    {"Film & Video", "UHD 8K", 7680, 4320, 72},
};

// Has no rows in kPresets: cards() fills it from the stored settings instead. The same text is the
// translation key of the heading.
constexpr std::string_view kRecent = "Recent";
// The category shown first when there are no recent settings.
constexpr std::string_view kFilmAndVideo = "Film & Video";
// The order of the names in the category row.
constexpr std::string_view kCategories[] = {kRecent, "Photo",  "Print",      "Art & Illustration",
                                            "Web",   "Mobile", kFilmAndVideo};

// The last number is how many of the unit make an inch. The 0 for pixels marks a unit that needs
// no conversion, and per_inch() gives the same 0 for a code it does not find.
constexpr Unit kUnits[] = {
    {"px", "Pixels", 0.0},       {"in", "Inches", 1.0},  {"cm", "Centimeters", 2.54},
    {"mm", "Millimeters", 25.4}, {"pt", "Points", 72.0}, {"pica", "Picas", 6.0},
};

// The choices of the details column: (value, English label).
constexpr std::pair<std::string_view, std::string_view> kResUnits[] = {{"in", "Pixels/Inch"},
                                                                       {"cm", "Pixels/Centimeter"}};
constexpr std::pair<std::string_view, std::string_view> kModes[] = {
    {"gray", "Grayscale"}, {"rgb", "RGB Color"}, {"cmyk", "CMYK Color"}, {"lab", "Lab Color"}};
constexpr std::pair<std::string_view, std::string_view> kBackgrounds[] = {
    {"white", "White"},
    {"black", "Black"},
    {"backgroundColor", "Background Color"},
    {"transparent", "Transparent"}};
constexpr widgets::TooltipOption<std::uint64_t> kDepths[] = {
    {"8 bit", 8, "Integer"}, {"16 bit", 16, "Integer"}, {"32 bit (float)", 32, "Floating point"}};

// The form holds pixels per inch, so this factor turns them into pixels per centimetre for
// display: 300 is shown as about 118.11.
constexpr double kCmPerInch = 2.54;
// Used by recent_doc() for a stored entry that has no resolution at all.
constexpr double kDefaultResolution = 72.0;
// The keys a recent entry keeps of the fields, and a recent setting applies.
constexpr std::string_view kKeptKeys[] = {"width", "height", "resolution",
                                          "mode",  "depth",  "background"};

// Layout, in points.
constexpr float kCardWidth = 164.0f;
constexpr float kCardHeight = 112.0f;
constexpr float kCardGap = 8.0f;
// Three cards and the two gaps between them take 3 x 164 + 2 x 8 = 508 points, which fits the 520
// of kCardPane. Change these numbers together.
constexpr std::size_t kCardsPerRow = 3;
constexpr float kCardPane = 520.0f;
constexpr float kDetailsPane = 260.0f;
constexpr float kFieldWidth = 110.0f;
constexpr float kUnitWidth = 120.0f;

// Points into `fields`, or is null when the key is absent or holds no string. The pointer must not
// be used after that entry is written or erased.
const std::string* nd_text(const json::Object& fields, std::string_view key) {
  const json::Value* v = fields.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

std::optional<double> nd_number(const json::Value* v) { return widgets::json_number(v); }

// What the form holds under `key` of the command the dialog runs, read by that command's
// declaration: the document's width, height, resolution and depth.
constexpr std::string_view kNewCommand = "file.new";
// Wraps the value in a one-field record so that the command's own declaration of the key reads it.
// The dialog and the command then follow the same rules for what counts as a value.
template <typename T>
std::optional<T> declared_value(const json::Object& fields, std::string_view key) {
  struct Read {
    std::optional<T> value;
  };
  const pd::Field<Read> read[] = {pd::field<&Read::value>(widgets::command_decl(kNewCommand, key))};
  return widgets::FormRead(fields, read)->value;
}
// A number, the declaration's default when absent or no number.
double declared_number(const json::Object& fields, std::string_view key) {
  return declared_value<double>(fields, key)
      .value_or(double(widgets::command_decl(kNewCommand, key).fallback));
}

// A whole number in 1..300000 held as an integer.
std::optional<std::uint32_t> nd_side(const json::Value* v) {
  // The kind is checked as well as the range: 800 passes, while -5, 800.5 and the text "800" do
  // not. A null pointer, for a missing key, gives nothing too.
  if (v == nullptr || v->kind() != json::Kind::UInt) return std::nullopt;
  const std::uint64_t n = v->as_uint();
  if (n < 1 || n > kMaxSide) return std::nullopt;
  return std::uint32_t(n);
}

// Half away from zero, kept within the sides; 1 for what is not a finite number.
std::uint64_t nd_clamped_side(double v) {
  // Tested before the clamp, because converting a NaN to an integer is undefined. For finite
  // values, 0.4 gives 1 and 2.5 gives 3.
  if (!std::isfinite(v)) return 1;
  return std::uint64_t(std::clamp(std::round(v), 1.0, double(kMaxSide)));
}

// The view may point into `fields`, so use it before "__unit" is written. The code is not checked
// here; an unknown one is handled as pixels by the conversions.
std::string_view unit_of(const json::Object& fields) {
  const std::string* unit = nd_text(fields, "__unit");
  return unit != nullptr ? std::string_view(*unit) : std::string_view("px");
}

double resolution_of(const json::Object& fields) { return declared_number(fields, "resolution"); }

// 0 means "leave the number alone" to to_unit() and from_unit(), which test for it before they
// multiply or divide.
double per_inch(std::string_view unit) {
  for (const Unit& u : kUnits)
    if (u.code == unit) return u.per_inch;
  return 0.0;
}

// Lets recent_doc() replace a stored unit that is not in the table with pixels.
bool is_unit(std::string_view code) {
  return std::ranges::any_of(kUnits, [code](const Unit& u) { return u.code == code; });
}

// The stored list of recent settings.
const std::vector<json::Value>& stored(const AppDocuments& docs) {
  return docs.engine.prefs.recent_new_documents;
}

uik::FontId proportional(float size) { return {size, uik::FontFamily::proportional()}; }

// Reserves exactly the size of the laid-out text and paints it there, without a response for the
// caller.
void nd_text_item(uik::Ui& ui, std::string_view text, uik::FontId font, uik::Color32 color) {
  // The huge wrap width keeps the text on one line.
  auto galley = ui.ctx().layout(text, font, color, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, std::move(galley), color);
}

// The category row: clickable names, the current one in the accent colour and underlined.
void category_row(uik::Ui& ui, json::Object& fields, std::string_view current) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 18.0f;
    row.set_min_height(row.spacing().interact_size.y);
    for (const std::string_view name : kCategories) {
      const bool on = name == current;
      const uik::Color32 color = on ? t.accent : t.text_strong;
      auto galley = row.ctx().layout(i18n::t(name), proportional(13.0f), color, 1e30f);
      const auto [rect, response] = row.allocate_exact_size(galley->size(), uik::Sense::click_());
      row.painter().galley(rect.min, std::move(galley), color);
      if (on)
        row.painter().hline(rect.min.x, rect.max.x, rect.max.y + 2.0f, uik::Stroke{2.0f, t.accent});
      // Only the form changes here. body() worked out the category before this row was drawn, so
      // the new cards appear on the next frame. `current` views body()'s own string and survives
      // the write.
      if (response.clicked()) fields.insert_or_assign("__category", std::string(name));
    }
  });
}

// One card; true when clicked.
bool card_item(uik::Ui& ui, const Card& card, bool selected) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [rect, response] =
      ui.allocate_exact_size({kCardWidth, kCardHeight}, uik::Sense::click_());
  const uik::Painter& p = ui.painter();
  const uik::Rounding rounding = uik::Rounding::same(std::min(std::round(t.radius_md), 255.0f));
  const uik::Color32 fill = selected             ? t.control_active
                            : response.hovered() ? t.control_hover
                                                 : t.field_bg;
  p.rect_filled(rect, rounding, fill);
  // Shrunk by half the stroke's width so that the outline stays within the card.
  if (selected) p.rect_stroke(rect.shrink(0.75f), rounding, uik::Stroke{1.5f, t.accent});
  // The page, in the card's proportions, its longer side 30 points.
  const float w = float(std::max<std::uint32_t>(card.width, 1));
  const float h = float(std::max<std::uint32_t>(card.height, 1));
  // Both sides are at least 1, so this cannot divide by zero. A page of 1800 x 1200 is drawn 30 by
  // 20 points.
  const float scale = 30.0f / std::max(w, h);
  const uik::Rect page =
      uik::Rect::from_center_size({rect.center().x, rect.min.y + 34.0f}, {w * scale, h * scale});
  p.rect_stroke(page, uik::Rounding::same(1.0f), uik::Stroke{1.2f, t.text});
  p.text({rect.center().x, rect.min.y + 72.0f}, uik::Align2::center_center(), card.label,
         proportional(12.0f), t.text_strong);
  p.text({rect.center().x, rect.min.y + 90.0f}, uik::Align2::center_center(), caption(card),
         proportional(10.5f), t.text_muted);
  return response.clicked();
}

// Shows the heading and the scrolling rows of cards, then copies the fields of a clicked card into
// the form.
void card_pane(uik::Ui& ui, json::Object& fields, std::string_view category,
               std::span<const Card> shown, float height) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.vertical([&](uik::Ui& pane) {
    pane.set_width(kCardPane);
    pane.set_min_height(height);
    pane.spacing_mut().item_spacing.y = 0.0f;
    // Leaves after the width and the least height are set, so the details pane keeps its place
    // beside an empty category.
    if (shown.empty()) return;
    std::string header;
    if (category == kRecent) {
      std::string word(i18n::t(kRecent));
      // Changes ASCII letters only. The other bytes of a translated word, such as those of
      // accented letters in UTF-8, pass through unchanged.
      for (char& c : word)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      header = fmt::format("{} ({})", word, shown.size());
    } else {
      const std::string n = std::to_string(shown.size());
      header = i18n::fmt(i18n::t("BLANK DOCUMENT PRESETS ({n})"), {{"n", n}});
    }
    nd_text_item(pane, header, proportional(11.0f), t.text);
    pane.add_space(6.0f);
    // Points into `fields`, which is safe to compare with during the loop because the form is not
    // written until the cards are drawn.
    const std::string* selected = nd_text(fields, "__preset");
    const Card* clicked = nullptr;
    // The 24 points taken off leave room for the heading above the list.
    uik::ScrollArea(pane.id().with("nd-cards"))
        .with_max_height(std::max(height - 24.0f, 120.0f))
        .show(pane, [&](uik::Ui& area) {
          area.spacing_mut().item_spacing = {kCardGap, 0.0f};
          // Each step makes one row: seven cards give rows starting at 0, 3 and 6, the last with a
          // single card.
          for (std::size_t first = 0; first < shown.size(); first += kCardsPerRow) {
            area.horizontal([&](uik::Ui& row) {
              const std::size_t last = std::min(shown.size(), first + kCardsPerRow);
              for (std::size_t i = first; i < last; ++i)
                if (card_item(row, shown[i], selected != nullptr && *selected == shown[i].id))
                  clicked = &shown[i];
            });
            area.add_space(kCardGap);
          }
        });
    // The card's fields include "__preset" and "__unit", so the click also selects the card and
    // sets its unit. Keys the card does not hold, such as the name, stay as they are.
    if (clicked != nullptr)
      for (const auto& [key, value] : clicked->fields) fields.insert_or_assign(key, value);
  });
}

// The id scope keeps number fields in the same row or pane apart. Gives a value only when the user
// has made an edit.
std::optional<double> nd_edit(uik::Ui& ui, std::string_view id, double shown,
                              widgets::ValueRange range) {
  std::optional<double> edited;
  ui.push_id(id,
             [&](uik::Ui& cell) { edited = widgets::value_edit(cell, shown, range, kFieldWidth); });
  return edited;
}

// A size field in the shown unit; an edit stores pixels and unselects the preset. A value that
// makes no side (0, a negative one, more than the largest side) is stored as typed, in whole
// pixels, for the dialog to show as wrong: never moved to the nearest side it could make.
void side_field(uik::Ui& ui, json::Object& fields, std::string_view key) {
  const std::string_view unit = unit_of(fields);
  const double resolution = resolution_of(fields);
  // The stored number is taken without a range check, so a wrong size typed earlier is shown again
  // as it was typed.
  const double pixels = nd_number(fields.find(key))
                            .value_or(double(widgets::command_decl(kNewCommand, key).fallback));
  constexpr float kTyped = 1e9f;  // any number typed is taken as it is
  // The field works in the shown unit and the form in pixels: 6 typed as inches at 300 pixels per
  // inch is stored as 1800.
  if (const auto v = nd_edit(ui, key, to_unit(unit, pixels, resolution), {-kTyped, kTyped})) {
    const double px = from_unit(unit, *v, resolution);
    if (!std::isfinite(px)) return;
    // A usable side is stored unsigned, the one kind nd_side() accepts. The other branch needs a
    // signed type for negative numbers, and its clamp keeps the conversion inside the 64-bit
    // range.
    if (px >= 1.0 && px <= double(kMaxSide))
      fields.insert_or_assign(key, std::uint64_t(px));
    else
      fields.insert_or_assign(key, std::int64_t(std::clamp(px, -1e15, 1e15)));
    fields.erase("__preset");
  }
}

// A dropdown over one text entry of the form. The fallback is only displayed: nothing is written
// until the user picks something.
template <class Options>
void text_choice(uik::Ui& ui, json::Object& fields, std::string_view key, std::string_view id,
                 std::string_view fallback, const Options& options, float width) {
  const std::string* now = nd_text(fields, key);
  std::string_view value = now != nullptr ? std::string_view(*now) : fallback;
  // `value` may still view the old string inside `fields`, so the new one is built as its own
  // string before the entry is replaced.
  if (widgets::dropdown(ui, id, value, options, width))
    fields.insert_or_assign(key, std::string(value));
}

// Each control reads the form and writes its change back at once, so the controls below it already
// see the change in the same frame. The size message, for one, reflects what was just typed above
// it.
void details_pane(uik::Ui& ui, json::Object& fields) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.vertical([&](uik::Ui& pane) {
    pane.set_width(kDetailsPane);
    pane.spacing_mut().item_spacing.y = 2.0f;
    nd_text_item(pane, i18n::t("PRESET DETAILS"), proportional(11.0f), t.text);
    pane.add_space(4.0f);
    const std::string* name = nd_text(fields, "name");
    // The placeholder name is shown without being stored; "name" enters the form on the first
    // edit.
    std::string edited = name != nullptr ? *name : std::string(i18n::t("Untitled-1"));
    if (pane.add(uik::TextEdit::singleline(edited).with_desired_width(250.0f).with_id(
                     pane.id().with("nd-name")))
            .changed())
      fields.insert_or_assign("name", std::move(edited));
    pane.add_space(8.0f);

    small_label(pane, "Width");
    pane.horizontal([&](uik::Ui& row) {
      side_field(row, fields, "width");
      // One unit serves both sides. Choosing another only changes how the sizes are displayed, as
      // the form keeps pixels.
      text_choice(
          row, fields, "__unit", "nd-unit", "px",
          [] {
            // Reshapes kUnits into the (code, label) pairs the dropdown takes; the third member is
            // of no use there.
            std::array<std::pair<std::string_view, std::string_view>, std::size(kUnits)> list;
            for (std::size_t i = 0; i < list.size(); ++i)
              list[i] = {kUnits[i].code, kUnits[i].label};
            return list;
          }(),
          kUnitWidth);
    });
    pane.add_space(4.0f);

    small_label(pane, "Height");
    pane.horizontal([&](uik::Ui& row) {
      side_field(row, fields, "height");
      row.add_space(6.0f);
      small_label(row, "Orientation");
      const double w = declared_number(fields, "width");
      const double h = declared_number(fields, "height");
      // Equal sides count as landscape.
      const bool portrait = w < h;
      const bool to_portrait =
          icons::button(row, "rectangle-vertical", portrait, i18n::t("Portrait"), 24.0f).clicked();
      const bool to_landscape =
          icons::button(row, "rectangle-horizontal", !portrait, i18n::t("Landscape"), 24.0f)
              .clicked();
      // Acts only when the button differs from the present orientation, so clicking the lit one
      // changes nothing. On a square, Portrait exchanges two equal sides and just unselects the
      // preset.
      if ((to_portrait && !portrait) || (to_landscape && portrait)) {
        // Both sides were read before either is written, so the exchange needs no further copy:
        // 1800 x 1200 becomes 1200 x 1800. The clamp also turns a side out of range into a usable
        // one.
        fields.insert_or_assign("width", nd_clamped_side(h));
        fields.insert_or_assign("height", nd_clamped_side(w));
        fields.erase("__preset");
      }
    });
    pane.add_space(4.0f);

    if (const auto problem = size_problem(fields)) {
      // Laid out to the pane's width, so unlike the other labels a long message wraps.
      const auto galley = pane.ctx().layout(*problem, proportional(11.5f), t.warning, kDetailsPane);
      const auto [rect, response] = pane.allocate_exact_size(galley->size(), uik::Sense::hover());
      (void)response;
      pane.painter().galley(rect.min, galley, t.warning);
      pane.add_space(4.0f);
    }

    small_label(pane, "Resolution");
    pane.horizontal([&](uik::Ui& row) {
      const std::string* res_unit = nd_text(fields, "__resUnit");
      const bool per_cm = res_unit != nullptr && *res_unit == "cm";
      // Divides for display and multiplies on the way back. With centimetres chosen, an entry of
      // 100 is stored as 254 pixels per inch.
      const double factor = per_cm ? kCmPerInch : 1.0;
      if (const auto v = nd_edit(row, "resolution", resolution_of(fields) / factor,
                                 {1.0f, float(kMaxResolution)}))
        set_resolution(fields, *v * factor);
      text_choice(row, fields, "__resUnit", "nd-resunit", "in", kResUnits, kUnitWidth);
    });
    pane.add_space(4.0f);

    small_label(pane, "Color Mode");
    pane.horizontal([&](uik::Ui& row) {
      text_choice(row, fields, "mode", "nd-mode", "rgb", kModes, kFieldWidth);
      // 0 is none of the listed depths and stands for a depth the declaration could not read.
      std::uint64_t bits = declared_value<std::uint64_t>(fields, "depth").value_or(0);
      if (widgets::dropdown_with_tooltips(row, "nd-depth", bits, kDepths, kUnitWidth))
        fields.insert_or_assign("depth", bits);
    });
    pane.add_space(4.0f);

    small_label(pane, "Background Contents");
    text_choice(pane, fields, "background", "nd-bg", "white", kBackgrounds, 240.0f);
  });
}

}  // namespace

std::span<const Preset> presets() { return kPresets; }
std::span<const std::string_view> categories() { return kCategories; }
std::span<const Unit> units() { return kUnits; }

// Reports the first wrong side, width before height, or nothing when both will do. A missing side
// is no problem, since the fields then show the command's default.
std::optional<std::string> size_problem(const json::Object& fields) {
  for (const auto& [key, label] : {std::pair{"width", "Width"}, std::pair{"height", "Height"}}) {
    const json::Value* v = fields.find(key);
    if (v != nullptr && !nd_side(v))
      return i18n::fmt(i18n::t("{side} must be a whole number of pixels from 1 to {most}"),
                       {{"side", i18n::t(label)}, {"most", std::to_string(kMaxSide)}});
  }
  return std::nullopt;
}

// 1800 pixels at 300 per inch are 6 inches, or 15.24 cm. A resolution below 1 counts as 1, which
// rules out a division by zero.
double to_unit(std::string_view unit, double pixels, double resolution) {
  const double f = per_inch(unit);
  if (f == 0.0) return pixels;
  return pixels / std::max(resolution, 1.0) * f;
}

// The reverse of to_unit(), rounded to whole pixels: 10 cm at 300 per inch is 1181.1 and gives
// 1181. The result is not held to any range; side_field() checks it.
double from_unit(std::string_view unit, double value, double resolution) {
  const double f = per_inch(unit);
  if (f == 0.0) return std::round(value);
  return std::round(value / f * std::max(resolution, 1.0));
}

// Turns one stored entry into form fields plus what a card shows. The initial fields, the cards
// and the duplicate test in remember() all rest on it, so they agree on which entries are usable.
std::optional<RecentDoc> recent_doc(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  const json::Object& e = entry.as_object();
  const auto width = nd_side(e.find("width"));
  const auto height = nd_side(e.find("height"));
  if (!width || !height) return std::nullopt;
  double resolution = kDefaultResolution;
  // A missing resolution falls back to 72, but one that is present and not a number from 1 to
  // kMaxResolution rejects the whole entry.
  if (const json::Value* r = e.find("resolution")) {
    const auto given = nd_number(r);
    if (!given || !std::isfinite(*given) || *given < 1.0 || *given > kMaxResolution)
      return std::nullopt;
    resolution = *given;
  }
  RecentDoc doc;
  const std::string* preset = nd_text(e, "preset");
  // An entry saved without a preset name, or with an empty one, is labelled "Custom".
  doc.label = preset != nullptr && !preset->empty() ? *preset : std::string("Custom");
  // Copies the kept keys and no others, so stray keys in a stored entry do not reach the form.
  for (const std::string_view key : kKeptKeys)
    if (const json::Value* v = e.find(key)) doc.fields.insert_or_assign(key, *v);
  // Written after the loop so that the form has a resolution even when the entry had none.
  doc.fields.insert_or_assign("resolution", resolution);
  const std::string* unit = nd_text(e, "unit");
  doc.fields.insert_or_assign("__unit",
                              unit != nullptr && is_unit(*unit) ? *unit : std::string("px"));
  doc.width = *width;
  doc.height = *height;
  doc.resolution = float(resolution);
  return doc;
}

// Entries that cannot be read are skipped without counting towards kMaxRecent, so they do not take
// the place of usable ones further on.
std::vector<RecentDoc> recent(const AppDocuments& docs) {
  std::vector<RecentDoc> out;
  for (const json::Value& entry : stored(docs)) {
    if (out.size() == kMaxRecent) break;
    if (auto doc = recent_doc(entry)) out.push_back(std::move(*doc));
  }
  return out;
}

// Starts from the default fields and lays the newest usable recent entry over them, so keys which
// that entry lacks keep their defaults.
json::Object initial_fields(const AppDocuments& docs) {
  json::Object fields = UiState::new_document_fields();
  for (const json::Value& entry : stored(docs)) {
    const auto doc = recent_doc(entry);
    if (!doc) continue;
    for (const auto& [key, value] : doc->fields) fields.insert_or_assign(key, value);
    // The id cards() gives to the first recent card, which therefore appears selected when the
    // dialog opens. Both skip unreadable entries, so they mean the same one.
    fields.insert_or_assign("__preset", "__recent0");
    break;
  }
  return fields;
}

// Writes size, resolution, unit and preset id. Colour mode, depth, background and name are not
// touched.
void apply_preset(json::Object& fields, const Preset& preset) {
  // Stored as unsigned integers, because nd_side() refuses every other kind.
  fields.insert_or_assign("width", std::uint64_t{preset.width});
  fields.insert_or_assign("height", std::uint64_t{preset.height});
  fields.insert_or_assign("resolution", std::isfinite(preset.resolution)
                                            ? json::Value(double(preset.resolution))
                                            : json::Value());
  // The untranslated name, so the stored id does not depend on the language.
  fields.insert_or_assign("__preset", std::string(preset.name));
  // Presets of 300 pixels per inch and up are shown in inches, the others in pixels.
  fields.insert_or_assign("__unit", preset.resolution >= 300.0f ? "in" : "px");
}

// Keeps the printed size when the unit is a physical one: 1800 pixels at 300 become 900 at 150,
// still 6 inches. With pixels as the unit the sides stay as they are.
void set_resolution(json::Object& fields, double resolution) {
  // Must be read before the new value is stored, as the ratio below needs both.
  const double old = resolution_of(fields);
  fields.insert_or_assign("resolution",
                          std::isfinite(resolution) ? json::Value(resolution) : json::Value());
  if (unit_of(fields) == "px") return;
  // Written as a negation so that a NaN on either side also ends here: comparing it with 0 is
  // false.
  if (!(resolution != old && resolution > 0.0 && old > 0.0)) return;
  const auto scaled = [&](std::string_view key) {
    const double side = declared_number(fields, key);
    fields.insert_or_assign(key, nd_clamped_side(resolution / old * side));
  };
  scaled("width");
  scaled("height");
  fields.erase("__preset");
}

// Keys that begin with "__" hold the dialog's own state, such as the category and the units, and
// are not passed to the command.
json::Object command_params(const json::Object& fields) {
  json::Object params;
  for (const auto& [key, value] : fields)
    if (!key.starts_with("__")) params.insert_or_assign(key, value);
  return params;
}

// Puts the settings at the front of the stored list. Earlier entries with the same settings are
// removed, so repeating a setting moves it up instead of listing it twice.
void remember(AppDocuments& docs, const json::Object& fields) {
  json::Object entry;
  for (const std::string_view key : kKeptKeys)
    if (const json::Value* v = fields.find(key)) entry.insert_or_assign(key, *v);
  // An id such as "__recent0" names a place in the list, which changes with each insert, so it is
  // not saved as a preset name. The entry then reads "Custom".
  if (const std::string* preset = nd_text(fields, "__preset"); preset && !preset->starts_with("__"))
    entry.insert_or_assign("preset", *preset);
  if (const std::string* unit = nd_text(fields, "__unit")) entry.insert_or_assign("unit", *unit);
  const json::Value made(std::move(entry));
  // Reads the entry back as the dialog later will. One that could not be shown is dropped before
  // the revision or the list changes.
  const auto doc = recent_doc(made);
  if (!doc) return;
  ++docs.engine.prefs_revision;
  auto& list = docs.engine.prefs.recent_new_documents;
  // Compares the fields as read, not the raw entries, so a different preset name alone does not
  // make two entries distinct. The unit is among the fields: the same size in inches and in
  // centimetres gives two. Unreadable old entries are kept here.
  std::erase_if(list, [&](const json::Value& old) {
    const auto kept = recent_doc(old);
    return kept && kept->fields == doc->fields;
  });
  list.insert(list.begin(), made);
  // The newest is at the front, so cutting the end drops the oldest.
  if (list.size() > kMaxRecent) list.resize(kMaxRecent);
}

// A category the user has clicked wins, even Recent with nothing in it. The default depends on
// whether there are recent settings.
std::string current_category(const json::Object& fields, bool any_recent) {
  if (const std::string* category = nd_text(fields, "__category")) return *category;
  return std::string(any_recent ? kRecent : kFilmAndVideo);
}

std::vector<Card> cards(std::string_view category, std::span<const RecentDoc> recent) {
  std::vector<Card> out;
  if (category == kRecent) {
    for (std::size_t i = 0; i < recent.size() && i < kMaxRecent; ++i) {
      const RecentDoc& r = recent[i];
      // The id is the position in the list, so it holds only as long as the list does not change.
      Card c{fmt::format("__recent{}", i),
             std::string(i18n::t(r.label)),
             "px",
             r.fields,
             r.width,
             r.height,
             r.resolution};
      // Captions know inches and pixels. An entry in centimetres, say, keeps "px" on its card,
      // while its "__unit" field still brings the centimetres back on a click.
      if (const std::string* unit = nd_text(r.fields, "__unit"); unit && *unit == "in")
        c.unit = "in";
      // Makes a click store this card's id, which card_pane() compares to mark the selected card.
      c.fields.insert_or_assign("__preset", c.id);
      out.push_back(std::move(c));
    }
    return out;
  }
  // A category that matches no preset gives an empty list, which card_pane() accepts.
  for (const Preset& p : kPresets) {
    if (p.category != category) continue;
    json::Object fields;
    // Filled by the same function that applies a preset, so clicking the card has the same result
    // as calling it.
    apply_preset(fields, p);
    out.push_back(Card{std::string(p.name), std::string(i18n::t(p.name)),
                       p.resolution >= 300.0f ? "in" : "px", std::move(fields), p.width, p.height,
                       p.resolution});
  }
  return out;
}

// A card in inches converts its pixels first: 1800 x 1200 at 300 is captioned as 6 by 4 inches.
// Other cards show the pixel sides directly.
std::string caption(const Card& card) {
  const std::string res = widgets::fmt_num(card.resolution);
  if (card.unit == "in")
    return fmt::format("{} x {} in @ {} ppi",
                       widgets::fmt_num(to_unit("in", card.width, card.resolution)),
                       widgets::fmt_num(to_unit("in", card.height, card.resolution)), res);
  return fmt::format("{} x {} px @ {} ppi", widgets::fmt_num(card.width),
                     widgets::fmt_num(card.height), res);
}

// Takes the English text, which serves as the translation key, so callers must not translate it
// first.
void small_label(uik::Ui& ui, std::string_view text) {
  const Tokens t = paint_util::tokens_of(ui);
  nd_text_item(ui, i18n::t(text), proportional(11.5f), t.text);
}

// Lays out the dialog: the category row, a line, then the cards beside the details. All state
// between frames lives in `fields`; the cards are made anew on each call.
void body(uik::Ui& ui, json::Object& fields, std::span<const RecentDoc> recent) {
  const std::string category = current_category(fields, !recent.empty());
  category_row(ui, fields, category);
  ui.add_space(6.0f);
  widgets::hairline(ui);
  ui.add_space(8.0f);
  // Owned here because card_pane() only gets a view of the cards and keeps a pointer to the
  // clicked one until it has copied its fields.
  const std::vector<Card> shown = cards(category, recent);
  const float content = ui.ctx().screen_rect().height();
  // Between 300 and 400 points: a screen 600 high gives 380, one of 1080 gives 400 and one of 480
  // gives 300.
  const float height = std::clamp(content - 220.0f, 300.0f, 400.0f);
  ui.horizontal([&](uik::Ui& main) {
    // With the spacing at 0, the space between the panes is just the 10 points added below.
    main.spacing_mut().item_spacing.x = 0.0f;
    main.set_min_height(height);
    card_pane(main, fields, category, shown, height);
    main.add_space(10.0f);
    details_pane(main, fields);
  });
  ui.add_space(12.0f);
}

}  // namespace corvanthel_ui::new_doc_ui
