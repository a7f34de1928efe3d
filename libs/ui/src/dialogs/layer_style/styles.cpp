// The style presets the Layer Style dialog offers and loads, the pattern list of its pattern
// pickers, and its right-hand column: the Preview switch, the swatch of the style on a grey
// square and the styles popup of thumbnails.
#include <cmath>
#include <set>
#include <string>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/pattern.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/layer_style.hpp"
#include "corvanthel_ui/preset_panels.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dialogs/layer_style/form_fields.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::layer_style {

namespace {

namespace uik = corvanthel_uikit;
using uik::Color32;
using uik::Rect;
using uik::Vec2;

// Used for both sides of the document the swatch is rendered from, in pixels. swatch() shows the
// result on a square of 96 points, so the two numbers match.
constexpr std::uint32_t kSwatchEdge = 96;

// The swatch cache: the hash the texture was made for; no texture when the build failed.
struct SwatchEntry {
  std::uint64_t hash = 0;
  // Stored even when empty: a form that could not be built keeps its hash here and is not built
  // again until the hash changes.
  std::optional<uik::TextureHandle> texture;
  // The form entries `hash` was made from.
  KeptHash form_hash;
};

// One fixed id, so a context holds one swatch at a time. swatch() fills the entry and
// swatch_texture() reads it.
uik::Id swatch_id() { return uik::Id::from("layer-style-swatch-cache"); }

// Makes an RGB document with one raster layer for the style to be applied to. The new layer's id
// goes out through `layer_id`, since render_swatch() must point the form at it.
corvanthel_doc::Document swatch_document(corvanthel_doc::LayerId& layer_id) {
  corvanthel_doc::Document doc("Swatch", kSwatchEdge, kSwatchEdge, corvanthel_color::ColorMode::Rgb,
                               corvanthel_color::SampleType::U8);
  corvanthel_raster::Surface surface(corvanthel_color::PixelFormat{
      corvanthel_color::ColorMode::Rgb, corvanthel_color::SampleType::U8, true});
  const float grey[] = {0.5f, 0.5f, 0.5f, 1.0f};
  surface.fill_rect(corvanthel_geom::Rect{24, 24, 72, 72}, grey);
  corvanthel_doc::Layer layer("Swatch", corvanthel_doc::LayerContent::raster(std::move(surface)));
  // Read before the layer is moved into the document on the next line.
  layer_id = layer.id;
  doc.layers.push_back(std::move(layer));
  return doc;
}

// Renders the form's style on the swatch document instead of the user's own. Gives nothing when
// the preview document cannot be built, which swatch() caches like any other result.
std::optional<uik::TextureHandle> render_swatch(uik::Context& ctx, const json::Object& form,
                                                std::span<const corvanthel_doc::Pattern> patterns) {
  corvanthel_doc::LayerId layer;
  const corvanthel_doc::Document doc = swatch_document(layer);
  // Works on a copy, because the layer id and the blending options are changed below and the
  // dialog's form must keep its own.
  json::Object copy = form;
  copy.insert_or_assign("layer", json::Value(layer.value));
  // These three entries are left out of the swatch. Others in the same object stay, such as the
  // fillOpacity that load_style() writes.
  if (json::Value* options = copy.find(kBlendingKey); options && options->is_object())
    for (const char* key : {"blend", "channels", "blendIf"}) options->as_object().erase(key);
  auto built = preview_document(doc, patterns, copy);
  if (!built) return std::nullopt;
  const auto buffer =
      corvanthel_compose::render_tiled(*built,
                                       corvanthel_geom::Rect{0, 0, std::int32_t(built->size.width),
                                                             std::int32_t(built->size.height)},
                                       256);
  const std::vector<std::uint8_t> rgba = buffer.to_rgba8();
  uik::ColorImage image;
  image.size = {buffer.width(), buffer.height()};
  image.pixels.resize(buffer.width() * buffer.height());
  // Four bytes to a pixel, so pixel 2 takes bytes 8 to 11. The alpha is straight, not yet
  // multiplied into the colours.
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = Color32::from_rgba_unmultiplied(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2],
                                                      rgba[i * 4 + 3]);
  return ctx.load_texture("layer-style-swatch", std::move(image));
}

