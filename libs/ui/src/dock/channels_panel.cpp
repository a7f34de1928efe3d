/*
 * Builds the channels list of a document: works out the rows from its colour mode, alpha channels
 * and masks, draws them, and turns clicks into commands. The row helpers (rows, look, eye_command,
 * click_command, menu_entries) work from ListInputs without drawing, and row_list paints what they
 * give. show ties it together: it fills ListInputs from the active document, draws the rows inside
 * a kept scope keyed by RowsKey, draws the footer, and last of all runs the commands gathered on
 * the way. An in-place rename lives in the toolkit's data store, one for each document, between
 * frames.
 */
#include "corvanthel_ui/channels_panel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <span>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/layers_panel.hpp"
#include "corvanthel_ui/options_bar.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/shortcuts.hpp"

namespace corvanthel_ui::channels_panel {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
namespace cc = corvanthel_engine::channel_cmds;
using corvanthel_color::ColorMode;
using Kind = Row::Kind;

namespace {

constexpr std::array<OverlayColor, 6> kOverlayColors = {{{"Red", "#ff0000"},
                                                         {"Green", "#00c000"},
                                                         {"Blue", "#0050ff"},
                                                         {"Cyan", "#00d0e0"},
                                                         {"Magenta", "#e000c0"},
                                                         {"Yellow", "#f0d000"}}};
constexpr std::array<std::int32_t, 4> kOverlayOpacities = {25, 50, 75, 100};

// Shared by all rows. row_list finds the rows in sight by dividing by this height and reserves the
// space of the others by multiplying with it, so a row of another height would shift both.
constexpr float kChannelRowHeight = 36.0f;

// The composite's name and the colour rows' names of a mode.
std::string_view composite_name(ColorMode mode) {
  // A mode without a case here reads "RGB". Multichannel falls there too, but rows() gives it no
  // composite row to name.
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return "Gray";
    case ColorMode::Cmyk: return "CMYK";
    case ColorMode::Lab: return "Lab";
    default: return "RGB";
  }
}

// The views point at static strings, so they may outlive the call. An index past the mode's last
// colour gives an empty name; the single-channel modes answer "Gray" whatever the index.
std::string_view color_name(ColorMode mode, std::uint64_t i) {
  static constexpr std::array<std::string_view, 3> kRgb = {"Red", "Green", "Blue"};
  static constexpr std::array<std::string_view, 4> kCmyk = {"Cyan", "Magenta", "Yellow", "Black"};
  static constexpr std::array<std::string_view, 3> kLab = {"Lightness", "a", "b"};
  if (mode == ColorMode::Cmyk) return i < kCmyk.size() ? kCmyk[i] : "";
  if (mode == ColorMode::Lab) return i < kLab.size() ? kLab[i] : "";
  if (mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone)
    return "Gray";
  return i < kRgb.size() ? kRgb[i] : "";
}

// Colours are listed by what is hidden, so an index beyond the list counts as shown: with an empty
// hidden_colors the whole composite is visible.
bool color_shown(const cc::ChannelView& v, std::size_t i) {
  return i >= v.hidden_colors.size() || !v.hidden_colors[i];
}

// The opposite default to color_shown: alphas are listed by what is visible, so an index beyond
// the list counts as hidden.
bool alpha_shown(const cc::ChannelView& v, std::size_t i) {
  return i < v.visible_alphas.size() && v.visible_alphas[i];
}

// The pointer leads into the document's own channel list, so it is good only while that document
// is held. Null stands for no document or an index past the end, and callers test for it.
const corvanthel_doc::AlphaChannel* alpha_of(const ListInputs& in, std::uint64_t i) {
  return in.doc != nullptr && i < in.doc->channels.size() ? &in.doc->channels[i] : nullptr;
}

// A default json value stands for "no mask layer", so the commands that name a layer keep their
// "layer" field in either case.
json::Value mask_layer_id(const ListInputs& in) {
  return in.mask_layer != nullptr ? json::Value(in.mask_layer->id.value) : json::Value();
}

// The button bar's "channel" value of the view's target.
json::Value target_reference(const cc::ViewTarget& t) {
  // The same shapes as Row::reference gives: colour 1 is {"color": 1}, alpha 1 is the bare number
  // 1. The object form is what keeps the two numberings apart.
  switch (t.kind) {
    case cc::ViewTarget::Kind::Color: return json::Object{{"color", std::uint64_t(t.index)}};
    case cc::ViewTarget::Kind::Alpha: return json::Value(std::uint64_t(t.index));
    default: return json::Value("composite");
  }
}

// The active layer by the walk from the top level that descends only into groups.
const corvanthel_doc::Layer* active_layer_of(const corvanthel_engine::DocState& state) {
  // Each step of the path is an index into the list reached so far. Path {2, 0} takes top-level
  // layer 2, then the first of its children. A layer without children leaves a null list, so a
  // further step ends in null instead of a wrong layer. The result points into state.doc.
  if (!state.active_layer()) return nullptr;
  const auto path = state.doc->path_of(*state.active_layer());
  if (!path || path->empty()) return nullptr;
  const corvanthel_doc::LayerList* list = &state.doc->layers;
  const corvanthel_doc::Layer* layer = nullptr;
  for (const std::size_t step : *path) {
    if (list == nullptr || step >= list->size()) return nullptr;
    layer = &(*list)[step];
    list = layer->children();
  }
  return layer;
}

// Draws what menu_entries lists, visiting each entry by its type. A click adds the command to the
// list and closes the menu; nothing runs until show reaches its end.
void row_menu_body(uik::Ui& ui, panels::PanelActions& commands, const Row& row,
                   const ListInputs& in) {
  ui.set_min_width(210.0f);
  for (const MenuEntry& e : menu_entries(row, in)) {
    std::visit(corvanthel_base::overloaded{
                   [&](const MenuItem& m) {
                     // The mark is part of the label but not of the text to translate. It takes
                     // three bytes in UTF-8 and the space one, hence substr(4).
                     if (m.label.starts_with("\u2713 ")) {
                       // The current choice: the mark stays, the label is translated.
                       const std::string shown =
                           "\u2713 " + std::string(i18n::t(m.label.substr(4)));
                       if (ui.button(shown).clicked()) {
                         commands.emplace_back(m.id, m.params);
                         ui.close_menu();
                       }
                     } else {
                       item(ui, commands, m.label, m.id, m.params);
                     }
                   },
                   [&](const MenuSeparator&) { ui.separator(); },
                   [&](const OverlayMenus& o) { overlay_colors(ui, commands, o.channel); },
               },
               e);
  }
}

// The in-place rename of a document's alpha channel: one at a time, kept under the document's
// key so that a frame finds it with one lookup whatever the channel count.
struct Rename {
  std::uint64_t channel = 0;
  std::string text;
};

// Names the document's rename entry. rename_key starts with the same parts but adds the alpha's
// index, so the ids of the field never equal this one.
uik::Id renames_key(corvanthel_doc::DocId doc) {
  return uik::Id::from("chan-rename").with(doc.value);
}

// The inline rename of alpha row `i` while the document's rename names it.
void rename_row(uik::Ui& ui, panels::PanelActions& commands, uik::Rect rect, const ListInputs& in,
                std::uint64_t i) {
  uik::Context ctx = ui.ctx();
  const uik::Id doc_key = renames_key(in.doc->id);
  const Rename* held = ctx.data().get_mut<Rename>(doc_key);
  const corvanthel_doc::AlphaChannel* ch = alpha_of(in, i);
  // Nothing is drawn when the rename is gone, names another row, or its channel no longer exists.
  if (held == nullptr || held->channel != i || ch == nullptr) return;
  // A copy, because the entry that held points to is removed below while the text is still needed
  // for the command.
  auto text = std::optional<std::string>(held->text);
  const uik::Id key = rename_key(in.doc->id, i);
  const uik::Id field_id = key.with("field");
  uik::Ui edit =
      ui.child_ui_with_id(rect, uik::Layout::left_to_right(uik::Align::Center), key.with("row"));
  const uik::Response r =
      edit.add(uik::TextEdit::singleline(*text).with_desired_width(rect.width()).with_id(field_id));
  // Takes the focus when the field first appears. The frame in which the focus is lost is left
  // out, or the field would grab it back at once.
  if (!r.has_focus() && !r.lost_focus()) r.request_focus();
  const auto& input = ctx.input();
  // Tested before Enter and lost focus: if the key press also takes the focus from the field, the
  // text must be dropped and not committed.
  if (input.key_pressed(uik::Key::Escape)) {
    ctx.data().remove<Rename>(doc_key);
    return;
  }
  if (input.key_pressed(uik::Key::Enter) || r.lost_focus()) {
    // The entry goes first, so the rename ends whether or not a command follows.
    ctx.data().remove<Rename>(doc_key);
    constexpr std::string_view kBlanks = " \t\n\r\f\v";
    // Blanks at both ends are cut: "  Sky " has a = 2 and its last non-blank at 4, so three
    // characters, "Sky", are sent. Blank text and an unchanged name end the rename without a
    // command.
    const auto a = text->find_first_not_of(kBlanks);
    if (a == std::string::npos || *text == ch->name) return;
    commands.emplace_back(
        "channel.rename",
        json::Object{{"channel", i},
                     {"name", text->substr(a, text->find_last_not_of(kBlanks) - a + 1)}});
    return;
  }
  // Still editing: the text goes back into the store with this frame's changes, for the next frame
  // to find.
  ctx.data().insert_temp(doc_key, Rename{i, std::move(*text)});
}

// Draws the rows; gives the layer-mask target request of a click.
std::optional<bool> row_list(uik::Ui& ui, const std::vector<Row>& list, const ListInputs& in,
                             std::span<const uik::TextureId> composite_textures,
                             panels::PanelActions& commands, uik::TextureId mask_texture,
                             const std::function<uik::TextureId(std::size_t)>& alpha_texture,
                             uik::TextureId quick_texture) {
  // Stays empty unless a plain click on the composite, a colour or the layer mask sets it, which
  // lets show tell "no change" from "target the layer, not the mask".
  std::optional<bool> request;
  const Tokens t = paint_util::tokens_of(ui);
  uik::Context ctx = ui.ctx();
  const Rename* rename = ctx.data().get_mut<Rename>(renames_key(in.doc->id));
  // The largest value stands for "no rename", so that a row's index need only be compared with it.
  const std::uint64_t renamed = rename != nullptr ? rename->channel : ~std::uint64_t{0};
  // Rows scrolled out of sight only take their place: the stretches before and after the rows
  // the clip meets (one more each side, checked row by row) are allocated at once.
  const float width = ui.available_width();
  const float top = ui.cursor().min.y;
  const uik::Rect clip = ui.clip_rect();
  const float n = float(list.size());
  // The index of the row at height y, moved by extra and held within 0 to n. With top = 100, a
  // clip from 190 to 300 gives floor(2.5) - 1 = 1 as first and floor(5.56) + 2 = 7 as last, so
  // rows 1 to 6 are looked at. Clamping before the cast matters, since a negative or huge float
  // has no valid size_t value; NaN is caught apart because clamp lets it through.
  const auto row_at = [&](float y, float extra) {
    const float i = std::floor((y - top) / kChannelRowHeight) + extra;
    return std::isnan(i) ? std::size_t{0} : std::size_t(std::clamp(i, 0.0f, n));
  };
  // last is one past the end and never below first, so that the subspan's length cannot wrap
  // round.
  const std::size_t first = row_at(clip.min.y, -1.0f),
                    last = std::max(first, row_at(clip.max.y, 2.0f));
  if (first > 0) (void)ui.allocate_space({width, float(first) * kChannelRowHeight});
  for (const Row& row : std::span(list).subspan(first, last - first)) {
    const uik::Vec2 size{width, kChannelRowHeight};
    // The spare rows at both ends may still be out of sight. They take their full size so that the
    // rows after them keep their place, but ask for no texture.
    if (!ui.is_rect_visible(ui.next_frame(size))) {
      (void)ui.allocate_space(size);
      continue;
    }
    const RowLook lk = look(row, in);
    const auto [rect, r] = ui.allocate_exact_size(size, uik::Sense::click_());
    const json::Value ref = row.reference();
    // The id comes from the row's reference, not from its place in the list, so it stays the same
    // when a mask row appears above. Alpha 0 writes as 0 and colour 0 as an object, so they do not
    // collide.
    const uik::Id row_id = uik::Id::from("chan-row").with(json::write_compact(ref));
    const float L = rect.min.x, T = rect.min.y, R = rect.max.x, B = rect.max.y;
    const float cy = (T + B) / 2.0f;
    uik::Painter p = ui.painter();
    // Keeps a long name from running into the neighbouring rows; the extra pixel leaves room for
    // the lines on the row's edge.
    p.set_clip_rect(rect.expand(1.0f).intersect(ui.clip_rect()));
    if (lk.highlighted) {
      p.rect_filled(rect, {}, t.control_active);
    } else if (r.hovered()) {
      p.rect_filled(rect, {}, t.control_hover.gamma_multiply(0.5f));
    }
    p.vline(L + 30.0f, T, B, {1.0f, t.hairline});
    p.hline(L, R, B, {1.0f, t.hairline});
    // The eye.
    const uik::Rect eye = uik::Rect::from_min_max({L + 6.0f, cy - 11.0f}, {L + 28.0f, cy + 11.0f});
    // Its own click area on top of the row's. The row's click is therefore tested against er
    // further down, so that one press on the eye does not also change the target.
    const uik::Response er = ui.interact(eye, row_id.with("eye"), uik::Sense::click_());
    const uik::Rect icon = uik::Rect::from_center_size(eye.center(), {14.0f, 14.0f});
    // A layer mask that is not shown has no icon until the pointer is over its place; the other
    // kinds show the crossed eye.
    if (lk.eye) {
      icons::image(ui, "lrs-eye", t.text_strong, icon);
    } else if (row.kind != Kind::LayerMask || er.hovered()) {
      icons::image(ui, "eye-off", t.text_muted, icon);
    }
    (void)er.on_hover_text(std::string(i18n::t(
        row.kind == Kind::LayerMask ? "Show the layer mask as an overlay" : "Toggle visibility")));
    if (er.clicked()) commands.push_back(eye_command(row, in));
    // The thumbnail box and the image fitted in it.
    const uik::Rect box = uik::Rect::from_min_max({L + 36.0f, cy - 14.0f}, {L + 64.0f, cy + 14.0f});
    // At least 1, so an empty document cannot lead to a division by zero below.
    const float w = float(std::max<std::uint32_t>(in.doc->size.width, 1));
    const float h = float(std::max<std::uint32_t>(in.doc->size.height, 1));
    const float m = std::max(w, h);
    // Fits the document's shape into the 28 point box: 200 by 100 gives 28 by 14. Very long shapes
    // keep at least 1 point on the short side, where 10000 by 10 would give 0.028.
    const uik::Rect img = uik::Rect::from_center_size(
        box.center(), {std::max(28.0f * w / m, 1.0f), std::max(28.0f * h / m, 1.0f)});
    // A default id means there is no picture, and then only the frame is drawn. In
    // composite_textures the composite comes first and colour i sits at i + 1, so a shorter list
    // leaves the later colours without one.
    uik::TextureId texture;
    if (row.kind == Kind::Composite && !composite_textures.empty())
      texture = composite_textures[0];
    if (row.kind == Kind::ColorChannel && row.index + 1 < composite_textures.size())
      texture = composite_textures[row.index + 1];
    if (row.kind == Kind::LayerMask) texture = mask_texture;
    if (row.kind == Kind::AlphaChannel) texture = alpha_texture(row.index);
    if (row.kind == Kind::QuickMask) texture = quick_texture;
    // The textures are read as squares with the picture centred, as composite_images lays it out.
    // For 200 by 100 the part used runs from 0 to 1 across and from 0.25 to 0.75 down, which cuts
    // the margins off.
    if (texture != uik::TextureId{})
      p.image(texture, img,
              uik::Rect::from_min_max({0.5f - w / (2 * m), 0.5f - h / (2 * m)},
                                      {0.5f + w / (2 * m), 0.5f + h / (2 * m)}),
              uik::Color32::white());
    // A spot channel gets a 9 point patch of its ink colour in the lower right corner of the
    // thumbnail.
    if (row.kind == Kind::AlphaChannel)
      if (const auto* ch = alpha_of(in, row.index); ch && ch->spot) {
        const auto rgb = ch->spot->first.to_rgb();
        // Converting NaN or a value out of range to an 8-bit integer is undefined, so both are
        // dealt with first. The fraction is dropped: 0.5 gives 127.
        const auto c8 = [](float v) {
          return std::uint8_t(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f) * 255.0f);
        };
        p.rect_filled(uik::Rect::from_min_max({img.max.x - 9.0f, img.max.y - 9.0f}, img.max), {},
                      uik::Color32::from_rgb(c8(rgb[0]), c8(rgb[1]), c8(rgb[2])));
      }
    p.rect_stroke(img.expand(0.5f), {}, {1.0f, uik::Color32::from_rgb(20, 20, 20)});
    // The name, or its rename field.
    const bool renaming = row.kind == Kind::AlphaChannel && renamed == row.index;
    if (renaming) {
      rename_row(ui, commands,
                 uik::Rect::from_min_max({L + 71.0f, cy - 11.0f}, {R - 36.0f, cy + 11.0f}), in,
                 row.index);
    } else {
      p.text({L + 74.0f, cy}, uik::Align2::left_center(), std::string(lk.name),
             {12.0f, uik::FontFamily::proportional()}, t.text_strong);
    }
    if (lk.shortcut)
      p.text({R - 8.0f, cy}, uik::Align2::right_center(),
             shortcuts::pretty("Cmd+" + std::to_string(*lk.shortcut)),
             {11.0f, uik::FontFamily::monospace()}, t.text_muted);
    // Clicks on the row, not on its eye.
    if (r.clicked() && !er.clicked()) {
      const auto& mods = ui.input().modifiers;
      // A fresh value for each click: click_command leaves it empty when the mask target is not
      // concerned, and an earlier request then stands.
      std::optional<bool> req;
      commands.push_back(click_command(row, in, mods.command, mods.shift, mods.alt, req));
      if (req) request = req;
    }
    // Not while this row is already being renamed, as begin_rename would put the old name back
    // over the text typed so far.
    if (r.double_clicked() && row.kind == Kind::AlphaChannel && !renaming)
      if (const auto* ch = alpha_of(in, row.index))
        begin_rename(ctx, in.doc->id, row.index, ch->name);
    r.context_menu([&](uik::Ui& menu) { row_menu_body(menu, commands, row, in); });
  }
  // The rows below keep their height, so the scroll range is that of the whole list.
  if (last < list.size())
    (void)ui.allocate_space({width, float(list.size() - last) * kChannelRowHeight});
  return request;
}

