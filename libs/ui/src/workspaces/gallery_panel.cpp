// The Filter Gallery window: the preview with its zoom controls, the effect browser with a
// thumbnail per effect, the effect-layer list, the selected layer's parameters and the OK and
// Cancel row.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/dialogs.hpp"
#include "corvanthel_ui/distort_ui.hpp"
#include "corvanthel_ui/filter_dialog.hpp"
#include "corvanthel_ui/gallery_thumbs.hpp"
#include "corvanthel_ui/gallery_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/modal.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"

namespace corvanthel_ui::gallery_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace art = corvanthel_algo::artistic;

// Parent id for the modal; the preview's drag area and the two scroll areas derive their own ids
// from it, so each keeps separate interaction state.
const uik::Id kGalleryWindow = uik::Id::from("gallery-window");
// Key of the window's displacement from the centre of the placement area, which show reads at the
// start of a frame and rewrites after a drag.
const uik::Id kGalleryOffset = uik::Id::from("gallery-window-offset");

// The body only records the pressed button here. Acting on it at once would destroy the dialog
// while the body still holds a reference to it, so show does that after the modal has been drawn.
enum class GalleryAction : std::uint8_t { None, Ok, Cancel };

// Each side is the area less a margin, capped, raised to a minimum and finally cut to the area
// itself. An area of 1200 by 800 gives 1136 by 752; one only 400 wide gives 336, then 480, then
// 400.
uik::Vec2 gallery_window_size(uik::Vec2 area) {
  const auto side = [](float a, float margin, float most, float least) {
    return std::min(std::max(std::min(a - margin, most), least), a);
  };
  return {side(area.x, 64.0f, 1500.0f, 480.0f), side(area.y, 48.0f, 950.0f, 360.0f)};
}

void gallery_zoom_row(uik::Ui& ui, GalleryDialog& d) {
  ui.horizontal([&](uik::Ui& row) {
    if (icons::button(row, "minus", false, i18n::t("Zoom out"), 22.0f).clicked())
      d.zoom = zoom_out(d.zoom);
    // Zero stands for fitting the whole document. The values are the same seven as kZoomSteps in
    // gallery_ui.cpp, so the buttons step through the entries of this list.
    static constexpr std::array<std::pair<float, std::string_view>, 7> kZooms = {
        {{0.0f, "Fit in View"},
         {0.125f, "12.5%"},
         {0.25f, "25%"},
         {0.5f, "50%"},
         {1.0f, "100%"},
         {2.0f, "200%"},
         {4.0f, "400%"}}};
    std::vector<widgets::DropdownEntry> entries;
    // A negative zoom counts as the fit entry. A zoom set by a request, such as 0.3, lies near
    // none of the values, and then no entry gets the flag.
    for (const auto& [z, label] : kZooms)
      entries.push_back({label, {}, std::abs(z - std::max(d.zoom, 0.0f)) < 0.001f});
    // One entry was pushed per zoom in the same order, so the picked index is valid in kZooms too.
    if (const auto picked = widgets::dropdown_entries(row, "gallery-zoom", entries, 130.0f))
      d.zoom = kZooms[*picked].first;
    if (icons::button(row, "plus", false, i18n::t("Zoom in"), 22.0f).clicked())
      d.zoom = zoom_in(d.zoom);
  });
}