// Runs on each frame the column is drawn, but renders only when the hash of the form differs from
// the cached one. Without a texture the square shows just its background and border.
void swatch(uik::Ui& ui, const json::Object& form,
            std::span<const corvanthel_doc::Pattern> patterns) {
  const Tokens t = paint_util::tokens_of(ui);
  const uik::Rounding radius = uik::Rounding::same(std::round(t.radius_sm));
  const auto [rect, resp] = ui.allocate_exact_size({96.0f, 96.0f}, uik::Sense::hover());
  (void)resp;
  ui.painter().rect_filled(rect, radius, t.field_bg);
  uik::Context ctx = ui.ctx();
  SwatchEntry* entry = ctx.data().get_mut<SwatchEntry>(swatch_id());
  // Takes the place of the entry's record on the first run, when nothing is cached yet. Either way
  // `kept_hash` is what the new entry takes over.
  KeptHash no_hash;
  KeptHash& kept_hash = entry != nullptr ? entry->form_hash : no_hash;
  const std::uint64_t h = preview_hash(form, kept_hash);
  if (entry == nullptr || entry->hash != h) {
    // The old texture goes before the new one is made.
    if (entry != nullptr) entry->texture.reset();
    // `kept_hash` may refer into the old entry, so it has to be moved out here, before
    // insert_temp() puts the new entry in that one's place.
    SwatchEntry made{h, render_swatch(ctx, form, patterns), std::move(kept_hash)};
    ctx.data().insert_temp(swatch_id(), std::move(made));
    // Looked up again, as the pointer from before the insert may no longer be valid, and was null
    // on the first run.
    entry = ctx.data().get_mut<SwatchEntry>(swatch_id());
  }
  if (entry != nullptr && entry->texture)
    ui.painter().image(entry->texture->id(), rect, Rect::from_min_max({0, 0}, {1, 1}),
                       Color32::white());
  // Drawn last so that the image does not cover the border.
  ui.painter().rect_stroke(rect, radius, {1.0f, t.border});
}

// Lists the styles as thumbnails under their group names. A click loads the style into the form
// and closes the popup.
void styles_popup(uik::Ui& ui, json::Object& form, std::span<const StyleChoice> choices) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.set_width(240.0f);
  if (choices.empty())
    ui.add(uik::Label(std::string(i18n::t("No styles (Window › Styles)"))).text_color(t.text));
  // Only the index is noted while the cells are drawn. The style is loaded after the scroll area
  // is done, so the form does not change halfway through the list.
  std::optional<std::size_t> picked;
  uik::ScrollArea(uik::Id::from("layer-style-styles"))
      .with_max_height(320.0f)
      .show(ui, [&](uik::Ui& area) {
        // Shared by both loops: the inner one moves it through a run of equal group names, the
        // outer one starts the next heading. Groups A, A, B give a heading A with two cells and a
        // heading B with one.
        std::size_t i = 0;
        while (i < choices.size()) {
          // Stays bound to the first choice of the run while `i` moves on, so the inner loop takes
          // at least that one and the outer loop always advances.
          const std::string& group = choices[i].group;
          area.add(uik::Label(group).text_color(t.text).text_style(uik::TextStyle::Small));
          area.horizontal_wrapped([&](uik::Ui& run) {
            run.spacing_mut().item_spacing = {4.0f, 4.0f};
            for (; i < choices.size() && choices[i].group == group; ++i) {
              const auto [cell, r] = run.allocate_exact_size({36.0f, 36.0f}, uik::Sense::click_());
              run.painter().rect_filled(cell, uik::Rounding::same(2.0f), t.field_bg);
              run.painter().image(choices[i].thumbnail, cell, Rect::from_min_max({0, 0}, {1, 1}),
                                  Color32::white());
              if (r.hovered())
                run.painter().rect_stroke(cell, uik::Rounding::same(2.0f), {1.5f, t.accent});
              (void)r.on_hover_text(choices[i].name);
              if (r.clicked()) picked = i;
            }
          });
        }
      });
  if (picked && *picked < choices.size()) {
    load_style(form, choices[*picked]);
    uik::Context ctx = ui.ctx();
    ctx.memory().close_popup();
  }
}

}  // namespace

// Renders nothing itself: there is no id until swatch() has run, nor when the last build failed.
// The cache keeps the handle and drops it when the form's hash changes.
std::optional<uik::TextureId> swatch_texture(uik::Context ctx) {
  const SwatchEntry* entry = ctx.data().get_mut<SwatchEntry>(swatch_id());
  if (entry == nullptr || !entry->texture) return std::nullopt;
  return entry->texture->id();
}

// Flattens the style groups into one list in their stored order. Items of a group stay next to
// each other, which styles_popup() needs to put them under one heading.
std::vector<StyleChoice> style_choices(const DocumentsView& c, uik::Context ctx) {
  std::vector<StyleChoice> out;
  const auto& state = c.docs.engine.preset_state;
  // With no preset state the list is empty, and the popup shows its "No styles" line.
  if (!state) return out;
  for (const auto& group : state->styles)
    for (const auto& preset : group.items)
      out.push_back({group.name, preset.name,
                     preset_panels::style_texture(c.docs.engine, ctx, preset, state->revision),
                     preset.effects, preset.fill_opacity, preset.blend});
  return out;
}

