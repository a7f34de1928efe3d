// The type tools' options bar, the font family picker and the family list, and the style lookups
// the type controls share: the styles at the target text and the face names of a family.
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_text/engine.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "tools/tool_row.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/font_names.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::type_tool {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace dtext = corvanthel_doc::text;

namespace {

// The band name of a rounded weight.
std::string_view weight_band(std::int32_t w) {
  // Upper bounds are inclusive: 450 is still Regular and 451 is Medium.
  if (w <= 150) return "Thin";
  if (w <= 250) return "ExtraLight";
  if (w <= 350) return "Light";
  if (w <= 450) return "Regular";
  if (w <= 550) return "Medium";
  if (w <= 650) return "SemiBold";
  if (w <= 750) return "Bold";
  if (w <= 850) return "ExtraBold";
  return "Black";
}

// Lowercases through ICU, so letters outside ASCII fold as well. The font search passes both the
// query and the names through it, which makes the match ignore case.
std::string lower(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), std::int32_t(s.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}


}  // namespace

// The target text layer of the type controls: the edited layer, else the active type layer.
const dtext::TextLayer* target_text(const DocumentsView& view, std::uint64_t* id) {
  // The pointer leads into the document and is only good until the next command changes it. The id
  // is written only when a text layer is found, so callers must set their own default.
  const corvanthel_engine::DocState* state = view.docs.engine.active_doc();
  if (state == nullptr) return nullptr;
  std::optional<corvanthel_doc::LayerId> layer;
  if (view.ui.ui_state.text_edit) {
    layer = corvanthel_doc::LayerId{view.ui.ui_state.text_edit->layer};
  } else {
    layer = state->active_layer();
  }
  if (!layer) return nullptr;
  const corvanthel_doc::Layer* l = state->doc->layer(*layer);
  const auto* t = l != nullptr ? std::get_if<dtext::TextLayer>(&l->content.kind) : nullptr;
  if (t != nullptr && id != nullptr) *id = layer->value;
  return t;
}

// Turns weight and italic pairs into style names, lightest first and upright before italic.
// Weights 400 and 700, each with an italic, give Regular, Italic, Bold, Bold Italic.
std::vector<std::string> face_names(std::vector<std::pair<float, bool>> faces) {
  struct Entry {
    std::int32_t weight;
    bool italic;
    std::string name;
  };
  std::vector<Entry> entries;
  for (const auto& [weight, italic] : faces) {
    // The clamp keeps the value inside the range of a 32-bit integer, since converting a larger
    // float would be undefined.
    const auto w = std::int32_t(std::clamp(std::round(double(weight)), -1e9, 1e9));
    const std::string_view band = weight_band(w);
    std::string name(band);
    // The italic of the Regular band is called plain "Italic"; other bands get the word appended.
    if (italic) name = band == "Regular" ? std::string("Italic") : name + " Italic";
    entries.push_back({w, italic, std::move(name)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.weight, a.italic, a.name) < std::tie(b.weight, b.italic, b.name);
  });
  std::vector<std::string> out;
  // Sorting has put equal faces side by side, so comparing with the last name is enough: two
  // upright faces of weight 400 give one Regular.
  for (const Entry& e : entries)
    if (out.empty() || out.back() != e.name) out.push_back(e.name);
  return out;
}

std::vector<std::string> styles(std::string_view family) {
  std::vector<std::pair<float, bool>> faces;
  try {
    // The lock is held until the end of the try block, while the shared font list is read. Weights
    // and italic flags are copied out, so the naming runs without it.
    auto [lock, engine] = corvanthel_text::shared();
    for (const auto& f : engine.fonts.faces(family)) faces.emplace_back(f.weight, f.italic);
  } catch (const std::exception&) {
    // Drops faces gathered before the failure, so a half-read family is treated like an unknown
    // one.
    faces.clear();
  }
  std::vector<std::string> names = face_names(std::move(faces));
  // An unknown or unreadable family still offers one entry, so callers never get an empty list.
  if (names.empty()) names.emplace_back(i18n::t("Regular"));
  return names;
}

const std::vector<std::string>& families() {
  // Built on the first call and then kept for the life of the process, because the picker walks it
  // on every frame it is open. A failure to read the fonts is kept as an empty list.
  static const std::vector<std::string> kFamilies = [] {
    try {
      auto [lock, engine] = corvanthel_text::shared();
      std::vector<std::string> names = engine.fonts.families();
      std::erase_if(names, [](const std::string& n) { return n.starts_with('.'); });
      std::sort(names.begin(), names.end());
      // std::unique only removes neighbours, so the sort has to come first.
      names.erase(std::unique(names.begin(), names.end()), names.end());
      return names;
    } catch (const std::exception&) {
      return std::vector<std::string>{};
    }
  }();
  return kFamilies;
}