void gallery_browser(uik::Ui& ui, GalleryDialog& d, const Tokens& t) {
  // Relies on at least one effect, because size() - 1 would wrap on an empty vector.
  // GalleryDialog::remove refuses to delete the last layer, and open supplies one when the journal
  // has none.
  const std::size_t at = std::min(d.selected, d.effects.size() - 1);
  for (std::size_t family = 0; family < d.expanded.size(); ++family) {
    const std::string name(i18n::t(art::name(static_cast<art::GalleryFamily>(family))));
    const uik::Id id = ui.make_persistent_id(name).with("collapsing");
    uik::Context ctx = ui.ctx();
    // The dialog's own flag is authoritative: it is written into the stored state before the
    // header is drawn, and gallery_thumbnails reads the same flag to decide what to render first.
    ctx.data().insert_persisted(id, d.expanded[family]);
    const auto header = uik::collapsing_header(ui, name, d.expanded[family], [&](uik::Ui& body) {
      // The members are filter numbers, which also index thumb_textures, so the grouping needs no
      // second table.
      std::vector<std::size_t> members;
      for (std::size_t i = 0; i < art::kGalleryFilterCount; ++i)
        if (static_cast<std::size_t>(art::family(static_cast<GalleryFilter>(i))) == family)
          members.push_back(i);
      // Three thumbnails a row: the column is 290 points wide.
      for (std::size_t first = 0; first < members.size(); first += 3) {
        // The row is keyed by its first member's position and the cell by its filter number, which
        // keeps the ids of the clickable cells distinct.
        body.push_id(first, [&](uik::Ui& line) {
          line.horizontal([&](uik::Ui& grid) {
            // The last row may be short: five members give positions 0 to 2 and then 3 to 4.
            for (std::size_t k = first; k < std::min(first + 3, members.size()); ++k) {
              const std::size_t i = members[k];
              const auto filter = static_cast<GalleryFilter>(i);
              grid.push_id(i, [&](uik::Ui& cell) {
                cell.vertical([&](uik::Ui& column) {
                  // These 80 by 56 points are the size that gallery_thumbs::thumb_size turns into
                  // pixels; changing one without the other would stretch the images.
                  const auto [rect, r] =
                      column.allocate_exact_size({80.0f, 56.0f}, uik::Sense::click_());
                  // This fill is what shows in the cell until the effect's thumbnail has been
                  // rendered and uploaded.
                  column.painter().rect_filled(rect, uik::Rounding::same(3.0f), t.field_bg);
                  if (d.thumb_textures[i])
                    column.painter().image(d.thumb_textures[i].id(), rect,
                                           uik::Rect::from_min_max({0, 0}, {1, 1}),
                                           uik::Color32::white());
                  if (d.effects[at].filter == filter)
                    column.painter().rect_stroke(rect, uik::Rounding::same(3.0f),
                                                 uik::Stroke{2.0f, t.accent});
                  // The name is laid out before its space is reserved, because the height of the
                  // finished text decides how much room the label needs.
                  auto galley = column.ctx().layout(std::string(i18n::t(art::name(filter))),
                                                    {10.0f, uik::FontFamily::proportional()},
                                                    t.text_muted, 80.0f);
                  const auto [label_at, shown] =
                      column.allocate_exact_size({80.0f, galley->size().y}, uik::Sense::hover());
                  (void)shown;
                  column.painter().galley(label_at.min, std::move(galley), t.text_muted);
                  // A click on the effect already in use is ignored; replacing the layer would
                  // reset the parameters the user has edited.
                  if (r.clicked() && d.effects[at].filter != filter) {
                    // EffectLayer::of builds a new layer, so the old visibility is carried across
                    // by hand.
                    const bool visible = d.effects[at].visible;
                    d.effects[at] = EffectLayer::of(filter);
                    d.effects[at].visible = visible;
                  }
                });
              });
            }
          });
        });
      }
    });
    // The header has already been drawn, so the flipped flag takes effect with the next frame.
    if (header.response.clicked()) d.expanded[family] = !d.expanded[family];
  }
}

// Builds the controls from the filter's grammar, reading values out of the layer's JSON parameters
// and writing back only on a change. The preview was updated earlier in the frame, so an edit made
// here reaches it on the next one, when the hash of the parameters differs.
void gallery_params(uik::Ui& ui, GalleryDialog& d) {
  EffectLayer& layer = d.effects[std::min(d.selected, d.effects.size() - 1)];
  widgets::section_label(ui, i18n::t(art::name(layer.filter)));
  for (const filter_dialog::Param& p : filter_dialog::parse_spec(art::grammar(layer.filter))) {
    json::Object& values = layer.params.as_object();
    // Keys are the parameters' names; the controls show them as words ("Pencil Width").
    const std::string shown = filter_dialog::label(p.name);
    ui.push_id(p.name, [&](uik::Ui& row) {
      switch (p.kind) {
        case filter_dialog::Kind::Range: {
          const json::Value* v = values.find(p.name);
          // Without a usable number the slider starts from the grammar's fallback, and nothing is
          // stored until it is moved.
          const auto n = widgets::json_number(v);
          float value = n ? static_cast<float>(*n) : p.fallback;
          // Slider values are stored as whole numbers: 12.4 becomes 12 and 12.5 becomes 13.
          if (widgets::slider_row(row, shown, value, {p.min, p.max}, "").changed())
            values.insert_or_assign(p.name, json::Value(double(std::round(value))));
          break;
        }
        case filter_dialog::Kind::Choice: {
          const json::Value* v = values.find(p.name);
          std::string current = v != nullptr && v->is_string() ? v->as_string() : std::string();
          std::vector<std::pair<std::string, std::string>> options;
          // Each option pairs the key kept in the parameters with the words shown for it; only the
          // key may be stored, since the filter's grammar lists keys.
          for (const std::string& o : p.options) options.emplace_back(o, filter_dialog::label(o));
          (void)row.label(shown);
          if (widgets::dropdown(row, "gallery-choice-" + p.name, current, options, 200.0f))
            values.insert_or_assign(p.name, json::Value(current));
          break;
        }
        case filter_dialog::Kind::Bool: {
          const json::Value* v = values.find(p.name);
          // A missing or non-boolean value shows the grammar's default without storing it.
          bool on = v != nullptr && v->is_bool() ? v->as_bool() : p.flag;
          if (widgets::checkbox(row, on, shown).changed())
            values.insert_or_assign(p.name, json::Value(on));
          break;
        }
        default:
          break;
      }
    });
  }
}

