// The bodies of the file dialogs: the Save for Web (and Save As) form with its preview panes,
// and the print settings with their page preview.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/slices.hpp"
#include "corvanthel_engine/print_cmds.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "corvanthel_ui/file_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/button_menu.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/numbers.hpp"
#include "widgets/paint_util.hpp"
#include "widgets/painters.hpp"
#include "widgets/requests.hpp"
#include "widgets/tab_strip.hpp"

namespace corvanthel_ui::file_ui {

namespace {

namespace uik = corvanthel_uikit;
namespace web_cmds = corvanthel_engine::web_cmds;
using corvanthel_doc::Document;

// Height kept free under the image in each pane. The caption's lines start at 4, 19 and 34 points,
// so the three lines of an optimised pane leave 18 points for the last one.
constexpr float kCaption = 52.0f;
constexpr float kPreviewW = 760.0f;
// Height of the whole preview column. The view strip (28), gap (6), bottom bar (24) and frame
// margins (16) come out of it, which leaves 486 points for the panes.
constexpr float kPreviewH = 560.0f;

// What the panes keep between frames.
using ProxyEntry = ProxyImage;
// One optimised or original picture, shared through the context's temporary store. The image stays
// beside its texture because the caption and the hovered colour are read from it on later frames.
struct PaneEntry {
  std::shared_ptr<uik::TextureHandle> texture;
  PanePreview image;
};

// Raised by pane_preview just before it runs the optimiser, so a pane served from the store does
// not count.
std::atomic<std::uint64_t> g_panes_optimised{0};

// The text that keys a pane's products: the settings as the optimiser reads them, so that the
// same settings written another way (a whole number as 60 or 60.0) reuse what was made.
std::string settings_key(const json::Object* settings) {
  // This word cannot collide with real settings, whose text is a JSON object and starts with a
  // brace.
  if (settings == nullptr) return "original";
  // Reading the settings and writing them back gives one spelling for equal values. Settings that
  // cannot be read fall through to their raw JSON, so they still get a key of their own.
  if (auto read = web_cmds::WebSettings::from_params(json::Value(*settings), "preview"))
    return json::write_compact(read->to_params());
  return json::write_compact(json::Value(*settings));
}

// The document at output size, before any optimising. A null document records that the resize
// failed, so crop_for does not try it again on every frame.
struct FullEntry {
  std::shared_ptr<const Document> document;
};
// A null texture records that this crop could not be made, in the same way.
struct CropEntry {
  std::shared_ptr<uik::TextureHandle> texture;
};

// Past this many output pixels the panes stay on the proxy at any zoom: the full-size copy a
// sharper view needs (four bytes a pixel and more while it is resampled) would not be worth its
// memory in a preview.
constexpr double kMostFullPixels = 64.0e6;

// The commands the dialogs run, whose declarations read the flags the dialogs' rows depend on.
constexpr std::string_view kWebCommand = "file.export.saveForWebLegacy";
constexpr std::string_view kPrintCommand = "file.print";

// The flag under `key` of `command`'s parameters in the form, as the command reads it.
bool declared_flag(json::Object& form, std::string_view command, std::string_view key) {
  return widgets::read_lent(form, [&](const json::Value& given) {
    return corvanthel_engine::params::read_flag(given, widgets::command_decl(command, key));
  });
}

// Gives a pointer into the object, or null when the key is missing or holds something other than a
// string. Copy the text before writing to the form, since a write may replace the string it points
// at.
const std::string* fb_text(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

std::optional<double> fb_number(const json::Object& o, std::string_view key) {
  return widgets::json_number(o.find(key));
}

// Form numbers are stored whole: 59.6 becomes 60. NaN and infinity become a JSON null instead of a
// number.
json::Value rounded(float v) {
  if (!std::isfinite(v)) return json::Value();
  return json::Value(double(std::round(v)));
}

// The text is drawn as given, so callers translate it first; fb_heading and right_label translate
// their own. The huge wrap width keeps it on one line, and the space taken is exactly the size of
// the laid-out text.
void fb_label(uik::Ui& ui, std::string_view text, float size, uik::Color32 color) {
  auto galley = ui.ctx().layout(text, {size, uik::FontFamily::proportional()}, color, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, std::move(galley), color);
}

void fb_heading(uik::Ui& ui, std::string_view text, uik::Color32 color) {
  ui.add_space(4.0f);
  const uik::FontId font{12.0f, uik::FontFamily::named("semibold")};
  auto galley = ui.ctx().layout(i18n::t(text), font, color, 1e30f);
  const auto [rect, response] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)response;
  ui.painter().galley(rect.min, std::move(galley), color);
}

// A label right-aligned in a box, vertically centred, in the secondary text colour.
void right_label(uik::Ui& ui, std::string_view text, float w, float h) {
  const Tokens t = paint_util::tokens_of(ui);
  const auto [rect, response] = ui.allocate_exact_size({w, h}, uik::Sense::hover());
  (void)response;
  // The anchor sits 4 points inside the right edge, which keeps the label off the control that
  // follows it.
  ui.painter().text({rect.max.x - 4.0f, rect.center().y}, uik::Align2::right_center(),
                    std::string(i18n::t(text)), {12.0f, uik::FontFamily::proportional()}, t.text);
}

void dropdown_str(uik::Ui& ui, std::string_view id, json::Object& form, std::string_view key,
                  std::span<const Choice> options, float width) {
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  for (const Choice& c : options) pairs.emplace_back(c.value, c.label);
  const std::string* current = fb_text(form, key);
  // Without a stored string the first option is shown but not written: the form gains the key only
  // when the user picks something. Code that reads the key therefore needs its own default for a
  // missing value.
  std::string_view value =
      current != nullptr ? std::string_view(*current) : (pairs.empty() ? "" : pairs[0].first);
  if (widgets::dropdown(ui, id, value, pairs, width))
    form.insert_or_assign(std::string(key), std::string(value));
}

void check(uik::Ui& ui, json::Object& form, std::string_view key, std::string_view label,
           bool fallback) {
  // Unlike dropdown_str, this writes the key on every frame, so the fallback becomes the stored
  // value the first time the row is drawn. A stored value that is not a bool is replaced by the
  // fallback too.
  const json::Value* v = form.find(key);
  bool on = v != nullptr && v->is_bool() ? v->as_bool() : fallback;
  (void)widgets::checkbox(ui, on, label);
  form.insert_or_assign(std::string(key), on);
}

void web_number(uik::Ui& ui, json::Object& form, std::string_view key, widgets::ValueRange range,
                std::string_view suffix, float fallback) {
  // A missing number starts at the fallback, and the rounded value is written back each frame even
  // when the user changes nothing. Drawing the row is thus enough to put the default into the
  // form.
  float v = float(fb_number(form, key).value_or(fallback));
  (void)widgets::value_field(ui, v, range, suffix, 64.0f);
  form.insert_or_assign(std::string(key), rounded(v));
}

void web_matte(uik::Ui& ui, json::Object& form) {
  // White is shown while no matte is stored, and the key is written only once the text differs
  // from what was shown.
  const std::string* current = fb_text(form, "matte");
  std::string text = current != nullptr ? *current : std::string("#ffffff");
  const std::string before = text;
  (void)ui.add(
      uik::TextEdit::singleline(text).with_desired_width(64.0f).with_id(ui.id().with("web-matte")));
  if (text != before) form.insert_or_assign("matte", text);
}

// One settings row: a 146-point left control, then a label and the right control.
template <class L, class R>
void web_row(uik::Ui& ui, L&& left, std::string_view label, R&& right) {
  ui.horizontal([&](uik::Ui& row) {
    row.scope([&](uik::Ui& cell) {
      // The fixed width lines up the labels and right controls of successive rows, however wide
      // the left control is.
      cell.set_width(146.0f);
      cell.set_min_height(24.0f);
      left(cell);
    });
    // An empty label drops the whole right side: the right callback is not called. format_rows
    // relies on this to hide the Matte field by passing an empty label.
    if (label.empty()) return;
    right_label(row, label, 70.0f, 24.0f);
    right(row);
  });
}

std::shared_ptr<ProxyEntry> proxy_for(uik::Context& ctx, const Document& doc,
                                      std::uint64_t revision, double out_w, double out_h,
                                      const std::string& size_key) {
  // The output size itself is not in the key; size_key has to change whenever out_w or out_h does.
  // The revision is there so that an edited document gets a new proxy.
  const uik::Id key = uik::Id::from("web-proxy")
                          .with(std::uint64_t(doc.id.value))
                          .with(revision)
                          .with(std::string_view(size_key));
  // The store returns an optional around the pointer, so a kept null pointer also counts as found
  // and is returned.
  if (auto kept = ctx.data().get_temp<std::shared_ptr<ProxyEntry>>(key)) return *kept;
  // Stays null when make_proxy fails. The null is stored below like any other result, which stops
  // a failing document from being resized again on each frame.
  std::shared_ptr<ProxyEntry> entry;
  if (auto made = make_proxy(doc, out_w, out_h))
    entry = std::make_shared<ProxyEntry>(std::move(*made));
  ctx.data().insert_temp(key, entry);
  return entry;
}

std::shared_ptr<PaneEntry> pane_for(uik::Context& ctx, const Document& doc, std::uint64_t revision,
                                    const std::string& size_key, const ProxyEntry& proxy,
                                    const json::Object* settings) {
  const std::string text = settings_key(settings);
  // The same parts as the proxy's key plus the settings text, so a change of settings remakes the
  // pane but not the proxy under it. Panes without settings all share the text for the original.
  const uik::Id key = uik::Id::from("web-pane")
                          .with(std::uint64_t(doc.id.value))
                          .with(revision)
                          .with(std::string_view(size_key))
                          .with(std::string_view(text));
  if (auto kept = ctx.data().get_temp<std::shared_ptr<PaneEntry>>(key)) return *kept;
  auto entry = std::make_shared<PaneEntry>();
  entry->image = pane_preview(proxy, settings);
  // A reference into the entry, which owns the bytes for as long as the texture is kept.
  const std::vector<std::uint8_t>& rgba = entry->image.rgba;
  uik::ColorImage image(proxy.width, proxy.height);
  // The second condition stops the copy if the bytes run out before the image does, so a short
  // buffer leaves the remaining pixels at their initial value.
  for (std::size_t i = 0; i < image.pixels.size() && 4 * i + 3 < rgba.size(); ++i)
    image.pixels[i] = uik::Color32::from_rgba_unmultiplied(rgba[4 * i], rgba[4 * i + 1],
                                                           rgba[4 * i + 2], rgba[4 * i + 3]);
  entry->texture =
      std::make_shared<uik::TextureHandle>(ctx.load_texture("web-pane", std::move(image), {}));
  ctx.data().insert_temp(key, entry);
  return entry;
}

// The visible rectangle of the output at full resolution, optimised with the pane's settings
// (none: as it is), as a texture; none when it cannot be made.
std::shared_ptr<uik::TextureHandle> crop_for(uik::Context& ctx, const Document& doc,
                                             std::uint64_t revision, std::uint32_t out_w,
                                             std::uint32_t out_h, const json::Object* settings,
                                             const corvanthel_geom::Rect& visible) {
  const std::string text = settings_key(settings);
  const std::string rect_text =
      fmt::format("{}|{}|{}|{}", visible.x0, visible.y0, visible.x1, visible.y1);
  // The visible rectangle is part of the key in whole output pixels. A pan too small to change
  // those four numbers reuses the crop, while any larger one renders and optimises a new one.
  const uik::Id crop_key = uik::Id::from("web-crop")
                               .with(std::uint64_t(doc.id.value))
                               .with(revision)
                               .with(std::string_view(text + "|" + rect_text));
  if (auto kept = ctx.data().get_temp<CropEntry>(crop_key)) return kept->texture;
  // The settings are left out on purpose: the resized document does not depend on them, so all
  // panes of a view share a single full-size copy.
  const uik::Id full_key = uik::Id::from("web-full")
                               .with(std::uint64_t(doc.id.value))
                               .with(revision)
                               .with(std::uint64_t(out_w))
                               .with(std::uint64_t(out_h));
  auto full = ctx.data().get_temp<FullEntry>(full_key);
  if (!full) {
    FullEntry made;
    // Default settings go in here, because the pane's own settings are applied later and only to
    // the visible part.
    if (auto web = web_cmds::web_document(
            doc,
            json::Object{
                {"width", double(out_w)}, {"height", double(out_h)}, {"resample", "bicubic"}},
            web_cmds::WebSettings{});
        web && web->document)
      made.document = web->document;
    // Stored even when the document is null, so a failed resize is remembered for this revision
    // and size.
    ctx.data().insert_temp(full_key, made);
    full = made;
  }
  CropEntry entry;
  if (full->document) {
    // Only the visible rectangle is rendered, so the cost follows the size of the pane and the
    // zoom, not the size of the whole output.
    const auto buffer = corvanthel_compose::render_tiled(*full->document, visible, 256);
    const auto w = std::uint32_t(buffer.width()), h = std::uint32_t(buffer.height());
    std::vector<std::uint8_t> rgba;
    if (settings == nullptr) {
      // Without settings the rendered pixels are shown directly, with no optimiser run.
      rgba = buffer.to_rgba8();
    } else if (auto read = web_cmds::WebSettings::from_params(json::Value(*settings), "preview")) {
      // The rectangle starts at 0, 0 because the buffer holds just the crop; its place in the
      // output no longer matters here.
      if (auto done =
              web_cmds::optimize(buffer.pixels, w, corvanthel_geom::Rect::from_size(0, 0, w, h),
                                 *read, std::nullopt, std::nullopt, 72.0f, true))
        rgba = std::move(done->preview);
    }
    // Unreadable settings or a failed optimise leave rgba empty, and this test then skips the
    // texture. The width is widened before multiplying so that the product is not computed in 32
    // bits.
    if (w > 0 && h > 0 && rgba.size() == std::size_t(w) * h * 4) {
      uik::ColorImage image(w, h);
      for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uik::Color32::from_rgba_unmultiplied(rgba[4 * i], rgba[4 * i + 1],
                                                               rgba[4 * i + 2], rgba[4 * i + 3]);
      entry.texture =
          std::make_shared<uik::TextureHandle>(ctx.load_texture("web-crop", std::move(image), {}));
    }
  }
  // An entry without a texture is kept as well; the caller then simply leaves the proxy visible.
  ctx.data().insert_temp(crop_key, entry);
  return entry.texture;
}

// What all panes of one frame have in common. The document is borrowed: web_body holds the shared
// pointer that keeps it alive while the panes are drawn.
struct PaneIn {
  const Document* doc;
  std::uint64_t revision;
  std::uint32_t out_w, out_h;
  std::string size_key;
};

// One pane; gives the view after the user's pan or zoom in it, and reports the hovered pixel.
View web_pane(uik::Ui& ui, std::size_t index, const PaneIn& in, const json::Object* settings,
              const View& view, uik::Vec2 size, std::optional<std::array<std::uint8_t, 4>>& hovered,
              std::optional<float>& drawn_zoom, std::optional<uik::Vec2>& drawn_area) {
  const Tokens t = paint_util::tokens_of(ui);
  uik::Context ctx = ui.ctx();
  const auto [rect, response] = ui.allocate_exact_size(size, uik::Sense::hover());
  (void)response;
  // Products build on each other: proxy first, then the pane made from it, and a full-size crop
  // only if the zoom asks for one. Each step looks in the store before doing work.
  const auto proxy = proxy_for(ctx, *in.doc, in.revision, in.out_w, in.out_h, in.size_key);
  // Returning the view unchanged tells preview_column that nothing happened here. The space is
  // already allocated, so the layout holds, but drawn_zoom and drawn_area stay unset.
  if (!proxy) return view;
  const auto pane = pane_for(ctx, *in.doc, in.revision, in.size_key, *proxy, settings);
  // The caption strip is cut off the bottom. The max keeps the area from turning inside out if the
  // pane is shorter than the caption.
  const uik::Rect area =
      uik::Rect::from_min_max(rect.min, {rect.max.x, std::max(rect.min.y, rect.max.y - kCaption)});
  // The id carries the pane's index so that panes side by side do not share a drag. Only the image
  // area senses the pointer, not the caption.
  const uik::Response sense =
      ui.interact(area, uik::Id::from("web-pane-sense").with(std::uint64_t(index)),
                  uik::Sense::click_and_drag());
  // Gestures go into this copy, while everything below is drawn from the placement of the old
  // view. A pan or zoom therefore shows on the next frame.
  View next = view;
  Placement at = web_layout(area.width(), area.height(), float(in.out_w), float(in.out_h), view);
  // The first pane that gets this far sets both values. The bottom bar uses them to show a
  // percentage and to work out Fit in View.
  if (!drawn_zoom) drawn_zoom = at.zoom;
  if (!drawn_area) drawn_area = area.size();
  // Moves the centre against the drag, in output pixels: dragging 20 points to the right at zoom 2
  // moves the centre 10 pixels to the left. The zoom is fixed as well, so a view that was fitting
  // itself stops doing so once it is panned.
  const auto pan = [&](uik::Vec2 delta) {
    next.zoom = at.zoom;
    next.centre = std::array<float, 2>{at.cx - delta.x / at.zoom, at.cy - delta.y / at.zoom};
  };
  if (sense.dragged()) pan(sense.drag_delta());
  const auto& input = ctx.input();
  // Wheel and zoom input counts only for the pane under the pointer. Each gesture starts again
  // from the drawn placement, so a scroll in the same frame as a drag replaces the drag instead of
  // adding to it.
  if (sense.hovered()) {
    if (input.scroll_delta.x != 0.0f || input.scroll_delta.y != 0.0f) pan(input.scroll_delta);
    const float f = input.zoom_delta;
    // Factors within 0.0001 of 1 count as no zoom, and without a pointer position there is no
    // point to zoom about.
    if (std::fabs(f - 1.0f) > 0.0001f && input.pointer.pos) {
      const float nz = std::clamp(at.zoom * f, 0.005f, 64.0f);
      // The pointer's distance from the middle of the area, in points. Dividing it by a zoom gives
      // output pixels.
      const uik::Vec2 d = *input.pointer.pos - area.center();
      next.zoom = nz;
      // Keeps the output pixel under the pointer in place. With the centre at 100, the pointer 50
      // points to the right and the zoom going from 1 to 2, the pixel is 150; the new centre is
      // 100 + 50 - 25 = 125, and 125 + 50 / 2 is 150 again.
      next.centre =
          std::array<float, 2>{at.cx + d.x / at.zoom - d.x / nz, at.cy + d.y / at.zoom - d.y / nz};
    }
  }
  // The image may be far larger than the pane, so everything drawn for it is clipped to the area
  // and to what the parent already allows.
  const uik::Painter clip = ui.painter().with_clip_rect(area.intersect(ui.clip_rect()));
  clip.rect_filled(area, {}, t.backdrop);
  // Screen position of the output's top left corner, chosen so that output point (cx, cy) falls on
  // the middle of the area.
  const uik::Vec2 origin{area.center().x - at.cx * at.zoom, area.center().y - at.cy * at.zoom};
  const uik::Rect image =
      uik::Rect::from_min_size(origin, {float(in.out_w) * at.zoom, float(in.out_h) * at.zoom});
  // Drawn beneath the image so that transparent pixels show the checkerboard. It covers only the
  // part of the image inside the area.
  widgets::checker(clip, image.intersect(area), 8.0f);
  if (pane->texture)
    clip.image(pane->texture->id(), image, uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}),
               uik::Color32::white());
  // The proxy is too coarse for the zoom: the visible part at full size over it.
  const bool coarse =
      double(proxy->width) / double(in.out_w) < double(at.zoom * ctx.pixels_per_point()) * 0.999;
  // Proxy detail is compared with physical screen pixels. A proxy 1000 wide for an output of 4000
  // gives 0.25, so a zoom of 0.5 at one pixel per point is too much for it; the 0.999 absorbs
  // rounding when the two are equal. A pane whose proxy could not be optimised gets no crop
  // either.
  if (coarse && double(in.out_w) * double(in.out_h) <= kMostFullPixels &&
      (settings == nullptr || pane->image.present)) {
    // Turns a screen edge into an output pixel, held inside the output. Low edges round down and
    // high edges up, so that partly visible pixels are included: an image starting at -30 with
    // zoom 4 has its area edge at 7.5, which gives 7 on the low side and 8 on the high side.
    const auto edge = [&](float screen, float start, float extent, bool low) {
      const float v = std::clamp((screen - start) / at.zoom, 0.0f, extent);
      return std::int32_t(low ? std::floor(v) : std::ceil(v));
    };
    const corvanthel_geom::Rect visible{edge(area.min.x, image.min.x, float(in.out_w), true),
                                        edge(area.min.y, image.min.y, float(in.out_h), true),
                                        edge(area.max.x, image.min.x, float(in.out_w), false),
                                        edge(area.max.y, image.min.y, float(in.out_h), false)};
    // The rectangle is empty when the image has been panned right out of the area; then there is
    // nothing to render.
    if (!visible.is_empty())
      if (const auto crop =
              crop_for(ctx, *in.doc, in.revision, in.out_w, in.out_h, settings, visible))
        clip.image(crop->id(),
                   uik::Rect::from_min_max({image.min.x + float(visible.x0) * at.zoom,
                                            image.min.y + float(visible.y0) * at.zoom},
                                           {image.min.x + float(visible.x1) * at.zoom,
                                            image.min.y + float(visible.y1) * at.zoom}),
                   uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}), uik::Color32::white());
  }
  // The colour comes from the proxy's pixels even where a sharper crop is drawn over them, so at
  // high zoom the readout can differ slightly from the pixel on screen.
  if (const auto pos = sense.hover_pos(); pos && image.contains(*pos)) {
    const float ox = (pos->x - image.min.x) / at.zoom, oy = (pos->y - image.min.y) / at.zoom;
    // Scales from output to proxy pixels: at 1000 in an output 2000 wide, a proxy 500 wide gives
    // column 250. The min keeps a pointer exactly on the right edge in the last column.
    const auto px = std::min<std::uint32_t>(proxy->width - 1,
                                            std::uint32_t(ox / float(in.out_w) * proxy->width));
    const auto py = std::min<std::uint32_t>(proxy->height - 1,
                                            std::uint32_t(oy / float(in.out_h) * proxy->height));
    const std::size_t i = (std::size_t(py) * proxy->width + px) * 4;
    // Guards against a pane buffer shorter than the proxy's size implies; the pixel reported
    // before, if any, is then left alone.
    if (i + 3 < pane->image.rgba.size())
      hovered = std::array<std::uint8_t, 4>{pane->image.rgba[i], pane->image.rgba[i + 1],
                                            pane->image.rgba[i + 2], pane->image.rgba[i + 3]};
  }
  ui.painter().rect_stroke(area, {}, uik::Stroke{1.0f, t.hairline});
  // The caption strip.
  const uik::Rect strip = uik::Rect::from_min_max({rect.min.x, area.max.y}, rect.max);
  ui.painter().rect_filled(strip, {}, t.panel_bg);
  const uik::FontId font{11.5f, uik::FontFamily::proportional()};
  std::vector<std::string> left;
  std::vector<std::string> right;
  // The original's caption shows the document's own size, not the chosen output size, though the
  // picture itself is scaled to the output.
  if (settings == nullptr) {
    left.push_back(fmt::format("{}: \"{}\"", i18n::t("Original"), in.doc->name));
    left.push_back(fmt::format("{} \u00d7 {} px", in.doc->size.width, in.doc->size.height));
  } else if (pane->image.present) {
    left.push_back(pane->image.format);
    // Both lines use the byte count that pane_preview estimates for the whole output, not the size
    // of the small encoded proxy.
    left.push_back(size_text(pane->image.bytes));
    left.push_back(time_text(pane->image.bytes));
    right = settings_caption(*settings, pane->image.colors);
  } else {
    // A lone dash marks settings that could not be read or optimised; the picture is then fully
    // transparent and only the checkerboard shows.
    left.push_back("\u2014");
  }
  // The first line is in the strong text colour, so the format or document name stands out from
  // the figures below it.
  for (std::size_t i = 0; i < left.size(); ++i)
    (void)ui.painter().text({strip.min.x + 8.0f, strip.min.y + 4.0f + 15.0f * float(i)},
                            uik::Align2::left_top(), left[i], font,
                            i == 0 ? t.text_strong : t.text);
  for (std::size_t i = 0; i < right.size(); ++i)
    (void)ui.painter().text({strip.max.x - 8.0f, strip.min.y + 4.0f + 15.0f * float(i)},
                            uik::Align2::right_top(), right[i], font, t.text);
  return next;
}