// The load button names the view's current target in its parameters; save, delete and new send an
// empty object.
void channels_footer(uik::Ui& ui, const cc::ChannelView& view, panels::PanelActions& commands) {
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 2.0f;
    if (icons::button(row, "lrs-makesel", false, i18n::t("Load channel as selection"), 26.0f)
            .clicked())
      commands.emplace_back("select.loadSelection",
                            json::Object{{"channel", target_reference(view.target)}});
    if (icons::button(row, "lrs-mask", false, i18n::t("Save selection as channel"), 26.0f)
            .clicked())
      commands.emplace_back("select.saveSelection", json::Object{});
    // Laid out from the right, so the first button added, delete, ends up at the far right and
    // "new" to its left.
    uik::Ui rest = row.child_ui_with_id(row.available_rect_before_wrap(),
                                        uik::Layout::right_to_left(uik::Align::Center),
                                        row.id().with("channels-footer-right"));
    rest.spacing_mut().item_spacing.x = 2.0f;
    if (icons::button(rest, "lrs-bin", false, i18n::t("Delete current channel"), 26.0f).clicked())
      commands.emplace_back("channel.delete", json::Object{});
    if (icons::button(rest, "lrs-newlayer", false, i18n::t("Create new channel"), 26.0f).clicked())
      commands.emplace_back("channel.new", json::Object{});
  });
}

}  // namespace