void gallery_layers(uik::Ui& ui, GalleryDialog& d) {
  // The click is remembered and applied after the loop, so the rows of one frame are all drawn
  // against the same selection.
  std::optional<std::size_t> chosen;
  // Later layers apply on top: the list shows the stack from the top down.
  for (std::size_t n = d.effects.size(); n-- > 0;) {
    ui.push_id(n, [&](uik::Ui& cell) {
      cell.horizontal([&](uik::Ui& row) {
        EffectLayer& e = d.effects[n];
        if (icons::button(row, e.visible ? "eye" : "eye-off", false, i18n::t("Visibility"), 20.0f)
                .clicked())
          e.visible = !e.visible;
        if (row.selectable_label(n == d.selected, std::string(i18n::t(art::name(e.filter))))
                .clicked())
          chosen = n;
      });
    });
  }
  if (chosen) d.selected = *chosen;
  // The stack is edited only after the list has been drawn, so the loop above never runs over a
  // vector that is changing.
  ui.horizontal([&](uik::Ui& row) {
    if (icons::button(row, "plus", false, i18n::t("New effect layer"), 22.0f).clicked()) d.add();
    if (icons::button(row, "trash", false, i18n::t("Delete effect layer"), 22.0f).clicked())
      d.remove();
    // Up in the list means a higher index. On the top layer the target equals the source, and
    // move_to then does nothing.
    if (icons::button(row, "chevron-up", false, i18n::t("Move effect layer up"), 22.0f).clicked())
      d.move_to(d.selected, std::min(d.effects.size() - 1, d.selected + 1));
    // The test keeps the unsigned index from wrapping at 0; the bottom layer is moved onto itself,
    // which changes nothing.
    if (icons::button(row, "chevron-down", false, i18n::t("Move effect layer down"), 22.0f)
            .clicked())
      d.move_to(d.selected, d.selected > 0 ? d.selected - 1 : 0);
  });
}

// Runs once per frame, in a fixed order: obtain the set for the current pixel density, render a
// few missing images, save the set once complete, then upload what has no texture yet.
void gallery_thumbnails(const EditContext& c, uik::Context& ctx, GalleryDialog& d) {
  const auto [w, h] = gallery_thumbs::thumb_size(ctx.pixels_per_point());
  const std::string signature = gallery_thumbs::signature(w, h);
  // The set is moved out and take's answer put back in its place. The same signature returns the
  // same set; a changed pixel density leads to the cache file or to an empty set.
  gallery_thumbs::thumbs(c.ui) = gallery_thumbs::take(std::move(gallery_thumbs::thumbs(c.ui)),
                                                      signature, gallery_thumbs::cache_path(c.ui));
  // Textures made under another signature may have another size or show other effects, so they are
  // dropped and uploaded again from the new set below.
  if (d.thumb_signature != signature) {
    d.thumb_textures = {};
    d.thumb_signature = signature;
  }
  gallery_thumbs::ThumbSet& set = *gallery_thumbs::thumbs(c.ui);
  // Effects of open families go first, since those are the cells the user can see.
  std::vector<std::size_t> wanted;
  for (std::size_t i = 0; i < art::kGalleryFilterCount; ++i)
    if (d.expanded[static_cast<std::size_t>(art::family(static_cast<GalleryFilter>(i)))])
      wanted.push_back(i);
  // At most six effects are rendered per frame, so that the window keeps responding, and the
  // repaint request brings the next batch without any input from the user.
  if (std::ranges::any_of(set.images, [](const auto& image) { return !image; })) {
    (void)gallery_thumbs::render_some(set, w, h, wanted, 6);
    ctx.request_repaint();
  }
  // Cheap to call every frame: store returns early while images are missing and once the set is
  // saved.
  gallery_thumbs::store(set, gallery_thumbs::cache_path(c.ui));
  for (std::size_t i = 0; i < art::kGalleryFilterCount; ++i) {
    if (d.thumb_textures[i] || !set.images[i]) continue;
    d.thumb_textures[i] = ctx.load_texture(
        "gallery-thumb-" + std::string(art::key(static_cast<GalleryFilter>(i))), *set.images[i]);
  }
}

