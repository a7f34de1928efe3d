// The Character and Paragraph sections of the dock's character group and of the Properties
// panel, the Type Options group, and the recolouring of selected text by a new foreground colour.
#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_text/layout.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/props_layout.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/type_tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"

namespace corvanthel_ui::type_tool {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace dtext = corvanthel_doc::text;

namespace {

// A NaN or an infinity has no JSON form, so it turns into null. The callers below also pass
// quotients such as a size divided by the shown scale, and a scale of 0 would give infinity or
// NaN.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// A button of the toggle and alignment rows: filled with the selection colour and outlined when
// active, filled only while hovered otherwise; the response and the colour for its face.
std::pair<uik::Response, uik::Color32> tile(uik::Ui& ui, float width, bool active,
                                            std::string_view tooltip) {
  // The height is fixed at 24 and just the width varies, so a row of tiles stays level. The tile
  // draws no face itself: the caller draws it inside the returned response's rect and tests the
  // same response for a click.
  auto [rect, response] = ui.allocate_exact_size({width, 24.0f}, uik::Sense::click_());
  uik::Context ctx = ui.ctx();
  const Tokens t = Tokens::get(ctx);
  const float radius = std::clamp(t.radius_sm, 0.0f, 255.0f);
  if (active) {
    ui.painter().rect(rect, uik::Rounding::same(radius), t.accent_soft, {1.0f, t.accent});
  } else if (response.hovered()) {
    ui.painter().rect_filled(rect, uik::Rounding::same(radius), t.control_hover);
  }
  // The tooltip key is translated here, so callers pass the English text untranslated.
  response = response.on_hover_text(std::string(i18n::t(tooltip)));
  return std::pair<uik::Response, uik::Color32>(response, active ? t.text_strong : t.text);
}

// The kerning text of a style: its manual kern when there is one, else its kind.
std::string kerning_text(const dtext::CharStyle& s) {
  // A manual kern wins over the kind and is rounded to a whole number: -19.6 gives "-20". A kern
  // of 0.3 is not zero, so it takes this branch too and gives "0". NaN and infinity fall through
  // to the kind.
  if (std::isfinite(s.kern) && s.kern != 0.0f) return std::to_string(std::lround(s.kern));
  switch (s.kerning) {
    case dtext::Kerning::Metrics: return "Metrics";
    case dtext::Kerning::Optical: return "Optical";
    // Off shares the "0" below with a manual kern that rounds to zero.
    case dtext::Kerning::Off: break;
  }
  return "0";
}

// The style of the character at byte `at` of the layer.
std::optional<dtext::CharStyle> style_at_byte(const dtext::TextLayer& t, std::size_t at) {
  // Runs store lengths, not positions, so `end` adds them up to the exclusive end of the current
  // run. With runs of 5 and 3 bytes, byte 4 falls in the first (5 > 4), while byte 5 falls in the
  // second (5 > 5 fails, 8 > 5 holds). A run of length zero never matches.
  std::size_t end = 0;
  const auto runs = t.char_runs();
  for (const auto& run : runs) {
    end += run.first;
    if (end > at) return run.second;
  }
  // A position at or past the end of the text takes the last run's style; nullopt comes back just
  // when there are no runs at all.
  if (!runs.empty()) return runs.back().second;
  return std::nullopt;
}


// Draws the rows top to bottom from one reading of the style. The widgets edit local copies, and a
// change reaches the text as a command holding just the properties that were changed, leaving the
// style's other properties unmentioned.
void character_section(const ToolMenuContext& c, uik::Ui& ui, const dtext::CharStyle& style,
                       const dtext::ParagraphStyle& para) {
  const float w = ui.available_width();
  // Width of one field when two share a row: 52 is two leading cells of 22 plus a 4 gap, and 8 is
  // the space between the halves. A width of 260 gives (260 - 60) / 2 = 100. Below 132 the minimum
  // of 36 takes over and the row grows wider than the panel.
  const float f = std::max((w - 52.0f - 8.0f) * 0.5f, 36.0f);
  // Size and leading are multiplied by this for display and divided by it again before they are
  // sent. At a scale of 2, a stored 12 pt shows as 24, and typing 30 sends 15.
  const float scale = shown_scale(c);
  UiState& s = c.ui.ui_state;
  std::uint64_t layer_id = 0;
  // May be null, in which case the kerning field falls back to the gathered style.
  const dtext::TextLayer* layer = target_text(c, &layer_id);
  const auto row = [&ui](auto&& body) {
    ui.horizontal([&](uik::Ui& r) {
      r.spacing_mut().item_spacing.x = 8.0f;
      body(r);
    });
    ui.add_space(4.0f);
  };

  // 1. and 2. Family and face.
  const std::string current_face = style.font_style.empty() ? "Regular" : style.font_style;
  // The picker writes its choice into this copy, so `style` keeps the old family for the rest of
  // the frame.
  std::string family = style.font_family;
  row([&](uik::Ui& r) {
    if (font_picker(r, family, w)) {
      // The choice is kept as the type tool's own option too, besides being applied to the text.
      s.tool_options.type_font = family;
      // The current face survives a change of family when the new family also has it: Bold stays
      // Bold. Otherwise the first face listed is taken. Family and face travel in one command, so
      // the text is not left between the two with a face the new family lacks.
      const std::vector<std::string> faces = styles(family);
      const std::string face =
          std::find(faces.begin(), faces.end(), current_face) != faces.end() ? current_face
                                                                              : faces.front();
      apply(c, json::Object{{"font", family}, {"fontStyle", face}});
    }
  });
  row([&](uik::Ui& r) {
    std::vector<std::pair<std::string, std::string>> entries;
    // The name serves as both key and label, so face names appear untranslated.
    for (const std::string& name : styles(style.font_family)) entries.emplace_back(name, name);
    std::string face = current_face;
    // Picking the face that is already set sends no command.
    if (widgets::dropdown(r, "props-type-style", face, entries, w) && face != current_face)
      apply(c, json::Object{{"fontStyle", face}});
  });
  // 3. Size and leading.
  row([&](uik::Ui& r) {
    const float shown = style.size_pt * scale;
    // The limits apply to the shown value, not the stored one: at a scale of 2, the range 0.1 to
    // 1296 means 0.05 to 648 in the document.
    if (auto v = num_field(r, "tT", "Font size", shown, {0.1f, 1296.0f}, "pt", f)) {
      // The tool option keeps the number as typed, while the command gets it divided by the scale.
      s.tool_options.type_size = *v;
      apply(c, json::Object{{"size", finite_or_null(double(*v) / double(scale))}});
    }
    // Leading without a value is automatic and is worked out for display: 10 pt at an auto-leading
    // of 1.2 and a scale of 2 shows 24. A number typed into the field is sent as explicit leading.
    const float leading = style.leading_pt
                              ? *style.leading_pt * scale
                              : style.size_pt * std::max(para.auto_leading, 0.01f) * scale;
    if (auto v = num_field(r, "A\u2195", "Leading (set to the font size \u00d7 auto-leading when Auto)",
                           leading, {0.1f, 5000.0f}, "pt", f))
      apply(c, json::Object{{"leading", finite_or_null(double(*v) / double(scale))}});
  });
  // 4. Kerning and tracking.
  row([&](uik::Ui& r) {
    r.horizontal([&](uik::Ui& k) {
      k.spacing_mut().item_spacing.x = 4.0f;
      // The cell senses hovering alone; it exists to carry the icon and the tooltip, and clicking
      // it does nothing.
      const auto [cell, response] = k.allocate_exact_size({22.0f, 22.0f}, uik::Sense::hover());
      uik::Context ctx = k.ctx();
      icons::image(k, "text-cursor", Tokens::get(ctx).text,
                   uik::Rect::from_center_size(cell.center(), {12.0f, 12.0f}));
      (void)response.on_hover_text(
          "Kerning: Metrics, Optical or a value in 1/1000 em (Alt+\u2190/\u2192 at the caret)");
      std::string text = kerning_text(style);
      const auto& edit = s.text_edit;
      // With a bare caret the field shows the kerning of the character before it, because that is
      // the character an edit here changes. At caret 0 there is none, so the gathered style's text
      // stays. The test for zero must come before the subtraction below, since the position is
      // unsigned and would wrap.
      if (edit && edit->caret == edit->anchor && edit->caret > 0 && layer != nullptr) {
        // The caret is not a byte offset, while style_at_byte expects one, hence the conversion.
        if (auto before = style_at_byte(
                *layer, corvanthel_text::layout::byte_index(layer->text, edit->caret - 1)))
          text = kerning_text(*before);
      }
      if (auto v = kerning_field(k, text, f)) {
        // A bare caret at 5 sets the kerning of the range 4 to 5, and at 0 the typed value is
        // dropped. With a selection, or with no text being edited, the value goes through apply
        // like the other properties.
        if (edit && edit->caret == edit->anchor) {
          if (edit->caret > 0)
            (void)c.door.run("type.edit",
                             json::Object{{"layer", edit->layer},
                                          {"range", json::Array{std::uint64_t{edit->caret - 1},
                                                                std::uint64_t{edit->caret}}},
                                          {"kerning", *v}});
        } else {
          apply(c, json::Object{{"kerning", *v}});
        }
      }
    });
    if (auto v = num_field(r, "VA", "Tracking (1/1000 em)", style.tracking, {-1000.0f, 10000.0f},
                           "", f))
      apply(c, json::Object{{"tracking", finite_or_null(*v)}});
  });
  // 5. Scales.
  row([&](uik::Ui& r) {
    // The style holds a factor and the field shows a percentage, so 1.0 appears as 100. The
    // command is given the percentage as it stands: typing 150 sends 150, not 1.5.
    if (auto v = num_field(r, "\u2195T", "Vertical scale", style.vertical_scale * 100.0f,
                           {0.0f, 1000.0f}, "%", f))
      apply(c, json::Object{{"verticalScale", finite_or_null(*v)}});
    if (auto v = num_field(r, "\u2194T", "Horizontal scale", style.horizontal_scale * 100.0f,
                           {0.0f, 1000.0f}, "%", f))
      apply(c, json::Object{{"horizontalScale", finite_or_null(*v)}});
  });
  // 6. Baseline shift and colour.
  row([&](uik::Ui& r) {
    if (auto v = num_field(r, "A\u00aa", "Baseline shift", style.baseline_shift_pt,
                           {-1296.0f, 1296.0f}, "pt", f))
      apply(c, json::Object{{"baselineShift", finite_or_null(*v)}});
    r.horizontal([&](uik::Ui& g) {
      g.spacing_mut().item_spacing.x = 4.0f;
      (void)g.add(uik::Label(std::string(i18n::t("Color"))))
          .on_hover_text(std::string(i18n::t("Text color")));
      const auto rgb = style.color.to_rgb();
      uik::Rgba color{rgb[0], rgb[1], rgb[2], 1.0f};
      // Whether a command is sent depends on comparing the colour before and after, not on the
      // button's response. A frame that leaves the colour alone therefore sends nothing, even
      // while the picker is open.
      const uik::Rgba before = color;
      (void)uik::color_edit_button(g, color, false);
      if (color != before) apply(c, json::Object{{"color", srgb_hex(color.r, color.g, color.b)}});
    });
  });
  // 7. The eight toggles.
  ui.horizontal([&](uik::Ui& r) {
    r.spacing_mut().item_spacing.x = 2.0f;
    // Eight tiles with seven gaps of 2 between them, hence 14: a width of 254 gives 30 each.
    // Rounding down keeps the row from exceeding the width, until the minimum of 20 applies.
    const float b = std::max(std::floor((w - 14.0f) / 8.0f), 20.0f);
    const uik::FontId letters{13.0f, uik::FontFamily::proportional()};
    const uik::FontId bold{13.0f, uik::FontFamily::named("semibold")};
    // Returns the rectangle of the drawn text, which the script, underline and strikethrough tiles
    // use to place their marks against the letter.
    const auto face = [&](uik::Rect rect, const char* text, uik::FontId font, uik::Color32 ink) {
      return r.painter().text(rect.center(), uik::Align2::center_center(), text, font, ink);
    };
    {
      auto [resp, ink] = tile(r, b, style.faux_bold, "Faux Bold");
      face(resp.rect, "T", bold, ink);
      if (resp.clicked()) apply(c, json::Object{{"fauxBold", !style.faux_bold}});
    }
    {
      auto [resp, ink] = tile(r, b, style.faux_italic, "Faux Italic");
      // The slanted T is drawn from two lines instead of a glyph: a bar 8 wide, and a stem that
      // leans 3 to the left over its height of 10.
      const uik::Vec2 m = resp.rect.center();
      r.painter().line_segment({m.x - 3.0f, m.y - 5.0f}, {m.x + 5.0f, m.y - 5.0f}, {1.3f, ink});
      r.painter().line_segment({m.x + 1.0f, m.y - 5.0f}, {m.x - 2.0f, m.y + 5.0f}, {1.3f, ink});
      if (resp.clicked()) apply(c, json::Object{{"fauxItalic", !style.faux_italic}});
    }
    // Both caps tiles write the same property, so they exclude each other. Clicking the active one
    // returns to "normal"; clicking the other switches straight over without passing through it.
    const bool all_caps = style.caps == dtext::Caps::AllCaps;
    const bool small_caps = style.caps == dtext::Caps::SmallCaps;
    {
      auto [resp, ink] = tile(r, b, all_caps, "All Caps");
      face(resp.rect, "TT", letters, ink);
      if (resp.clicked()) apply(c, json::Object{{"caps", all_caps ? "normal" : "allCaps"}});
    }
    {
      auto [resp, ink] = tile(r, b, small_caps, "Small Caps");
      face(resp.rect, "T\u1d1b", letters, ink);
      if (resp.clicked()) apply(c, json::Object{{"caps", small_caps ? "normal" : "smallCaps"}});
    }
    const bool sup = style.position == dtext::BaselinePosition::Superscript;
    const bool sub = style.position == dtext::BaselinePosition::Subscript;
    // Superscript comes first, then Subscript. They share one property in the same way as the caps
    // tiles, so clicking the active one gives "normal".
    for (const bool up : {true, false}) {
      const bool on = up ? sup : sub;
      auto [resp, ink] = tile(r, b, on, up ? "Superscript" : "Subscript");
      const uik::Rect t = face(resp.rect, "T", letters, ink);
      // The small 1 sits just right of the T: its top meets the letter's top for superscript, its
      // bottom the letter's bottom for subscript.
      r.painter().text(up ? uik::Vec2{t.max.x + 1.0f, t.min.y} : uik::Vec2{t.max.x + 1.0f, t.max.y},
                       up ? uik::Align2::left_top() : uik::Align2{uik::Align::Min, uik::Align::Max}, "1",
                       uik::FontId{8.0f, uik::FontFamily::proportional()}, ink);
      if (resp.clicked())
        apply(c, json::Object{{"baseline", on ? "normal" : (up ? "superscript" : "subscript")}});
    }
    {
      auto [resp, ink] = tile(r, b, style.underline, "Underline");
      const uik::Rect t = face(resp.rect, "T", letters, ink);
      r.painter().hline(t.min.x, t.max.x, t.max.y - 2.0f, {1.0f, ink});
      if (resp.clicked()) apply(c, json::Object{{"underline", !style.underline}});
    }
    {
      auto [resp, ink] = tile(r, b, style.strikethrough, "Strikethrough");
      const uik::Rect t = face(resp.rect, "T", letters, ink);
      r.painter().hline(t.min.x - 1.0f, t.max.x + 1.0f, t.center().y, {1.0f, ink});
      if (resp.clicked()) apply(c, json::Object{{"strikethrough", !style.strikethrough}});
    }
  });
  ui.add_space(4.0f);
}

void paragraph_section(const ToolMenuContext& c, uik::Ui& ui, const dtext::ParagraphStyle& para) {
  const float w = ui.available_width();
  const float f = std::max((w - 52.0f - 8.0f) * 0.5f, 36.0f);
  // One alignment button: the value it sends and the shape of its icon. The lengths are fractions
  // of the icon's width for its four lines, from top to bottom.
  struct Align {
    dtext::TextAlign align;
    const char* value;
    const char* tooltip;
    float lengths[4];
    float place;  // 0 left, 0.5 centred, 1 right
  };
  static constexpr Align kAligns[] = {
      {dtext::TextAlign::Left, "left", "Left align text", {1, 0.62f, 1, 0.62f}, 0.0f},
      {dtext::TextAlign::Center, "center", "Center text", {1, 0.62f, 1, 0.62f}, 0.5f},
      {dtext::TextAlign::Right, "right", "Right align text", {1, 0.62f, 1, 0.62f}, 1.0f},
      {dtext::TextAlign::JustifyLeft, "justifyLeft", "Justify last left", {1, 1, 1, 0.55f}, 0.0f},
      {dtext::TextAlign::JustifyCenter, "justifyCenter", "Justify last centered",
       {1, 1, 1, 0.55f}, 0.5f},
      {dtext::TextAlign::JustifyRight, "justifyRight", "Justify last right", {1, 1, 1, 0.55f},
       1.0f},
      {dtext::TextAlign::JustifyAll, "justifyAll", "Justify all", {1, 1, 1, 1}, 0.0f},
  };
  ui.horizontal([&](uik::Ui& r) {
    r.spacing_mut().item_spacing.x = 2.0f;
    // Seven tiles with six gaps of 2, hence 12: a width of 222 gives 30 each. A new entry in the
    // table means changing both numbers.
    const float a = std::max(std::floor((w - 12.0f) / 7.0f), 20.0f);
    for (const Align& k : kAligns) {
      auto [resp, ink] = tile(r, a, para.align == k.align, k.tooltip);
      const uik::Rect box = uik::Rect::from_center_size(resp.rect.center(), {12.0f, 10.0f});
      for (int i = 0; i < 4; ++i) {
        const float len = 12.0f * k.lengths[i];
        // The space a short line leaves over is shared out by `place`. A length of 0.62 makes 7.44
        // of 12 and leaves 4.56, so the line starts at 0, 2.28 or 4.56 for left, centre or right.
        const float x0 = box.min.x + (12.0f - len) * k.place;
        // Dividing by 3 rather than 4 puts the first line on the top edge of the box and the
        // fourth on the bottom edge.
        const float y = box.min.y + 10.0f * float(i) / 3.0f;
        r.painter().hline(x0, x0 + len, y, {1.5f, ink});
      }
      // An alignment has no off state, so clicking the active one sends the same value again.
      if (resp.clicked()) apply(c, json::Object{{"align", k.value}});
    }
  });
  ui.add_space(4.0f);
  const auto row = [&ui](auto&& body) {
    ui.horizontal([&](uik::Ui& r) {
      r.spacing_mut().item_spacing.x = 8.0f;
      body(r);
    });
    ui.add_space(4.0f);
  };
  row([&](uik::Ui& r) {
    // Indents may be negative, which moves the text outwards past the margin; the paragraph
    // spacing further down stops at zero.
    if (auto v = num_field(r, "\u2192|", "Indent left margin", para.start_indent_pt,
                           {-1296.0f, 1296.0f}, "pt", f))
      apply(c, json::Object{{"startIndent", finite_or_null(*v)}});
    if (auto v = num_field(r, "|\u2190", "Indent right margin", para.end_indent_pt,
                           {-1296.0f, 1296.0f}, "pt", f))
      apply(c, json::Object{{"endIndent", finite_or_null(*v)}});
  });
  row([&](uik::Ui& r) {
    if (auto v = num_field(r, "\u00b6\u2192", "Indent first line", para.first_line_indent_pt,
                           {-1296.0f, 1296.0f}, "pt", f))
      apply(c, json::Object{{"firstLineIndent", finite_or_null(*v)}});
  });
  row([&](uik::Ui& r) {
    if (auto v = num_field(r, "\u2191\u00b6", "Add space before paragraph", para.space_before_pt,
                           {0.0f, 1296.0f}, "pt", f))
      apply(c, json::Object{{"spaceBefore", finite_or_null(*v)}});
    if (auto v = num_field(r, "\u00b6\u2193", "Add space after paragraph", para.space_after_pt,
                           {0.0f, 1296.0f}, "pt", f))
      apply(c, json::Object{{"spaceAfter", finite_or_null(*v)}});
  });
  // The checkbox flips this copy, and the command then carries the new state.
  bool hyphenate = para.hyphenate;
  if (widgets::checkbox(ui, hyphenate, "Hyphenate").changed())
    apply(c, json::Object{{"hyphenate", hyphenate}});
  ui.add_space(4.0f);
}

}  // namespace

void type_sections(const ToolMenuContext& c, uik::Ui& ui, bool character, bool paragraph) {
  // Read once, so both sections start from the same styles. When there are none, nothing is drawn,
  // not even the section headers.
  const auto gathered = styles_at(c);
  if (!gathered) return;
  // The flag is tested first because section() also draws the header; the other way round, an
  // unwanted section would still show its title.
  if (character && props_layout::section(ui, "character", "Character"))
    character_section(c, ui, gathered->first, gathered->second);
  if (paragraph && props_layout::section(ui, "paragraph", "Paragraph"))
    paragraph_section(c, ui, gathered->second);
}

void character_panel(const ToolMenuContext& c, uik::Ui& ui, bool paragraph_tab) {
  // type_sections would leave the panel blank without styles, so that case is caught here and a
  // hint is shown instead.
  if (!styles_at(c)) {
    ui.add_space(8.0f);
    uik::Context ctx = ui.ctx();
    ui.add(uik::Label(std::string(
                          i18n::t("Select a type layer to edit its character and paragraph settings.")))
               .text_color(Tokens::get(ctx).text_muted)
               .wrap_mode(true));
    return;
  }
  // Exactly one of the two flags is true, so the panel shows a single section per tab.
  type_sections(c, ui, !paragraph_tab, paragraph_tab);
}

void type_options(const ToolMenuContext& c, uik::Ui& ui, std::string_view antialias,
                  bool vertical) {
  if (!props_layout::section(ui, "typeOptions", "Type Options")) return;
  const float w = ui.available_width();
  // Both rows just record the command to run, and it runs once they are drawn. If both were to set
  // it in one frame, the orientation would replace the anti-aliasing choice, as it is written
  // later.
  std::string pending;
  ui.horizontal([&](uik::Ui& r) {
    r.spacing_mut().item_spacing.x = 4.0f;
    const auto [cell, response] = r.allocate_exact_size({22.0f, 22.0f}, uik::Sense::hover());
    uik::Context ctx = r.ctx();
    r.painter().text(cell.center(), uik::Align2::center_center(), "aa",
                     uik::FontId{11.0f, uik::FontFamily::named("semibold")}, Tokens::get(ctx).text);
    (void)response.on_hover_text(std::string(i18n::t("Anti-aliasing method")));
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string_view key :
         {"none", "sharp", "crisp", "strong", "smooth", "windowsLcd", "windows"}) {
      const std::string id = "type.antiAlias." + std::string(key);
      // A method is offered only if its command is registered, and its label comes from that
      // command. The key must therefore match the last part of the command's name, which is put
      // together again from the chosen key below.
      if (const auto* spec = corvanthel_engine::commands::find(id))
        entries.emplace_back(std::string(key), std::string(spec->label));
    }
    std::string chosen(antialias);
    if (widgets::dropdown(r, "props-type-aa", chosen, entries, std::max(w - 92.0f, 60.0f)) &&
        chosen != antialias)
      pending = "type.antiAlias." + chosen;
  });
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& r) {
    r.spacing_mut().item_spacing.x = 2.0f;
    for (const bool tile_vertical : {false, true}) {
      // Exactly one of the two tiles is selected, and clicking that one records nothing.
      const bool selected = tile_vertical == vertical;
      auto [resp, ink] = tile(r, 28.0f, selected, tile_vertical ? "Vertical type" : "Horizontal type");
      const uik::Vec2 m = resp.rect.center();
      if (tile_vertical) {
        // The vertical icon is the T of the other tile turned on its side: the bar stands at the
        // left and the stem runs to the right from its middle.
        r.painter().line_segment({m.x - 6.0f, m.y - 6.0f}, {m.x - 6.0f, m.y + 6.0f}, {1.3f, ink});
        r.painter().line_segment({m.x - 6.0f, m.y}, {m.x + 6.0f, m.y}, {1.3f, ink});
      } else {
        r.painter().line_segment({m.x - 6.0f, m.y - 6.0f}, {m.x + 6.0f, m.y - 6.0f}, {1.3f, ink});
        r.painter().line_segment({m.x, m.y - 6.0f}, {m.x, m.y + 6.0f}, {1.3f, ink});
      }
      if (resp.clicked() && !selected)
        pending = std::string("type.orientation.") + (tile_vertical ? "vertical" : "horizontal");
    }
  });
  ui.add_space(4.0f);
  if (!pending.empty()) {
    // A failure is put in the status line as an error, whereas the kerning and foreground commands
    // in this code discard their result.
    if (auto done = c.door.run(pending, json::Object{}); !done) {
      c.ui.ui_state.status = done.error().message;
      c.ui.ui_state.status_error = true;
    }
  }
}