// Without a hovered pixel each value reads as two dashes, and the boxes have fixed widths, so the
// bar does not shift as the pointer moves in and out.
void colour_readout(uik::Ui& ui, const std::optional<std::array<std::uint8_t, 4>>& px) {
  const Tokens t = paint_util::tokens_of(ui);
  const std::string_view names[] = {"R", "G", "B", "Alpha", "Hex"};
  for (std::size_t i = 0; i < 5; ++i) {
    fb_label(ui, fmt::format("{}:", i18n::t(names[i])), 11.5f, t.text);
    std::string value = "--";
    // The hex form leaves the alpha out: 255, 128, 0 reads FF8000 at any opacity.
    if (px)
      value = i < 4 ? std::to_string((*px)[i])
                    : fmt::format("{:02X}{:02X}{:02X}", (*px)[0], (*px)[1], (*px)[2]);
    const auto [rect, response] =
        ui.allocate_exact_size({i < 4 ? 30.0f : 56.0f, 20.0f}, uik::Sense::hover());
    (void)response;
    ui.painter().text({rect.min.x + 2.0f, rect.center().y}, uik::Align2::left_center(), value,
                      {11.5f, uik::FontFamily::proportional()}, t.text_strong);
    ui.add_space(6.0f);
  }
}

void preview_column(uik::Ui& ui, json::Object& form, const PaneIn& in, bool document_format) {
  const Tokens t = paint_util::tokens_of(ui);
  View view;
  // A stored zoom that is not finite or not above zero is ignored and the zoom left unset, so
  // web_layout never sees it.
  if (auto z = fb_number(form, "__zoom"); z && std::isfinite(*z) && *z > 0.0) view.zoom = float(*z);
  if (auto cx = fb_number(form, "__cx"), cy = fb_number(form, "__cy");
      cx && cy && std::isfinite(*cx) && std::isfinite(*cy))
    view.centre = std::array<float, 2>{float(*cx), float(*cy)};
  const std::string* shown = fb_text(form, "__view");
  // Document formats force the original view without touching the stored choice, so the user's
  // view returns when a web format is picked again.
  std::string mode = document_format ? "original" : (shown ? *shown : "2up");
  std::optional<std::array<std::uint8_t, 4>> hovered;
  std::optional<float> drawn_zoom;
  std::optional<uik::Vec2> drawn_area;  // the image area of the first pane
  std::size_t panes_drawn = 0;          // each pane's widget id is its place in the view
  // Every pane is drawn with the same starting view, while this copy collects the one change made
  // in this frame by a pane or by the bottom bar. It is written to the form at the end.
  View next = view;
  ui.vertical([&](uik::Ui& col) {
    col.spacing_mut().item_spacing.y = 0.0f;
    col.set_width(kPreviewW);
    // The view strip.
    const auto [strip, strip_response] =
        col.allocate_exact_size({kPreviewW, 28.0f}, uik::Sense::hover());
    (void)strip_response;
    col.painter().rect_filled(strip, {3.0f, 3.0f, 0.0f, 0.0f}, t.header_bg);
    const std::vector<std::string> titles = {"Original", "Optimized", "2-Up", "4-Up"};
    // Any unknown view name lands on 2-Up, which matches the final branch that draws the panes.
    std::size_t active = mode == "original" ? 0 : mode == "optimized" ? 1 : mode == "4up" ? 3 : 2;
    const std::size_t before = active;
    col.add_enabled_ui(!document_format, [&](uik::Ui& tabs) {
      (void)tab_strip::pro_tabs(tabs, tabs.id().with("web-view"), strip, titles, active,
                                document_format, strip.max.x);
    });
    // Only the form is changed here. The mode was read before the strip was drawn, so the new set
    // of panes appears on the next frame.
    if (!document_format && active != before) {
      constexpr std::string_view kValues[] = {"original", "optimized", "2up", "4up"};
      form.insert_or_assign("__view", std::string(kValues[active]));
    }
    // The panes.
    const float inner_w = kPreviewW - 16.0f;
    // 560 less 28, 6, 24 and 16 leaves 486 points; the 16 is the 8-point margin above and below
    // the panes inside the frame.
    const float inner_h = kPreviewH - 28.0f - 6.0f - 24.0f - 16.0f;
    const auto [frame, frame_response] =
        col.allocate_exact_size({kPreviewW, inner_h + 16.0f}, uik::Sense::hover());
    (void)frame_response;
    col.painter().rect_filled(frame, {}, t.surface_alt_bg);
    uik::Ui panes = col.child_ui(frame.shrink(8.0f), uik::Layout::left_to_right(uik::Align::Min));
    panes.spacing_mut().item_spacing = {8.0f, 8.0f};
    const json::Object settings = params(form);
    // Draws a pane under the next free index. Its view replaces the pending one only if it
    // differs, because otherwise an untouched pane drawn later would undo a pan made in an earlier
    // one.
    const auto put = [&](uik::Ui& where, const json::Object* s, uik::Vec2 size) {
      View v = web_pane(where, panes_drawn++, in, s, view, size, hovered, drawn_zoom, drawn_area);
      if (v != view) next = v;
    };
    if (mode == "original") {
      put(panes, nullptr, {inner_w, inner_h});
    } else if (mode == "optimized") {
      put(panes, &settings, {inner_w, inner_h});
    } else if (mode == "4up") {
      // Two panes and one 8-point gap each way: (744 - 8) / 2 is 368 wide and (486 - 8) / 2 is 239
      // high, caption included.
      const uik::Vec2 quarter{(inner_w - 8.0f) / 2.0f, (inner_h - 8.0f) / 2.0f};
      // Both variants are built from the form's current settings on each frame. They cost no new
      // optimising while the settings stay the same, because pane_for keys them by their text.
      const json::Object half = variant(settings, 2);
      const json::Object fourth = variant(settings, 4);
      panes.vertical([&](uik::Ui& grid) {
        grid.spacing_mut().item_spacing = {8.0f, 8.0f};
        grid.horizontal([&](uik::Ui& top) {
          top.spacing_mut().item_spacing = {8.0f, 8.0f};
          put(top, nullptr, quarter);
          put(top, &settings, quarter);
        });
        grid.horizontal([&](uik::Ui& bottom) {
          bottom.spacing_mut().item_spacing = {8.0f, 8.0f};
          put(bottom, &half, quarter);
          put(bottom, &fourth, quarter);
        });
      });
    } else {
      const uik::Vec2 half{(inner_w - 8.0f) / 2.0f, inner_h};
      put(panes, nullptr, half);
      put(panes, &settings, half);
    }
    col.add_space(6.0f);
    // The bottom bar.
    col.horizontal([&](uik::Ui& bar) {
      bar.spacing_mut().item_spacing.x = 4.0f;
      const float ppp = bar.ctx().pixels_per_point();
      // The zoom the panes were drawn at, or the one a pane's gesture set this frame.
      const float z = next != view && next.zoom ? *next.zoom : drawn_zoom.value_or(1.0f);
      // Percentages count physical pixels, while the view's zoom is in points per output pixel. A
      // zoom of 0.5 on a display with two pixels per point therefore shows as 100%.
      float percent = z * ppp * 100.0f;
      // The inverse of the conversion above. It leaves the centre alone, so zooming from the bar
      // keeps the middle of the pane in place, and it updates the percentage for the controls
      // drawn after it.
      const auto set = [&](float p) {
        next.zoom = p / 100.0f / ppp;
        percent = p;
      };
      if (icons::button(bar, "minus", false, "Zoom out", 22.0f).clicked())
        set(zoom_out_step(percent));
      if (icons::button(bar, "plus", false, "Zoom in", 22.0f).clicked()) set(zoom_in_step(percent));
      // A copy is edited, so the view's zoom changes only when the field reports a change and is
      // not rewritten by the mere drawing of the field.
      float field = percent;
      if (widgets::value_field(bar, field, {1.0f, 3200.0f}, "%", 64.0f).changed()) set(field);
      const uik::Response chevron = icons::button(bar, "chevron-down", false, "", 18.0f);
      (void)uik::button_menu(bar, chevron, [&](uik::Ui& menu) {
        menu.set_min_width(120.0f);
        for (const float step : zoom_steps()) {
          if (step == 100.0f || step == 200.0f) menu.separator();
          if (menu.button(zoom_label(step)).clicked()) {
            set(step);
            menu.close_menu();
          }
        }
        menu.separator();
        if (menu.button(std::string(i18n::t("Actual Pixels"))).clicked()) {
          // One output pixel for each physical pixel, the same result as choosing 100%.
          next.zoom = 1.0f / ppp;
          menu.close_menu();
        }
        if (menu.button(std::string(i18n::t("Fit in View"))).clicked()) {
          // Uses the first pane's image area, or the size of a single full pane when no pane was
          // drawn. The smaller ratio makes both sides fit, and the result is stored as a fixed
          // zoom.
          const uik::Vec2 pane = drawn_area.value_or(uik::Vec2{inner_w, inner_h - kCaption});
          next.zoom = std::min(pane.x / float(in.out_w), pane.y / float(in.out_h));
          next.centre.reset();
          menu.close_menu();
        }
        if (menu.button(std::string(i18n::t("Fit on Screen"))).clicked()) {
          // With both values unset, their keys are erased below and web_layout places the image by
          // itself, so the view keeps following changes of pane or output size. Fit in View, in
          // contrast, stores a number that stays put.
          next.zoom.reset();
          next.centre.reset();
          menu.close_menu();
        }
      });
      bar.add_space(12.0f);
      colour_readout(bar, hovered);
    });
  });
  // A missing zoom key is how the form says that no zoom was chosen, so the key is erased instead
  // of given a default.
  if (next.zoom && std::isfinite(*next.zoom)) {
    form.insert_or_assign("__zoom", double(*next.zoom));
  } else {
    form.erase("__zoom");
  }
  // The two coordinates are stored and erased together, because the reading above accepts a centre
  // only when both are there.
  if (next.centre) {
    form.insert_or_assign("__cx", double((*next.centre)[0]));
    form.insert_or_assign("__cy", double((*next.centre)[1]));
  } else {
    form.erase("__cx");
    form.erase("__cy");
  }
}