void gallery_body(const EditContext& c, uik::Ui& ui, GalleryDialog& d, GalleryAction& action) {
  uik::Context ctx = ui.ctx();
  const Tokens t = paint_util::tokens_of(ui);
  // Comes before the browser is drawn, so thumbnails uploaded now appear in this same frame.
  gallery_thumbnails(c, ctx, d);
  const uik::Rect r = ui.available_rect_before_wrap();
  (void)ui.allocate_rect(r, uik::Sense::hover());
  // The right side is reserved in fixed widths. With r from 0 to 1100 across, the preview takes 12
  // to 488, the browser 500 to 790 and the side column 810 to 1088.
  const uik::Rect area = uik::Rect::from_min_max({r.min.x + 12.0f, r.min.y + 12.0f},
                                                 {r.max.x - 612.0f, r.max.y - 96.0f});
  ui.painter().rect_filled(area, {}, t.backdrop);
  // May leave the old texture in place while a new render runs. It also recentres the view in fit
  // mode, and must come before the drawing below, which uses its texture.
  update_preview(d, ctx, area.size());
  if (d.preview_texture) {
    const auto size = d.preview_texture.size();
    const uik::Vec2 shown{float(size[0]), float(size[1])};
    // The image is shrunk by a whole factor; the rest of the scale is drawn.
    const double iw = std::max<double>(double(d.bounds.width()), 1.0);
    const double ih = std::max<double>(double(d.bounds.height()), 1.0);
    // Must match the scale in update_preview, which chose the texture's shrink factor from it. A
    // 3000 by 2000 document in a 624 by 424 area gives 600 / 3000 = 0.2; fitting never enlarges
    // beyond 1.
    const double scale =
        d.zoom > 0.0f ? d.zoom
                      : std::clamp(std::min((double(area.width()) - 24.0) / iw,
                                            (double(area.height()) - 24.0) / ih),
                                   0.005, 1.0);
    const double factor = std::max(std::ceil(1.0 / scale), 1.0);
    // At zoom 0.3 the factor is 4, so each texture pixel is drawn about 1.2 points wide; at 0.2
    // the factor is 5 and the two cancel out to exactly one.
    const uik::Vec2 drawn{static_cast<float>(shown.x * factor * scale),
                          static_cast<float>(shown.y * factor * scale)};
    d.preview_rect = uik::Rect::from_center_size(area.center(), drawn);
    // Visible pixels are rounded outwards, so at a high zoom the image can be larger than the
    // area; clipping keeps it off the zoom row and the browser.
    const uik::Painter painter = ui.painter().with_clip_rect(area);
    widgets::checker(painter, d.preview_rect.intersect(area), 8.0f);
    painter.image(d.preview_texture.id(), d.preview_rect, uik::Rect::from_min_max({0, 0}, {1, 1}),
                  uik::Color32::white());
    const uik::Response drag =
        ui.interact(area, kGalleryWindow.with("preview"), uik::Sense::drag_());
    // In fit mode update_preview resets the centre, so panning is limited to a set zoom. Dividing
    // by the scale turns points into document pixels: 50 points to the right at 0.5 moves the
    // centre 100 pixels left.
    if (drag.dragged() && d.zoom > 0.0f) {
      d.centre = d.centre - drag.drag_delta() / static_cast<float>(scale);
    }
  }
  uik::Ui zoom = ui.child_ui(uik::Rect::from_min_max({area.min.x, area.max.y + 8.0f},
                                                     {area.max.x, area.max.y + 40.0f}),
                             uik::Layout::left_to_right(uik::Align::Center));
  gallery_zoom_row(zoom, d);

  uik::Ui browser = ui.child_ui(uik::Rect::from_min_max({r.max.x - 600.0f, r.min.y + 12.0f},
                                                        {r.max.x - 310.0f, r.max.y - 56.0f}),
                                uik::Layout::top_down(uik::Align::Min));
  uik::ScrollArea(kGalleryWindow.with("browser"))
      .with_auto_shrink(false)
      .show(browser, [&](uik::Ui& inner) { gallery_browser(inner, d, t); });
  ui.painter().vline(r.max.x - 302.0f, r.min.y, r.max.y - 56.0f, uik::Stroke{1.0f, t.hairline});
  uik::Ui side = ui.child_ui(uik::Rect::from_min_max({r.max.x - 290.0f, r.min.y + 12.0f},
                                                     {r.max.x - 12.0f, r.max.y - 56.0f}),
                             uik::Layout::top_down(uik::Align::Min));
  uik::ScrollArea(kGalleryWindow.with("side"))
      .with_auto_shrink(false)
      .show(side, [&](uik::Ui& inner) {
        // The parameters come before the layer list because they hold a reference into the
        // effects, which the list's buttons may reallocate or erase.
        gallery_params(inner, d);
        widgets::hairline(inner);
        gallery_layers(inner, d);
      });
  uik::Ui row = ui.child_ui(uik::Rect::from_min_max({r.max.x - 300.0f, r.max.y - 46.0f},
                                                    {r.max.x - 12.0f, r.max.y - 10.0f}),
                            uik::Layout::left_to_right(uik::Align::Center));
  const widgets::DialogButton kButtons[] = {{"OK", 120.0f, widgets::ButtonRole::Primary, true},
                                            {"Cancel", 120.0f, widgets::ButtonRole::Cancel, true}};
  if (const auto clicked = widgets::dialog_buttons(row, kButtons))
    action = *clicked == widgets::ButtonRole::Primary ? GalleryAction::Ok : GalleryAction::Cancel;
}

}  // namespace