void type_properties(const ToolMenuContext& c, uik::Ui& ui) {
  type_sections(c, ui, true, true);
  // Looked up after the sections have been drawn, so that the layer read here already reflects an
  // edit they made in this frame.
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->active_layer()) return;
  const corvanthel_doc::Layer* l = state->doc->layer(*state->active_layer());
  // The options need an active layer that exists and holds text; a missing document, no active
  // layer, or a layer of another kind ends the panel after the sections.
  const auto* t = l != nullptr ? std::get_if<dtext::TextLayer>(&l->content.kind) : nullptr;
  if (t == nullptr) return;
  type_options(c, ui, antialias_key(t->antialias), t->orientation == dtext::Orientation::Vertical);
}

void foreground_changed(const EditContext& c) {
  const auto& edit = c.ui.ui_state.text_edit;
  // A bare caret has no text to recolour, so the new foreground colour leaves the document
  // untouched.
  if (!edit || edit->caret == edit->anchor) return;
  // The selection may have been made backwards, so its ends are put in order before they are sent:
  // an anchor at 9 with the caret at 4 gives the range 4 to 9.
  const auto& fg = c.docs.engine.tool.foreground;
  (void)c.door.run("type.setStyle",
                   json::Object{{"layer", edit->layer},
                                {"range", json::Array{std::uint64_t{std::min(edit->caret, edit->anchor)},
                                                      std::uint64_t{std::max(edit->caret, edit->anchor)}}},
                                {"color", srgb_hex(fg[0], fg[1], fg[2])},
                                {"coalesce", edit->key}});
}

}  // namespace corvanthel_ui::type_tool