void format_rows(uik::Ui& ui, json::Object& form, const std::string& format) {
  const auto matte_row = [&](uik::Ui& r) { web_matte(r, form); };
  const auto none = [](uik::Ui&) {};
  // Read once before any row is drawn. After a click on Transparency, the Matte field of the rows
  // below appears or goes on the next frame.
  const bool transparency = declared_flag(form, kWebCommand, "transparency");
  // The two palette formats share their rows. Matte stays visible here whatever the transparency
  // flag says, unlike in the formats below that hide it.
  if (format == "gif" || format == "png8") {
    web_row(
        ui,
        [&](uik::Ui& c) {
          dropdown_str(c, "web-palette", form, "palette", palette_choices(), 140.0f);
        },
        "Colors:",
        [&](uik::Ui& r) {
          web_number(r, form, "colors", {2.0f, 256.0f}, "", 128.0f);
        });
    web_row(
        ui,
        [&](uik::Ui& c) {
          dropdown_str(c, "web-dither", form, "dither", dither_choices(), 140.0f);
        },
        "Dither:",
        [&](uik::Ui& r) {
          web_number(r, form, "ditherAmount", {0.0f, 100.0f}, "%", 88.0f);
        });
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "transparency", "Transparency", true); },
        "Matte:", matte_row);
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "interlaced", "Interlaced", false); }, "Web Snap:",
        [&](uik::Ui& r) {
          web_number(r, form, "webSnap", {0.0f, 100.0f}, "%", 0.0f);
        });
  } else if (format == "jpeg") {
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "progressive", "Progressive", false); }, "Quality:",
        [&](uik::Ui& r) {
          web_number(r, form, "quality", {0.0f, 100.0f}, "", 60.0f);
        });
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "optimized", "Optimized", false); },
        "Matte:", matte_row);
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "embedIcc", "Embed Color Profile", false); }, "",
        none);
  } else if (format == "webp") {
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "transparency", "Transparency", true); }, "Quality:",
        [&](uik::Ui& r) {
          web_number(r, form, "quality", {0.0f, 100.0f}, "", 60.0f);
        });
    // While transparency is on, the label is empty and web_row leaves the Matte field out. The
    // stored matte stays in the form and is shown again when transparency is switched off.
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "embedIcc", "Embed Color Profile", false); },
        transparency ? "" : "Matte:", matte_row);
  } else if (format == "webpLossless") {
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "transparency", "Transparency", true); }, "", none);
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "embedIcc", "Embed Color Profile", false); },
        transparency ? "" : "Matte:", matte_row);
  } else if (format == "wbmp") {
    web_row(
        ui,
        [&](uik::Ui& c) {
          dropdown_str(c, "web-dither", form, "dither", wbmp_dither_choices(), 140.0f);
        },
        "", none);
  } else {
    // Every format not named above ends up here, with Matte depending on transparency in the same
    // way.
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "transparency", "Transparency", true); },
        transparency ? "" : "Matte:", matte_row);
    web_row(
        ui, [&](uik::Ui& c) { check(c, form, "interlaced", "Interlaced", false); }, "", none);
  }
}