// The "channel" value that the commands take for this row. Its compact text also makes the row's
// widget id, so two rows of one list must not share a reference.
json::Value Row::reference() const {
  switch (kind) {
    case Kind::Composite: return json::Value("composite");
    case Kind::ColorChannel: return json::Object{{"color", index}};
    case Kind::AlphaChannel: return json::Value(index);
    case Kind::QuickMask: return json::Value("quickMask");
    case Kind::LayerMask: return json::Value("mask");
  }
  return json::Value();
}

std::size_t color_channel_count(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

// The number of colour rows under the composite. A single-channel mode has none, as its one
// channel is the composite itself: grayscale gives 0, CMYK 4.
std::size_t ListInputs::color_rows() const {
  const std::size_t c = doc != nullptr ? color_channel_count(doc->mode) : 0;
  return c >= 2 ? c : 0;
}

// The order here is the order on screen. An RGB document with a layer mask and two alphas gives
// seven rows: the composite, three colours, the mask and the two alphas. Multichannel has neither
// composite nor colour rows. The index counts within a kind, not within the list.
std::vector<Row> rows(const corvanthel_doc::Document& doc, bool layer_mask) {
  std::vector<Row> out;
  const bool multi = doc.mode == ColorMode::Multichannel;
  if (!multi) out.push_back({Kind::Composite, 0});
  const std::size_t c = color_channel_count(doc.mode);
  if (!multi && c >= 2)
    for (std::size_t i = 0; i < c; ++i) out.push_back({Kind::ColorChannel, i});
  if (layer_mask) out.push_back({Kind::LayerMask, 0});
  for (std::size_t i = 0; i < doc.channels.size(); ++i) out.push_back({Kind::AlphaChannel, i});
  if (doc.quick_mask) out.push_back({Kind::QuickMask, 0});
  return out;
}

// Needs in.doc set, which it reads without a test. It works out the name, eye, highlight and
// shortcut digit afresh from the view, and eye_command calls it again, so the drawn eye and the
// command sent agree.
RowLook look(const Row& row, const ListInputs& in) {
  RowLook out;
  const ColorMode mode = in.doc->mode;
  const std::size_t c = color_channel_count(mode);
  const std::size_t k = in.color_rows();
  const bool quick = in.doc->quick_mask.has_value();
  const cc::ViewTarget& target = in.view.target;
  const bool composite_target = target.kind == cc::ViewTarget::Kind::Composite;
  // With the composite as target the colour rows light up along with it. Quick mask or a targeted
  // layer mask takes the light from them, although the view's target still says composite.
  const bool composite_lit = composite_target && !quick && !in.layer_mask_targeted;
  switch (row.kind) {
    case Kind::Composite: {
      out.name = composite_name(mode);
      out.shortcut = 2;
      bool all = true;
      for (std::size_t i = 0; i < c; ++i) all = all && color_shown(in.view, i);
      // One hidden colour is enough to close the composite's eye. A mask shown in gray closes it
      // too, together with those of the colours.
      out.eye = all && !in.gray_mask;
      out.highlighted = composite_lit;
      break;
    }
    case Kind::ColorChannel:
      out.name = color_name(mode, row.index);
      out.shortcut = std::uint32_t(row.index + 3);
      out.eye = color_shown(in.view, row.index) && !in.gray_mask;
      out.highlighted = (target.kind == cc::ViewTarget::Kind::Color && target.index == row.index) ||
                        composite_lit;
      break;
    case Kind::AlphaChannel: {
      const auto* ch = alpha_of(in, row.index);
      out.name = ch != nullptr ? ch->name : "";
      // Digits go on after the colour rows and stop at 9. In RGB k is 3, so alphas 0 to 3 get 6 to
      // 9 and alpha 4 gets none; in grayscale k is 0 and alpha 0 gets 3.
      if (k + row.index + 3 <= 9) out.shortcut = std::uint32_t(k + row.index + 3);
      out.eye = alpha_shown(in.view, row.index);
      out.highlighted = target.kind == cc::ViewTarget::Kind::Alpha && target.index == row.index;
      out.italic = ch != nullptr && ch->spot.has_value();
      break;
    }
    case Kind::QuickMask:
      out.name = "Quick Mask";
      out.eye = !in.view.quick_mask_hidden;
      out.highlighted = composite_target;
      out.italic = true;
      break;
    case Kind::LayerMask:
      out.name = in.mask_layer != nullptr ? in.mask_layer->name + " Mask" : "";
      out.eye = !in.mask_view_off;
      out.highlighted = in.layer_mask_targeted;
      out.italic = true;
      break;
  }
  // Only the built-in names are translated. Alpha and layer names come from the document and must
  // appear as they are.
  if (row.kind == Kind::Composite || row.kind == Kind::ColorChannel)
    out.name = std::string(i18n::t(out.name));
  if (row.kind == Kind::QuickMask) out.name = std::string(i18n::t(out.name));
  return out;
}

// The eye's state decides the direction: a row that look() shows as open is switched off,
// otherwise on.
std::pair<std::string, json::Value> eye_command(const Row& row, const ListInputs& in) {
  const RowLook lk = look(row, in);
  if (row.kind == Kind::LayerMask)
    return {"view.layerMask",
            json::Object{{"layer", mask_layer_id(in)}, {"mode", lk.eye ? "off" : "overlay"}}};
  // While the mask is shown in gray the composite's eye is closed without any colour having to be
  // hidden, so the command changes the mask's mode to overlay instead of setting channel
  // visibility.
  if (row.kind == Kind::Composite && in.gray_mask)
    return {"view.layerMask", json::Object{{"layer", mask_layer_id(in)}, {"mode", "overlay"}}};
  return {"channel.setVisible", json::Object{{"channel", row.reference()}, {"visible", !lk.eye}}};
}

// With command held the click loads the row as a selection, shift and alt choosing the operation,
// and the target is left alone. A plain click sets the target and may also ask, through
// set_mask_target, for the layer mask to be turned on or off as target.
std::pair<std::string, json::Value> click_command(const Row& row, const ListInputs& in,
                                                  bool command, bool shift, bool alt,
                                                  std::optional<bool>& set_mask_target) {
  if (command) {
    const std::string op(panels::load_operation(shift, alt));
    if (row.kind == Kind::LayerMask)
      return {"select.loadSelection",
              json::Object{{"channel", "mask"}, {"layer", mask_layer_id(in)}, {"operation", op}}};
    return {"select.loadSelection", json::Object{{"channel", row.reference()}, {"operation", op}}};
  }
  // Alphas and the quick mask leave the request empty. The stored mask flag may stay set then,
  // because show counts it only with a composite target and no quick mask.
  switch (row.kind) {
    case Kind::LayerMask: set_mask_target = true; break;
    case Kind::Composite:
    case Kind::ColorChannel: set_mask_target = false; break;
    default: break;
  }
  // Neither mask is a view target of its own. Both are worked on with the composite as target, and
  // the mask flag or the quick mask's presence tells the rest.
  if (row.kind == Kind::LayerMask || row.kind == Kind::QuickMask)
    return {"channel.target", json::Object{{"channel", "composite"}}};
  return {"channel.target", json::Object{{"channel", row.reference()}}};
}

// A pair of choices of which exactly one bears the mark. The menus recognise the current one by
// that prefix, so the mark and its space must stay the same here and there.
std::vector<MenuItem> indicates_entries(const json::Value& channel, bool indicates_selected) {
  const auto label = [](std::string_view text, bool current) {
    return current ? "\u2713 " + std::string(text) : std::string(text);
  };
  return {{label("Color Indicates Masked Areas", !indicates_selected), "channel.options",
           json::Object{{"channel", channel}, {"indicates", "masked"}}},
          {label("Color Indicates Selected Areas", indicates_selected), "channel.options",
           json::Object{{"channel", channel}, {"indicates", "selected"}}}};
}

std::vector<MenuEntry> menu_entries(const Row& row, const ListInputs& in) {
  std::vector<MenuEntry> out;
  const auto add = [&](std::string label, std::string id, json::Value params) {
    out.emplace_back(MenuItem{std::move(label), std::move(id), std::move(params)});
  };
  const json::Value ref = row.reference();
  // First the entries that depend on the row; the group for new, split and merge follows for every
  // kind.
  switch (row.kind) {
    case Kind::Composite:
    case Kind::ColorChannel:
      add("Duplicate Channel", "channel.duplicate", json::Object{{"channel", ref}});
      break;
    case Kind::AlphaChannel: {
      add("Duplicate Channel", "channel.duplicate", json::Object{{"channel", ref}});
      add("Delete Channel", "channel.delete", json::Object{{"channel", ref}});
      // Not a command for the door: show catches this id and opens the rename field. It passes the
      // bare index, which show checks for.
      add("Rename Channel…", "ui.renameChannel", ref);
      out.emplace_back(MenuSeparator{});
      const auto* ch = alpha_of(in, row.index);
      // A spot channel can be merged or turned into an alpha. The choice of what the colour
      // indicates and the overlay menus are for plain alphas.
      if (ch != nullptr && ch->spot) {
        add("Merge Spot Channel", "channel.mergeSpot", json::Object{{"channel", ref}});
        add("Convert to Alpha Channel", "channel.options",
            json::Object{{"channel", ref}, {"indicates", "masked"}});
      } else {
        const bool selected =
            ch != nullptr && ch->indicates == corvanthel_doc::ColorIndicates::SelectedAreas;
        for (MenuItem& m : indicates_entries(ref, selected)) out.emplace_back(std::move(m));
        out.emplace_back(OverlayMenus{ref});
      }
      break;
    }
    case Kind::QuickMask: {
      add("Exit Quick Mask", "select.editInQuickMaskMode", json::Object{{"on", false}});
      const bool selected = in.doc->quick_mask && in.doc->quick_mask->indicates ==
                                                      corvanthel_doc::ColorIndicates::SelectedAreas;
      for (MenuItem& m : indicates_entries(ref, selected)) out.emplace_back(std::move(m));
      out.emplace_back(OverlayMenus{ref});
      break;
    }
    case Kind::LayerMask: {
      // Without a mask at hand the entry reads "Disable"; the label changes only for a mask that
      // exists and is switched off.
      const bool disabled =
          in.mask_layer != nullptr && in.mask_layer->mask && !in.mask_layer->mask->enabled;
      add(disabled ? "Enable Layer Mask" : "Disable Layer Mask", "layer.layerMask.enabled",
          json::Object{});
      add("Delete Layer Mask", "layer.layerMask.delete", json::Object{});
      break;
    }
  }
  out.emplace_back(MenuSeparator{});
  add("New Channel…", "channel.new", json::Object{});
  add("New Spot Channel…", "channel.newSpot", json::Object{});
  out.emplace_back(MenuSeparator{});
  add("Split Channels", "channel.split", json::Object{});
  add("Merge Channels…", "channel.merge", json::Object{});
  return out;
}

std::span<const OverlayColor> overlay_color_table() { return kOverlayColors; }
std::span<const std::int32_t> overlay_opacity_table() { return kOverlayOpacities; }

// The label is translated for display only, while id and params go into the command untouched.
void item(uik::Ui& ui, panels::PanelActions& commands, std::string_view label, std::string_view id,
          json::Value params) {
  if (!ui.button(std::string(i18n::t(label))).clicked()) return;
  commands.emplace_back(std::string(id), std::move(params));
  ui.close_menu();
}

// Draws the pair from indicates_entries with the same handling of the mark as in row_menu_body.
void indicates_items(uik::Ui& ui, panels::PanelActions& commands, json::Value channel,
                     bool indicates_selected) {
  for (const MenuItem& m : indicates_entries(channel, indicates_selected)) {
    const bool current = m.label.starts_with("\u2713 ");
    const std::string shown = current ? "\u2713 " + std::string(i18n::t(m.label.substr(4)))
                                      : std::string(i18n::t(m.label));
    if (ui.button(shown).clicked()) {
      commands.emplace_back(m.id, m.params);
      ui.close_menu();
    }
  }
}

// Two submenus whose entries send the same command with just one field beside the channel, so
// picking a colour says nothing about the opacity and the other way round.
void overlay_colors(uik::Ui& ui, panels::PanelActions& commands, json::Value channel) {
  (void)uik::submenu_button(ui, std::string(i18n::t("Overlay Color")), [&](uik::Ui& sub) {
    for (const OverlayColor& c : kOverlayColors)
      if (sub.button(std::string(i18n::t(c.label))).clicked()) {
        commands.emplace_back("channel.options",
                              json::Object{{"channel", channel}, {"color", std::string(c.value)}});
        sub.close_menu();
      }
  });
  (void)uik::submenu_button(ui, std::string(i18n::t("Overlay Opacity")), [&](uik::Ui& sub) {
    for (const std::int32_t o : kOverlayOpacities)
      if (sub.button(std::to_string(o) + "%").clicked()) {
        commands.emplace_back("channel.options",
                              json::Object{{"channel", channel}, {"opacity", std::int64_t(o)}});
        sub.close_menu();
      }
  });
}

// Gives the composite at index 0 and colour k at k + 1, the order row_list expects of its
// textures. The colours are worked out from the small composite's RGB, not read from the
// document's own channels.
std::vector<uik::ColorImage> composite_images(const corvanthel_doc::Document& doc) {
  const corvanthel_compose::Buffer small = corvanthel_compose::thumbnail_buffer(doc, 56);
  const std::vector<std::uint8_t> rgba = small.to_rgba8();
  const std::size_t w = small.width(), h = small.height();
  // The images are square with the picture in the middle: a buffer of 56 by 28 gets side 56, ox 0
  // and oy 14. row_list cuts the same margins off again.
  const std::size_t side = std::max(w, h);
  const std::size_t ox = (side - w) / 2, oy = (side - h) / 2;
  const ColorMode mode = doc.mode;
  const bool shows_colours = corvanthel_color::channels(mode) >= 2;
  const std::size_t colours = shows_colours ? corvanthel_color::channels(mode) : 0;
  const corvanthel_color::PixelFormat format{corvanthel_color::pixel_mode(mode),
                                             corvanthel_color::SampleType::F32, false};
  std::vector<uik::ColorImage> images(1 + colours, uik::ColorImage(side, side));
  std::array<float, 5> values{};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(y * w + x) * 4];
      // The fourth byte is not read; the picture's pixels are written as fully opaque.
      images[0].at(ox + x, oy + y) = uik::Color32::from_rgba_premultiplied(p[0], p[1], p[2], 255);
      if (colours == 0) continue;
      const std::size_t n = corvanthel_raster::from_rgba_into(
          format, {float(p[0]) / 255.0f, float(p[1]) / 255.0f, float(p[2]) / 255.0f, 1.0f},
          values);
      // Bounded by both counts, so neither the images nor the values written by the conversion are
      // overrun.
      for (std::size_t k = 0; k < colours && k < n; ++k) {
        // Ink amounts are turned round so that full ink looks black and no ink white.
        float v = mode == ColorMode::Cmyk ? 1.0f - values[k] : values[k];
        v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        // Rounds to the nearest step: 0.5 gives 128, and 1.0 gives 255.5, which is cut to 255.
        const auto grey = std::uint8_t(std::min(255.0f, std::trunc(v * 255.0f + 0.5f)));
        images[k + 1].at(ox + x, oy + y) = uik::Color32::from_rgba_premultiplied(grey, grey, grey, 255);
      }
    }
  return images;
}