void show(const EditContext& c, uik::Context& ctx) {
  auto& slot = distort_ui::distort(c.ui).gallery;
  if (!slot) return;
  // A reference into the slot: both Cancel and OK empty it, so those steps stand at the end and d
  // is not used after them.
  GalleryDialog& d = *slot;
  const uik::Rect area = dialogs::placement_area(ctx.screen_rect());
  const uik::Vec2 size = gallery_window_size(area.size());
  // Stored relative to the area's centre, not as a screen position, so the window keeps its
  // relative place when the screen is resized; without a stored value it is centred.
  const uik::Vec2 offset = ctx.data().get_temp<uik::Vec2>(kGalleryOffset).value_or(uik::Vec2{});
  const uik::Vec2 centre = area.center() + offset;
  GalleryAction action = GalleryAction::None;
  uik::Vec2 drag;
  uik::Modal modal(kGalleryWindow);
  modal.with_pos(dialogs::keep_inside(area, centre, size).min, uik::Align2::left_top());
  const std::string heading = title(d);
  (void)modal.show(ctx, [&](uik::Ui& window) {
    (void)dialogs::frame(window, kGalleryWindow, heading, dialogs::Fixed{size.x, size.y}, drag,
                         [&](uik::Ui& inner) { gallery_body(c, inner, d, action); });
  });
  if (drag != uik::Vec2{}) {
    // The new offset is taken from the rectangle keep_inside returns, not from the raw drag, so
    // any correction made there does not build up over several frames.
    const uik::Rect placed = dialogs::keep_inside(area, centre + drag, size);
    ctx.data().insert_temp(kGalleryOffset, placed.center() - area.center());
  }
  // Cancel drops the edits with the dialog. For OK, commit empties the slot itself before it runs
  // the command.
  if (action == GalleryAction::Cancel) {
    slot.reset();
  } else if (action == GalleryAction::Ok) {
    (void)commit(c);
  }
}

}  // namespace corvanthel_ui::gallery_ui