void size_rows(uik::Ui& ui, json::Object& form, const Document& doc) {
  const Tokens t = paint_util::tokens_of(ui);
  fb_heading(ui, "Image Size", t.text_strong);
  // The scale is the one value these rows store. A typed width or height is turned into a
  // percentage, so the proportions are kept and the other side follows.
  double percent = fb_number(form, "percent").value_or(100.0);
  const auto [ow, oh] = output_size(form, doc.size.width, doc.size.height);
  // Draws one side's row. The percentage changes only when the user edits the field; converting
  // the shown whole pixels back on each frame would let the rounding creep into it.
  const auto side_row = [&](std::string_view label, std::uint32_t shown, std::uint32_t doc_side,
                            auto&& right) {
    ui.horizontal([&](uik::Ui& row) {
      right_label(row, label, 20.0f, 24.0f);
      float v = float(shown);
      // A value that is not finite is ignored, so an unusable entry leaves the percentage as it
      // was.
      if (widgets::value_field(row, v, {1.0f, 300000.0f}, "px", 78.0f).changed() &&
          std::isfinite(v))
        percent = percent_for_side(double(v), doc_side);
      right(row);
    });
  };
  side_row("W:", ow, doc.size.width, [&](uik::Ui& row) {
    right_label(row, "Percent:", 90.0f, 24.0f);
    // Taken after the width field has run, so a width typed in this frame already shows in the
    // percentage beside it.
    float p = float(percent);
    if (widgets::value_field(row, p, {1.0f, 1000.0f}, "%", 64.0f).changed()) percent = p;
  });
  side_row("H:", oh, doc.size.height, [&](uik::Ui& row) {
    right_label(row, "Quality:", 90.0f, 24.0f);
    dropdown_str(row, "web-resample", form, "resample", resample_choices(), 110.0f);
  });
  // Stored as a whole number, so a typed side is met only to the nearest percent: 33.3 is kept as
  // 33. If several fields change in one frame, the last one drawn wins.
  form.insert_or_assign("percent", rounded(float(percent)));
}