std::optional<std::pair<dtext::CharStyle, dtext::ParagraphStyle>> styles_at(
    const DocumentsView& view) {
  const dtext::TextLayer* t = target_text(view);
  if (t == nullptr) return std::nullopt;
  // Offset 0 picks the first run; only a real selection in the open edit moves it, to the
  // selection's first character. The caret counts characters and the runs count bytes, hence the
  // conversion.
  std::size_t offset = 0;
  if (const auto& edit = view.ui.ui_state.text_edit; edit && edit->caret != edit->anchor)
    offset = corvanthel_text::layout::byte_index(t->text, std::min(edit->caret, edit->anchor));
  const auto pick = [offset](const auto& runs) {
    std::size_t end = 0;
    for (const auto& run : runs) {
      end += run.first;
      // A run covers its start but not its end. With runs of 3 and 5 bytes, offset 3 fails 3 > 3
      // and takes the second run, where 8 > 3.
      if (end > offset) return run.second;
    }
    // An offset at or past the end of the text takes the last run. This needs at least one run,
    // which is why both lists are tested for emptiness before pick is called.
    return runs.back().second;
  };
  const auto chars = t->char_runs();
  if (chars.empty()) return std::nullopt;
  const auto paras = t->paragraph_runs();
  dtext::ParagraphStyle para;
  if (!paras.empty()) {
    para = pick(paras);
  } else {
    // The default paragraph: left, no indents or spaces, leading 1.2, no hyphenation.
    para = dtext::ParagraphStyle{};
  }
  return std::pair{pick(chars), para};
}

// Returns true only in the frame a font is chosen, and family is written only then.
bool font_picker(uik::Ui& ui, std::string& family, float width) {
  const uik::Id id = ui.id().with("type-font-picker");
  bool chose = false;
  uik::ComboBox(id, font_names::display_name(family))
      .with_width(width)
      .with_height(460.0f)
      .show_ui(ui, [&](uik::Ui& popup) {
        uik::Context ctx = popup.ctx();
        // The popup is rebuilt every frame, so the search text is kept in the context's temporary
        // data under the picker's id.
        std::string query = ctx.data().get_temp<std::string>(id).value_or(std::string());
        const uik::Response field = popup.add(uik::TextEdit::singleline(query)
                                                  .with_desired_width(200.0f)
                                                  .with_hint_text(std::string(i18n::t("Search fonts"))));
        // Gives the field the keyboard as soon as the popup opens, and stops asking once something
        // has been typed.
        if (!field.has_focus() && query.empty()) field.request_focus();
        ctx.data().insert_temp(id, query);
        const std::string wanted = lower(query);
        for (const std::string& name : families()) {
          const std::string shown = font_names::display_name(name);
          // A font matches by its stored name or by the name shown, so either spelling finds it.
          if (!wanted.empty() && lower(name).find(wanted) == std::string::npos &&
              lower(shown).find(wanted) == std::string::npos)
            continue;
          if (popup.selectable_label(name == family, shown).clicked()) {
            family = name;
            chose = true;
            // Forgetting the query lets the next opening start with the full list.
            ctx.data().remove<std::string>(id);
            popup.close_menu();
          }
        }
      });
  return chose;
}