// Puts a style's effects and blending options into the form. What the style does not carry, a
// blend mode or a fill opacity, keeps the form's present value.
void load_style(json::Object& form, const StyleChoice& choice) {
  const std::optional<double> global =
      widgets::read_form(form, form_fields::kStyleFields).global_light;
  // The form's global light angle is read before set_effects() alters the form; 120 degrees is
  // used when it has none.
  const float angle = global ? static_cast<float>(*global) : 120.0f;
  const auto first = set_effects(form, choice.effects, angle);
  if (json::Value* options = form.find(kBlendingKey); options && options->is_object()) {
    if (choice.blend)
      options->as_object().insert_or_assign(
          "blend", json::Value(corvanthel_color::blend::label(*choice.blend)));
    if (choice.fill_opacity) {
      // The style holds a fraction and the form a whole percentage: 0.756 becomes 76. A value that
      // is not finite is stored as null, as JSON has no number for it.
      const double v = std::round(static_cast<double>(*choice.fill_opacity) * 100.0);
      options->as_object().insert_or_assign("fillOpacity",
                                            std::isfinite(v) ? json::Value(v) : json::Value());
    }
  }
  // When set_effects() gives nothing back, the form's selection stays as it was.
  if (first) form.insert_or_assign("selected", json::Value(*first));
}

// Gives an array of [id, display name] pairs, the active document's patterns first and the
// library's after them. With no document open only the library is listed.
json::Value pattern_list(const DocumentsView& c) {
  json::Array out;
  std::set<std::string, std::less<>> seen;
  const auto add = [&](const corvanthel_doc::Pattern& p) {
    // The first pattern with an id wins, so one in the document hides a library pattern of the
    // same id.
    if (!seen.insert(p.id).second) return;
    json::Array pair{json::Value(p.id),
                     json::Value(std::string(corvanthel_doc::display_name(p.name)))};
    out.emplace_back(std::move(pair));
  };
  if (const corvanthel_engine::DocState* state = c.docs.engine.active_doc(); state && state->doc)
    for (const corvanthel_doc::Pattern& p : state->doc->patterns) add(p);
  for (const corvanthel_doc::Pattern& p :
       corvanthel_engine::edit_menu_cmds::library_patterns(c.docs.engine))
    add(p);
  return out;
}

// Draws the column from top to bottom and writes changes straight into `form`. `choices` is a
// callback, called inside the popup's body, so the list is not built by the column itself.
void style_column(uik::Ui& ui, json::Object& form,
                  std::span<const corvanthel_doc::Pattern> patterns, StyleChoices choices) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.vertical([&](uik::Ui& col) {
    col.set_width(96.0f);
    // A form without the entry counts as preview on; "__preview" is written only once the box is
    // changed.
    bool on = widgets::read_form(form, form_fields::kStyleFields).preview.value_or(true);
    if (widgets::checkbox(col, on, "Preview").changed())
      form.insert_or_assign("__preview", json::Value(on));
    col.add_space(6.0f);
    swatch(col, form, patterns);
    col.horizontal([&](uik::Ui& row) {
      row.add(uik::Label(std::string(i18n::t("Styles")))
                  .text_color(t.text)
                  .text_style(uik::TextStyle::Small));
      const auto [button, r] = row.allocate_exact_size({18.0f, 18.0f}, uik::Sense::click_());
      if (r.hovered())
        row.painter().rect_filled(button, uik::Rounding::same(std::round(t.radius_sm)),
                                  t.control_hover);
      const Vec2 c = button.center();
      const auto& states = row.visuals().widgets;
      // Pressed is tested before hovered, since a pressed button is normally hovered as well.
      const Color32 fg = (r.is_pointer_button_down_on() ? states.active
                          : r.hovered()                 ? states.hovered
                                                        : states.inactive)
                             .fg_stroke.color;
      const uik::Stroke chevron{1.3f, paint_util::scaled(fg, 0.8f)};
      // Two strokes that meet 1.6 points below the centre, making an arrow 6.4 points wide that
      // points down.
      row.painter().line_segment({c.x - 3.2f, c.y - 1.6f}, {c.x, c.y + 1.6f}, chevron);
      row.painter().line_segment({c.x, c.y + 1.6f}, {c.x + 3.2f, c.y - 1.6f}, chevron);
      const uik::Id popup = uik::Id::from("layer-style-styles-popup");
      uik::Context ctx = row.ctx();
      // Toggled before the popup is drawn below, so a click takes effect in the same frame.
      if (r.clicked()) ctx.memory().toggle_popup(popup);
      (void)uik::popup_below_widget(row, popup, r,
                                    [&](uik::Ui& menu) { styles_popup(menu, form, choices()); });
    });
  });
}

}  // namespace corvanthel_ui::layer_style