void settings_column(uik::Ui& ui, json::Object& form, const Document& doc, bool save_as,
                     bool document_format, bool keep_editing) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.vertical([&](uik::Ui& col) {
    col.set_width(300.0f);
    col.spacing_mut().item_spacing.y = 6.0f;
    col.horizontal([&](uik::Ui& row) {
      right_label(row, "Preset:", 52.0f, 24.0f);
      const std::string* current = fb_text(form, "__preset");
      // Empty text stands for no preset chosen.
      std::string_view value = current != nullptr ? std::string_view(*current) : "";
      std::vector<std::pair<std::string_view, std::string_view>> pairs;
      for (const Choice& c : preset_choices()) pairs.emplace_back(c.value, c.label);
      // Runs before the other controls, so they are drawn from the form as the preset left it.
      if (widgets::dropdown(row, "web-preset", value, pairs, 236.0f))
        apply_preset(form, std::string(value));
    });
    col.horizontal([&](uik::Ui& row) {
      row.add_space(56.0f);
      // Save As offers all twelve formats whichever is chosen.
      if (save_as) {
        const auto sorted = save_formats_by_label();
        std::vector<Choice> all;
        for (const SaveFormat& f : sorted) all.push_back({f.value, f.label});
        dropdown_str(row, "web-format", form, "format", all, 236.0f);
      } else {
        dropdown_str(row, "web-format", form, "format", web_formats(), 236.0f);
      }
    });
    // Read after the dropdown so that the rows match a format picked in this very frame. It is
    // copied into a string because format_rows writes to the form while it still needs the name.
    const std::string* chosen = fb_text(form, "format");
    const std::string format = chosen != nullptr ? *chosen : "jpeg";
    // Layered document formats have no web settings: they return here, with a single option for
    // PDF. The keys of the web rows are therefore neither drawn nor given their defaults.
    if (document_format) {
      if (format == "pdf") {
        // The caller's flag is only the starting value. Once this row has been drawn, the form's
        // own value decides.
        check(col, form, "pdfEditing", "Preserve Duruzuvaz Editing Capabilities", keep_editing);
        fb_label(col,
                 i18n::t("Duruzuvaz and Ondrel reopen the PDF with its layers. Other applications "
                         "show its page."),
                 11.5f, t.text);
      }
      return;
    }
    col.add_space(4.0f);
    format_rows(col, form, format);
    col.add_space(4.0f);
    widgets::hairline(col);
    check(col, form, "convertToSrgb", "Convert to sRGB", true);
    col.horizontal([&](uik::Ui& row) {
      right_label(row, "Metadata:", 64.0f, 24.0f);
      dropdown_str(row, "web-meta", form, "metadata", metadata_choices(), 224.0f);
    });
    col.add_space(4.0f);
    widgets::hairline(col);
    size_rows(col, form, doc);
    // The HTML and slice options appear only for a document that has slices of its own, and their
    // defaults are not written to the form otherwise.
    if (!doc.slices.list.empty()) {
      col.add_space(4.0f);
      widgets::hairline(col);
      // The number comes from the resolved slices and not from the length of the document's list,
      // so the two can differ.
      fb_label(col,
               i18n::fmt(i18n::t("{n} slices"),
                         {{"n", std::to_string(corvanthel_doc::slices::resolve(doc).size())}}),
               12.0f, t.text);
      check(col, form, "html", "Save HTML and Images", true);
      static constexpr Choice kSlices[] = {{"all", "All Slices"}, {"user", "All User Slices"}};
      dropdown_str(col, "web-slices", form, "slices", kSlices, 150.0f);
    }
  });
}