// Redrawn every frame. Most controls write the new value to the tool options and also pass it to
// apply; the values shown come from the target layer whenever there is one.
void options_bar(const ToolMenuContext& c, uik::Ui& ui) {
  UiState& s = c.ui.ui_state;
  ToolOptions& o = s.tool_options;
  std::uint64_t target_id = 0;
  const dtext::TextLayer* target = target_text(c, &target_id);
  const float scale = shown_scale(c);

  // What the bar shows: the target's first run (or the selection's), else the tool options.
  std::string family = o.type_font, style = o.type_style;
  float size = o.type_size;
  uik::Rgba color{};
  {
    const auto& fg = c.docs.engine.tool.foreground;
    color = {fg[0], fg[1], fg[2], 1.0f};
  }
  if (target != nullptr) {
    family = target->font_family;
    const auto runs = target->char_runs();
    // A first run without a style name is shown as Regular, as is a layer without runs.
    style = runs.empty() || runs.front().second.font_style.empty() ? std::string("Regular")
                                                                   : runs.front().second.font_style;
    const auto gathered = styles_at(c);
    // The layer stores points, while the bar shows them multiplied by the scale: 12 pt at scale 2
    // reads 24. The size field divides by the same factor before sending.
    size = (gathered ? gathered->first.size_pt : target->size_pt) * scale;
    const auto rgb = target->color.to_rgb();
    color = {rgb[0], rgb[1], rgb[2], 1.0f};
  }

  // 1. Orientation.
  if (icons::button(ui, "text-cursor", false, i18n::t("Toggle text orientation"), 24.0f).clicked() &&
      target != nullptr) {
    const bool vertical = target->orientation == dtext::Orientation::Vertical;
    const std::string id =
        std::string("type.orientation.") + (vertical ? "horizontal" : "vertical");
    // A refused command leaves the layer as it was, and its message goes to the status line.
    if (auto done = c.door.run(id, json::Object{{"layer", target_id}}); !done) {
      s.status = done.error().message;
      s.status_error = true;
    }
    // The command may have changed the document, so the pointer and id are read again before the
    // controls below use them.
    target = target_text(c, &target_id);
  }
  // 2. Family, and the style that goes with it.
  if (font_picker(ui, family, 170.0f)) {
    o.type_font = family;
    const std::vector<std::string> list = styles(family);
    // The current style is kept if the new family has it; otherwise the first in the list, the
    // lightest, takes its place. Font and style then go out in one change, so the layer is not
    // left with a style its family lacks.
    if (std::find(list.begin(), list.end(), style) == list.end())
      style = list.empty() ? std::string("Regular") : list.front();
    o.type_style = style;
    apply(c, json::Object{{"font", family}, {"fontStyle", style}});
  }
  // 3. Style.
  {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : styles(family)) entries.emplace_back(name, name);
    std::string chosen = style;
    if (widgets::dropdown(ui, "type-style", chosen, entries, 110.0f) && chosen != style) {
      o.type_style = chosen;
      apply(c, json::Object{{"fontStyle", chosen}});
    }
  }
  // 4. Size.
  {
    const auto [slot, response] = ui.allocate_exact_size({18.0f, 22.0f}, uik::Sense::hover());
    (void)response;
    uik::Context ctx = ui.ctx();
    const Tokens tokens = Tokens::get(ctx);
    const uik::Vec2 mid = slot.center();
    icons::image(ui, "type", tokens.text_muted,
                 uik::Rect{{mid.x - 6.5f, mid.y - 6.5f}, {mid.x + 6.5f, mid.y + 6.5f}});
    float shown = size;
    if (widgets::value_field(ui, shown, {1.0f, 1296.0f}, "pt", 66.0f).changed()) {
      o.type_size = shown;
      // Turns the shown size back into the layer's own points: 30 typed at scale 2 sends 15. A
      // result that is not finite goes out as null.
      const double sent = double(shown) / double(scale);
      apply(c, json::Object{{"size", std::isfinite(sent) ? json::Value(sent) : json::Value()}});
    }
  }
  // 5. Anti-aliasing.
  {
    static constexpr std::pair<std::string_view, std::string_view> kMethods[] = {
        {"none", "None"}, {"sharp", "Sharp"}, {"crisp", "Crisp"}, {"strong", "Strong"},
        {"smooth", "Smooth"}};
    std::string_view picked = o.type_aa;
    // The picked value starts as a view of the stored option, so it must be compared before that
    // option is assigned.
    if (widgets::dropdown(ui, "type-aa", picked, kMethods, 80.0f) && picked != o.type_aa) {
      o.type_aa = std::string(picked);
      if (target != nullptr) {
        json::Object params{{"layer", target_id}, {"antialias", o.type_aa}};
        // During an open edit the change carries the edit's key and so joins its undo step.
        if (s.text_edit) params.insert_or_assign("coalesce", s.text_edit->key);
        (void)c.door.run("type.edit", params);
      }
    }
  }
  // 6. to 8. Alignment between separators.
  panels::separator(ui);
  {
    static constexpr std::array<std::array<std::string_view, 3>, 3> kAlign{{
        {"left", "par-left", "Left align text"},
        {"center", "par-center", "Center text"},
        {"right", "par-right", "Right align text"},
    }};
    // Packs the alignment buttons closely; the spacing is set to 8 afterwards, or the rest of the
    // bar would be squeezed too.
    ui.spacing_mut().item_spacing.x = 2.0f;
    for (const auto& [value, icon, tip] : kAlign) {
      if (icons::button(ui, icon, o.type_align == value, i18n::t(tip), 24.0f).clicked()) {
        o.type_align = std::string(value);
        apply(c, json::Object{{"align", std::string(value)}});
      }
    }
    ui.spacing_mut().item_spacing.x = 8.0f;
  }
  panels::separator(ui);
  // 9. Colour.
  {
    // The button edits a copy, and comparing it with the starting colour tells whether a change
    // has to be sent this frame.
    uik::Rgba edited = color;
    const uik::Response swatch = uik::color_edit_button(ui, edited, false);
    (void)swatch.on_hover_text(std::string(i18n::t("Set the text color")));

    if (edited != color) apply(c, json::Object{{"color", srgb_hex(edited.r, edited.g, edited.b)}});
  }
  // 10. Commit and cancel while an edit is open.
  if (s.text_edit) {
    ui.add_space(8.0f);
    const std::string commit_tip = i18n::fmt(i18n::t("Commit any current edits ({key})"),
                                             {{"key", shortcuts::pretty("Cmd+Enter")}});
    // Both buttons are drawn before either result is acted on, so the row is complete even in the
    // frame that closes the edit. Commit takes precedence if both report a click.
    const bool commit_now = icons::button(ui, "check", false, commit_tip, 24.0f).clicked();
    const bool cancel_now =
        icons::button(ui, "ban", false, i18n::t("Cancel any current edits (Esc)"), 24.0f).clicked();
    if (commit_now) commit(c);
    else if (cancel_now) cancel(c);
  }
}

}  // namespace corvanthel_ui::type_tool