namespace {
// What the rows read besides the toolkit's state: while it stays the same (the snapshot held,
// so that its address stands for it), the rows are drawn again from their kept output. The
// thumbnails are those of the snapshot's surfaces: the application keeps their textures, the
// same while the snapshot stays, so they are asked for only when the rows are built.
struct RowsKey {
  // Holding the snapshot keeps its address from being used again by another document, so comparing
  // pointers is enough. It also keeps mask_layer, which points into it, valid.
  std::shared_ptr<const corvanthel_doc::Document> doc;
  // The view of this frame, read where it is; a copy of the key (the one kept with the output)
  // holds its own, so that a frame whose rows are drawn again copies no per-channel flags.
  const cc::ChannelView* live = nullptr;
  cc::ChannelView own;
  const corvanthel_doc::Layer* mask_layer = nullptr;
  bool gray_mask = false, mask_view_off = true, layer_mask_targeted = false, renaming = false;
  Tokens tokens;
  i18n::Lang lang;

  // Stores only the address of v, so a key made this way must not outlive the view it was given.
  RowsKey(std::shared_ptr<const corvanthel_doc::Document> d, const cc::ChannelView& v,
          const corvanthel_doc::Layer* m, bool gray, bool view_off, bool targeted, bool renames,
          Tokens t, i18n::Lang l)
      : doc(std::move(d)),
        live(&v),
        mask_layer(m),
        gray_mask(gray),
        mask_view_off(view_off),
        layer_mask_targeted(targeted),
        renaming(renames),
        tokens(std::move(t)),
        lang(l) {}
  // Leaves live null and fills own from whichever view o reads, so the copy depends on no one
  // else's view.
  RowsKey(const RowsKey& o)
      : doc(o.doc),
        own(o.view()),
        mask_layer(o.mask_layer),
        gray_mask(o.gray_mask),
        mask_view_off(o.mask_view_off),
        layer_mask_targeted(o.layer_mask_targeted),
        renaming(o.renaming),
        tokens(o.tokens),
        lang(o.lang) {}
  RowsKey& operator=(const RowsKey& o) {
    // Goes through the copy constructor and then moves, so the target too ends up with its own
    // view and a null live.
    if (this != &o) *this = RowsKey(o);
    return *this;
  }
  // Moving carries the live pointer along. Only a copy is free of the frame's view.
  RowsKey(RowsKey&&) = default;
  RowsKey& operator=(RowsKey&&) = default;
  ~RowsKey() = default;