void web_body(const DialogContext& c, uik::Ui& ui, json::Object& form) {
  const auto* state = c.docs.engine.active_doc();
  if (state == nullptr || !state->doc) return;
  // This copy of the pointer holds the document for the whole body, which the plain pointer in
  // PaneIn depends on.
  const std::shared_ptr<const Document> doc = state->doc;
  const std::string* chosen = fb_text(form, "format");
  // Only Save As can have a document format, and there a form without a chosen format is judged as
  // psd.
  const bool document_format =
      form.contains("__saveAs") && layered_format(chosen != nullptr ? *chosen : "psd");
  const auto [ow, oh] = output_size(form, doc->size.width, doc->size.height);
  // Gives a form value as JSON text for the size key, with null for a missing one, so that a
  // missing value and a given one never look the same.
  const auto part = [&](std::string_view key) {
    const json::Value* v = form.find(key);
    return v != nullptr ? json::write_compact(*v) : std::string("null");
  };
  // Output size follows from the document and these form values. Together with the document id and
  // revision in the store's keys, this text identifies a proxy without the pixel size itself.
  PaneIn in{doc.get(), state->revision, ow, oh,
            part("percent") + "|" + part("width") + "|" + part("height")};
  // The preview is drawn before the settings and from a size computed above, so a change made in
  // the settings column reaches the panes on the next frame.
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 12.0f;
    preview_column(row, form, in, document_format);
    settings_column(row, form, *doc, form.contains("__saveAs"), document_format,
                    c.docs.save_editing_data);
  });
}

// ---- print ----

struct ThumbEntry {
  // Null when the thumbnail had no pixels. The entry is kept all the same, so that the thumbnail
  // is not rendered again on each frame.
  std::shared_ptr<uik::TextureHandle> texture;
};

void number_row(uik::Ui& ui, json::Object& form, std::string_view key, std::string_view label,
                widgets::ValueRange range, std::string_view suffix, float fallback) {
  ui.horizontal([&](uik::Ui& row) {
    right_label(row, label, 60.0f, 24.0f);
    // As in web_number, the fallback and the rounding reach the form as soon as the row is drawn,
    // so positions in inches are kept in whole inches as well.
    float v = float(fb_number(form, key).value_or(fallback));
    (void)widgets::value_field(row, v, range, suffix, 64.0f);
    form.insert_or_assign(std::string(key), rounded(v));
  });
}

void text_row(uik::Ui& ui, json::Object& form, std::string_view key, std::string_view hint,
              float width) {
  // A missing text shows as an empty field with its hint. Nothing is stored until the user types,
  // so an untouched field leaves its key out of the form.
  const std::string* current = fb_text(form, key);
  std::string text = current != nullptr ? *current : std::string();
  const std::string before = text;
  (void)ui.add(uik::TextEdit::singleline(text)
                   .with_desired_width(width)
                   .with_hint_text(std::string(i18n::t(hint)))
                   .with_id(ui.id().with("print-text").with(key)));
  if (text != before) form.insert_or_assign(std::string(key), text);
}

void print_preview(uik::Ui& ui, const DialogContext& c, const json::Object& form) {
  const Tokens t = paint_util::tokens_of(ui);
  // Used below without a check: body has already returned if there is no active document.
  const auto* state = c.docs.engine.active_doc();
  ui.vertical([&](uik::Ui& col) {
    const auto [box, response] = col.allocate_exact_size({330.0f, 400.0f}, uik::Sense::hover());
    (void)response;
    col.painter().rect_filled(box, {}, t.backdrop);
    // Recomputed on each frame from the current form, which is cheap next to rendering; only the
    // thumbnail is kept between frames.
    auto layout =
        corvanthel_engine::print_cmds::layout(*state->doc, json::Value(params(form)), "file.print");
    // Settings that give no layout show the error's text in place of the page, and the rest of the
    // preview is skipped.
    if (!layout) {
      (void)col.painter().text(box.center(), uik::Align2::center_center(),
                               corvanthel_engine::to_string(layout.error()),
                               {12.0f, uik::FontFamily::proportional()}, t.text);
      return;
    }
    const PagePreview page = page_preview(
        {box.min.x, box.min.y, box.max.x, box.max.y}, layout->paper_width, layout->paper_height,
        layout->image_x, layout->image_y, layout->image_width, layout->image_height, layout->scale);
    const uik::Rect paper =
        uik::Rect::from_min_max({page.paper[0], page.paper[1]}, {page.paper[2], page.paper[3]});
    col.painter().rect_filled(paper, {}, uik::Color32::white());
    // Half a point outwards puts the one-point outline just outside the paper instead of over its
    // edge.
    col.painter().rect_stroke(paper.expand(0.5f), {}, uik::Stroke{1.0f, t.hairline});
    uik::Context ctx = col.ctx();
    // The print settings are not in the key. The thumbnail is only stretched to the image
    // rectangle, so moving or scaling the image on the page does not need a new one.
    const uik::Id key = uik::Id::from("print-thumb")
                            .with(std::uint64_t(state->doc->id.value))
                            .with(state->revision);
    auto thumb = ctx.data().get_temp<ThumbEntry>(key);
    if (!thumb) {
      const auto buffer = corvanthel_compose::thumbnail_buffer(*state->doc, 400);
      const std::vector<std::uint8_t> rgba = buffer.to_rgba8();
      uik::ColorImage image(buffer.width(), buffer.height());
      for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uik::Color32::from_rgba_unmultiplied(rgba[4 * i], rgba[4 * i + 1],
                                                               rgba[4 * i + 2], rgba[4 * i + 3]);
      ThumbEntry made;
      if (image.width() > 0 && image.height() > 0)
        made.texture = std::make_shared<uik::TextureHandle>(
            ctx.load_texture("print-thumb", std::move(image), {}));
      ctx.data().insert_temp(key, made);
      thumb = made;
    }
    // Clips to the paper, so whatever part of the image or its marks would fall beyond the sheet
    // is cut off, as it would be in print.
    const uik::Painter clip = col.painter().with_clip_rect(paper.intersect(col.clip_rect()));
    const uik::Rect image =
        uik::Rect::from_min_max({page.image[0], page.image[1]}, {page.image[2], page.image[3]});
    if (thumb->texture)
      clip.image(thumb->texture->id(), image, uik::Rect::from_min_max({0.0f, 0.0f}, {1.0f, 1.0f}),
                 uik::Color32::white());
    const uik::Stroke black{1.0f, uik::Color32::black()};
    // The marks are drawn after the image, so they lie on top of it where the two meet.
    if (layout->corner_crop_marks)
      for (const auto& m : corner_marks(page.image))
        clip.line_segment({m[0], m[1]}, {m[2], m[3]}, black);
    if (layout->registration_marks)
      for (const auto& c : registration_centres(page.image))
        clip.circle_stroke({c[0], c[1]}, 3.5f, black);
    // The caption turns to the warning colour when the image does not fit on the paper.
    fb_label(col, page.caption, 11.0f, page.on_paper ? t.text : t.warning);
  });
}