  [[nodiscard]] const cc::ChannelView& view() const { return live != nullptr ? *live : own; }
  // Whatever the rows come to read besides the toolkit's state has to be compared here, or they
  // would be drawn again from stale output. The view comes last, so its per-channel flags are
  // compared only when all else matches.
  bool operator==(const RowsKey& o) const {
    return doc == o.doc && mask_layer == o.mask_layer && gray_mask == o.gray_mask &&
           mask_view_off == o.mask_view_off && layer_mask_targeted == o.layer_mask_targeted &&
           renaming == o.renaming && tokens == o.tokens && lang == o.lang && view() == o.view();
  }
};
}  // namespace

uik::Id rename_key(corvanthel_doc::DocId doc, std::uint64_t alpha) {
  return uik::Id::from("chan-rename").with(doc.value).with(alpha);
}

// Starts from the given name and takes the place of a rename the document already had; text not
// yet committed there is lost.
void begin_rename(uik::Context ctx, corvanthel_doc::DocId doc, std::uint64_t alpha,
                  std::string name) {
  ctx.data().insert_temp(renames_key(doc), Rename{alpha, std::move(name)});
}

void show(const PanelContext& c, uik::Ui& ui) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr) {
    panels::empty(ui, i18n::t("No document"));
    return;
  }
  const corvanthel_doc::Document& doc = *state->doc;
  ListInputs in;
  in.doc = &doc;
  const corvanthel_doc::Layer* active = active_layer_of(*state);
  const bool has_mask = active != nullptr && active->mask.has_value();
  if (has_mask) in.mask_layer = active;
  const cc::ChannelView& view = state->channel_view;
  // A mask view that belongs to another layer does not count for the active one: its eye stays
  // closed and the colours are not taken as covered.
  if (view.mask_view && active != nullptr && view.mask_view->first == active->id) {
    in.mask_view_off = false;
    in.gray_mask = view.mask_view->second == cc::MaskViewMode::Gray;
  }
  // The stored flag alone is not enough. An alpha as target or the quick mask overrides it without
  // clearing it, so the mask is the target again once they are gone.
  in.layer_mask_targeted = has_mask && c.ui.ui_state.mask_target &&
                           view.target.kind == cc::ViewTarget::Kind::Composite && !doc.quick_mask;
  uik::Context ctx = ui.ctx();
  panels::PanelActions commands;
  std::optional<bool> request;
  uik::ScrollArea area(uik::Id::from("channels-list"));
  // The tab's body may be unbounded below: the panel ends where its clip ends, and the button
  // bar stays above that end.
  const float available =
      std::min(ui.available_height(), ui.clip_rect().max.y - ui.cursor().min.y);
  // The 34 points kept back hold the footer: gaps of 4 and 2, the hairline and buttons of 26. With
  // 300 available the list gets 266. At 94 or less the list would shrink below 60, and the area
  // keeps its default size instead.
  if (available > 94.0f) {
    area.max_height = available - 34.0f;
    area.auto_shrink = false;
  }
  // Made before the rows run. A rename that begins or ends during this frame therefore changes the
  // key of the next one, and the rows are built anew with or without the field.
  const RowsKey key{state->doc,
                    view,
                    in.mask_layer,
                    in.gray_mask,
                    in.mask_view_off,
                    in.layer_mask_targeted,
                    ctx.data().get_mut<Rename>(renames_key(doc.id)) != nullptr,
                    Tokens::get(ctx),
                    i18n::Lang::current()};
  area.show(ui, [&](uik::Ui& body) {
    // The rows must touch: row_list computes positions as multiples of the row height alone, and a
    // gap would make it pick the wrong ones.
    body.spacing_mut().item_spacing.y = 0.0f;
    if (available > 94.0f) body.set_min_height(available - 34.0f);
    (void)uik::kept_scope(body, uik::Id::from("channels-rows"), key, [&](uik::Ui& rows) {
      // Copied only when the rows are built.
      in.view = view;
      const uik::TextureId mask_texture =
          has_mask ? c.canvas.mask_thumb(ctx, doc, active->id.value, active->mask->surface).id()
                   : uik::TextureId{};
      std::vector<uik::TextureId> composite_textures;
      for (const uik::TextureHandle& handle : c.canvas.composite_thumbs(ctx, *state))
        composite_textures.push_back(handle.id());
      // Made for the rows in sight only.
      const auto alpha_texture = [&](std::size_t i) {
        return i < doc.channels.size()
                   ? c.canvas.channel_thumb(ctx, doc, i, doc.channels[i].surface).id()
                   : uik::TextureId{};
      };
      const uik::TextureId quick_texture =
          doc.quick_mask
              ? c.canvas.channel_thumb(ctx, doc, AppCanvas::kQuickMaskSlot, doc.quick_mask->surface)
                    .id()
              : uik::TextureId{};
      request = row_list(rows, channels_panel::rows(doc, has_mask), in, composite_textures,
                         commands, mask_texture, alpha_texture, quick_texture);
    });
  });
  ui.add_space(4.0f);
  widgets::hairline(ui);
  ui.add_space(2.0f);
  // Takes view and not in.view, which is filled only in frames that build the rows.
  channels_footer(ui, view, commands);
  // Set before the commands run, so that they already meet the new mask target. Targeting the
  // layer mask ends the vector mask's turn; turning it off leaves that flag alone.
  if (request) {
    c.ui.ui_state.mask_target = *request;
    if (*request) c.ui.ui_state.vector_mask_target = false;
  }
  // Run after all drawing, so no command changes the document while its rows are being read. The
  // key still holds the snapshot, so doc stays valid through the loop even if a command replaces
  // the active document's state.
  for (const auto& [id, params] : commands) {
    if (id == "ui.renameChannel") {
      // The index is checked again before it is used on the channel list; any other kind of value
      // is dropped without a rename.
      if (params.kind() == json::Kind::UInt && params.as_uint() < doc.channels.size())
        begin_rename(ctx, doc.id, params.as_uint(), doc.channels[params.as_uint()].name);
      continue;
    }
    (void)c.door.run(id, params);
  }
}

}  // namespace corvanthel_ui::channels_panel