void print_settings(uik::Ui& ui, json::Object& form) {
  const Tokens t = paint_util::tokens_of(ui);
  ui.vertical([&](uik::Ui& col) {
    col.set_width(340.0f);
    fb_heading(col, "Printer Setup", t.text_strong);
    col.horizontal([&](uik::Ui& row) {
      fb_label(row, i18n::t("Printer"), 12.0f, t.text);
      text_row(row, form, "printer", "Default printer", 180.0f);
    });
    number_row(col, form, "copies", "Copies", {1.0f, 999.0f}, "", 1.0f);
    col.horizontal([&](uik::Ui& row) {
      dropdown_str(row, "print-paper", form, "paper", paper_choices(), 110.0f);
      dropdown_str(row, "print-orient", form, "orientation", orientation_choices(), 110.0f);
    });
    fb_heading(col, "Color Management", t.text_strong);
    dropdown_str(col, "print-color", form, "colorHandling", color_handling_choices(), 240.0f);
    // Read after the dropdown has run, so the profile, intent and black point rows come and go in
    // the same frame as the choice.
    if (const std::string* h = fb_text(form, "colorHandling"); h && *h == "corvanthelManages") {
      dropdown_str(col, "print-profile", form, "printerProfile", profile_choices(), 240.0f);
      col.horizontal([&](uik::Ui& row) {
        dropdown_str(row, "print-intent", form, "intent", intent_choices(), 170.0f);
        check(row, form, "bpc", "Black Point Compensation", true);
      });
    }
    fb_heading(col, "Position and Size", t.text_strong);
    check(col, form, "center", "Center", true);
    // The checkbox above has just stored its value, so this sees a click at once. While the image
    // is centred, the Top and Left rows are not drawn and their stored values stay untouched.
    if (!declared_flag(form, kPrintCommand, "center")) {
      col.horizontal([&](uik::Ui& row) {
        number_row(row, form, "top", "Top", {0.0f, 100.0f}, "in", 0.0f);
        number_row(row, form, "left", "Left", {0.0f, 100.0f}, "in", 0.0f);
      });
    }
    check(col, form, "scaleToFit", "Scale to Fit Media", false);
    // The same pattern: a fixed scale is offered only while fitting to the media is off.
    if (!declared_flag(form, kPrintCommand, "scaleToFit"))
      number_row(col, form, "scale", "Scale", {1.0f, 1000.0f}, "%", 100.0f);
    fb_heading(col, "Printing Marks", t.text_strong);
    col.horizontal([&](uik::Ui& row) {
      check(row, form, "cornerCropMarks", "Corner Crop Marks", false);
      check(row, form, "centerCropMarks", "Center Crop Marks", false);
    });
    col.horizontal([&](uik::Ui& row) {
      check(row, form, "registrationMarks", "Registration Marks", false);
      check(row, form, "description", "Description", false);
      check(row, form, "labels", "Labels", false);
    });
    fb_heading(col, "Save as PDF", t.text_strong);
    text_row(col, form, "output", "(print to the printer)", 300.0f);
  });
}

}  // namespace

std::optional<ProxyImage> make_proxy(const Document& doc, double out_w, double out_h) {
  // proxy_of picks the reduced size; the document is then resized to it with default settings, so
  // the result is free of any pane's choices and can serve all of them.
  const Proxy size = proxy_of(out_w, out_h);
  auto made = web_cmds::web_document(
      doc,
      json::Object{
          {"width", double(size.width)}, {"height", double(size.height)}, {"resample", "bilinear"}},
      web_cmds::WebSettings{});
  if (!made || !made->document) return std::nullopt;
  const Document& web = *made->document;
  // Rendered from the size the resized document really has, which is also what the width and
  // height below report.
  auto buffer = corvanthel_compose::render_tiled(
      web, corvanthel_geom::Rect::from_size(0, 0, web.size.width, web.size.height), 256);
  ProxyImage out;
  // The 8-bit copy has to be made before the buffer's pixels are moved out below. It feeds the
  // original pane, while the moved pixels feed the optimiser.
  out.rgba = buffer.to_rgba8();
  out.width = std::uint32_t(buffer.width());
  out.height = std::uint32_t(buffer.height());
  out.pixels = std::move(buffer.pixels);
  // How many output pixels one proxy pixel stands for: an output of 2000 by 1000 with a proxy of
  // 500 by 250 gives 16. The max avoids a division by zero for an empty proxy.
  out.area_factor = out_w * out_h / std::max(double(out.width) * double(out.height), 1.0);
  return out;
}

PanePreview pane_preview(const ProxyImage& proxy, const json::Object* settings) {
  PanePreview out;
  // The original needs no optimiser. It also does not set the present flag, so callers have to
  // test for missing settings before they look at that flag.
  if (settings == nullptr) {
    out.rgba = proxy.rgba;
    return out;
  }
  auto read = web_cmds::WebSettings::from_params(json::Value(*settings), "preview");
  if (read && !proxy.pixels.empty()) {
    ++g_panes_optimised;
    auto done =
        web_cmds::optimize(proxy.pixels, proxy.width,
                           corvanthel_geom::Rect::from_size(0, 0, proxy.width, proxy.height), *read,
                           std::nullopt, std::nullopt, 72.0f, true);
    // A preview of the wrong size is treated as a failure, because the texture copy and the hover
    // lookup both assume the proxy's dimensions.
    if (done && done->preview.size() == std::size_t(proxy.width) * proxy.height * 4) {
      out.present = true;
      out.colors = done->colors;
      // An estimate: the encoded proxy's size is scaled by area, so 10,000 bytes with a factor of
      // 16 count as 160,000. Anything that does not grow with the area, such as a file header, is
      // scaled along with the rest.
      out.bytes = std::uint64_t(std::trunc(double(done->bytes.size()) * proxy.area_factor));
      out.format = done->extension;
      // Upper case for the caption, ASCII letters only: png becomes PNG, and digits stay as they
      // are.
      for (char& c : out.format)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      out.rgba = std::move(done->preview);
    }
  }
  // A failed pane still gets a buffer of full size, all transparent, so the texture and the hover
  // lookup work without a special case.
  if (!out.present) out.rgba.assign(std::size_t(proxy.width) * proxy.height * 4, 0);
  return out;
}

std::uint64_t panes_optimised() { return g_panes_optimised.load(); }

// The flatten question: its message and the Save As… button, which gives up the in-place save
// (and the close it was for) and opens Save As instead.
void flatten_body(const DialogContext& c, uik::Ui& ui, const json::Object& record) {
  const Tokens t = paint_util::tokens_of(ui);
  const std::string* message = fb_text(record, "message");
  // At least one point, so that a very narrow dialog never asks the layout for a zero or negative
  // width.
  const float wrap = std::max(ui.available_width(), 1.0f);
  auto galley = ui.ctx().layout(message != nullptr ? *message : std::string(),
                                {13.0f, uik::FontFamily::proportional()}, t.text, wrap);
  const auto [at, label] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)label;
  ui.painter().galley(at.min, std::move(galley), t.text);
  ui.add_space(10.0f);
  if (widgets::secondary_button(ui, "Save As\u2026", 84.0f).clicked()) {
    // The host holds the question's fields while it draws them: the question goes by its id.
    const json::Value* own = record.find("__dialog");
    // Only an unsigned id can match; without one, no dialog is removed. The removal comes before
    // Save As opens, so it cannot touch the new dialog.
    std::erase_if(c.ui.ui_state.dialogs, [&](const Dialog& d) {
      return own != nullptr && own->kind() == json::Kind::UInt && d.id == own->as_uint();
    });
    c.ui.ui_state.discard.reset();
    (void)open_save_as_keeping(DocumentsContext{c.docs, c.ui});
  }
}

void body(const DialogContext& c, uik::Ui& ui, json::Object& record) {
  // The check that every branch below relies on: with no active document the dialog stays empty.
  if (c.docs.engine.active_doc() == nullptr || !c.docs.engine.active_doc()->doc) return;
  if (record.contains("__flatten")) {
    flatten_body(c, ui, record);
    return;
  }
  // Both dialogs share one body, which looks at the Save As key again to choose the format list
  // and the document formats.
  if (record.contains("__web") || record.contains("__saveAs")) {
    web_body(c, ui, record);
    return;
  }
  // A record with none of these keys is the print dialog. The preview is drawn first, so an edit
  // in the settings shows on the page one frame later.
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x = 12.0f;
    print_preview(row, c, record);
    print_settings(row, record);
  });
}

}  // namespace corvanthel_ui::file_ui
