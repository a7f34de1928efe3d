/*
 * Shows artboard settings as editable rows, outlines artboards over the canvas and works out which
 * canvas areas no artboard covers. The property rows never change the layer themselves: an edit
 * becomes a JSON request in a pending value, which the panel then runs as a "layer.artboard.set"
 * command. Frames and uncovered areas are both read from the document's artboard list and
 * converted from document to screen coordinates by one shared helper, so they line up for the same
 * view transform.
 */
#include "corvanthel_ui/artboard_ui.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "corvanthel_base/overloaded.hpp"
#include "corvanthel_doc/comps.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/canvas.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::artboard_ui {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::comps::Artboard;
using corvanthel_doc::comps::ArtboardBackground;

namespace {

// The first string of each pair is the key sent in the command; the second is the text shown in
// the dropdown.
constexpr std::pair<std::string_view, std::string_view> kArtboardPresets[] = {
    {"", "Custom"},
    {"iPhone 14", "iPhone 14"},
    {"iPhone 14 Pro Max", "iPhone 14 Pro Max"},
    {"Android 1080p", "Android 1080p"},
    {"iPad Pro 12.9", "iPad Pro 12.9"},
    {"Web 1280", "Web 1280"},
    {"Web 1366", "Web 1366"},
    {"Web 1920", "Web 1920"},
    {"Instagram Post", "Instagram Post"},
    {"Letter", "Letter"},
    {"A4", "A4"},
};
// The keys here must match the strings returned by background_kind, since that result is the
// dropdown's current selection.
constexpr std::pair<std::string_view, std::string_view> kArtboardBackgrounds[] = {
    {"white", "White"}, {"black", "Black"}, {"transparent", "Transparent"}, {"custom", "Other…"}};

// For id 7 and suffix "bg" this gives "artboard-7-bg". The id keeps the keys of different
// artboards apart; they name dropdowns and also serve as "coalesce" values.
std::string artboard_key(std::uint64_t id, std::string_view suffix) {
  return "artboard-" + std::to_string(id) + "-" + std::string(suffix);
}

// Rounds half away from zero, so 99.6 becomes 100 and -2.5 becomes -3. NaN and infinity yield a
// default JSON value, because converting them to an integer is undefined.
json::Value rounded(float v) {
  if (!std::isfinite(v)) return json::Value();
  return json::Value(std::int64_t(std::round(double(v))));
}

// The visitor has no catch-all, so adding a background alternative without a lambda here stops the
// build.
std::string_view background_kind(const ArtboardBackground& b) {
  return std::visit(corvanthel_base::overloaded{
                        [](const ArtboardBackground::White&) { return std::string_view("white"); },
                        [](const ArtboardBackground::Black&) { return std::string_view("black"); },
                        [](const ArtboardBackground::Transparent&) {
                          return std::string_view("transparent");
                        },
                        [](const ArtboardBackground::Custom&) { return std::string_view("custom"); }},
                    b.kind);
}

// The text is laid out first because the space reserved in the row is exactly the size of the
// laid-out text.
void row_label(uik::Ui& ui, std::string_view text, uik::Color32 color) {
  const auto galley = ui.ctx().layout(std::string(i18n::t(text)),
                                      {12.0f, uik::FontFamily::proportional()}, color);
  const auto [rect, r] = ui.allocate_exact_size(galley->size(), uik::Sense::hover());
  (void)r;
  ui.painter().galley(rect.min, galley, color);
}

// A one-letter label and a "px" value field 64 points wide; true when the value changed.
bool lettered_field(uik::Ui& ui, std::string_view letter, float& value, float lo, float hi,
                    uik::Color32 color) {
  row_label(ui, letter, color);
  return widgets::value_field(ui, value, {lo, hi}, "px", 64.0f).changed();
}

// The top-level layer holding the active layer when it is an artboard.
std::optional<corvanthel_doc::LayerId> active_artboard(const corvanthel_engine::DocState& state) {
  const auto& active = state.active_layer();
  if (!active) return std::nullopt;
  const auto path = state.doc->path_of(*active);
  // The first path element indexes the top-level layers, so it is checked against their count
  // before use.
  if (!path || path->empty() || path->front() >= state.doc->layers.size()) return std::nullopt;
  const corvanthel_doc::Layer& top = state.doc->layers[path->front()];
  const auto* g = top.content.as_group();
  return g != nullptr && g->artboard ? std::optional(top.id) : std::nullopt;
}

// The two converted corners are sorted per axis, so the result has min no greater than max
// whichever way the transform orders them.
uik::Rect mapped(const canvas::ViewXform& xf, double x0, double y0, double x1, double y1) {
  const uik::Vec2 a = xf.to_screen({float(x0), float(y0)});
  const uik::Vec2 b = xf.to_screen({float(x1), float(y1)});
  return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

}  // namespace

// Leaves pending untouched when the layer is not an artboard or nothing was edited. The caller is
// responsible for running whatever is left in it.
void rows(uik::Ui& ui, const corvanthel_doc::Layer& layer, json::Value& pending) {
  const auto* group = layer.content.as_group();
  if (group == nullptr || !group->artboard) return;
  const Artboard board = *group->artboard;
  const std::uint64_t id = layer.id.value;
  const uik::Color32 label = paint_util::tokens_of(ui).text;
  // Stamps the layer id on the request and replaces any earlier one, so if two rows report a
  // change in the same call, the later row wins.
  const auto set = [&](json::Object o) {
    o.insert_or_assign("layer", id);
    pending = json::Value(std::move(o));
  };

  ui.horizontal([&](uik::Ui& row) {
    row_label(row, "Size", label);
    std::string preset = board.preset;
    if (widgets::dropdown(row, artboard_key(id, "preset"), preset, kArtboardPresets, 150.0f) &&
        !preset.empty())
      set(json::Object{{"preset", preset}});
  });
  ui.horizontal([&](uik::Ui& row) {
    // The subtraction is done in 64 bits, and inverted edges give 0: x0 = 30 with x1 = 10 shows a
    // width of 0, not -20.
    float w = float(std::max<std::int64_t>(std::int64_t(board.rect.x1) - board.rect.x0, 0));
    float h = float(std::max<std::int64_t>(std::int64_t(board.rect.y1) - board.rect.y0, 0));
    // Each result is stored before the test. Calling both fields inside the || would skip drawing
    // H whenever W changed.
    const bool changed_w = lettered_field(row, "W", w, 1.0f, 300000.0f, label);
    const bool changed_h = lettered_field(row, "H", h, 1.0f, 300000.0f, label);
    // Both sizes are sent even if one changed. For layer 7 the coalesce key is "artboard-7-wh",
    // distinct from the "xy" key used for position.
    if (changed_w || changed_h)
      set(json::Object{
          {"width", rounded(w)}, {"height", rounded(h)}, {"coalesce", artboard_key(id, "wh")}});
  });
  ui.horizontal([&](uik::Ui& row) {
    float x = float(board.rect.x0), y = float(board.rect.y0);
    const bool changed_x = lettered_field(row, "X", x, -300000.0f, 300000.0f, label);
    const bool changed_y = lettered_field(row, "Y", y, -300000.0f, 300000.0f, label);
    if (changed_x || changed_y)
      set(json::Object{{"x", rounded(x)}, {"y", rounded(y)}, {"coalesce", artboard_key(id, "xy")}});
  });
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) { row_label(row, "Artboard Background Color", label); });
  ui.horizontal([&](uik::Ui& row) {
    std::string kind(background_kind(board.background));
    if (widgets::dropdown(row, artboard_key(id, "bg"), kind, kArtboardBackgrounds, 120.0f))
      set(json::Object{{"background", kind}});
    // This tests the stored background, not the kind just picked, so the colour button appears
    // only once the layer itself holds a custom colour.
    const auto* custom = std::get_if<ArtboardBackground::Custom>(&board.background.kind);
    if (custom == nullptr) return;
    const auto bytes = custom->color.to_rgba8();
    uik::Rgba rgba{float(bytes[0]) / 255.0f, float(bytes[1]) / 255.0f, float(bytes[2]) / 255.0f,
                   1.0f};
    // The button's return value is discarded; an edit is detected by comparing the colour before
    // and after.
    const uik::Rgba before = rgba;
    (void)uik::color_edit_button(row, rgba, false);
    if (rgba != before) {
      // Clamping precedes the narrowing to a byte, so out-of-range channels cannot wrap. Channels
      // 1.0, 0.5 and 0.0 become 255, 128 and 0, written as "#ff8000"; alpha is not sent.
      const auto byte = [](float v) {
        return std::uint8_t(std::clamp(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f), 0.0f,
                                       255.0f));
      };
      set(json::Object{{"background", "custom"},
                       {"color", fmt::format("#{:02x}{:02x}{:02x}", byte(rgba.r), byte(rgba.g),
                                             byte(rgba.b))},
                       {"coalesce", artboard_key(id, "color")}});
    }
  });
}

// The command runs after all rows are drawn, so one call issues at most one command.
void properties(CommandDoor& door, uik::Ui& ui, const corvanthel_doc::Layer& layer) {
  const auto* group = layer.content.as_group();
  if (group == nullptr || !group->artboard) return;
  const Tokens t = paint_util::tokens_of(ui);
  const auto title = ui.ctx().layout(std::string(i18n::t("Artboard")),
                                     {12.0f, uik::FontFamily::named("semibold")}, t.title_text);
  const auto [at, r] = ui.allocate_exact_size(title->size(), uik::Sense::hover());
  (void)r;
  ui.painter().galley(at.min, title, t.title_text);
  ui.add_space(4.0f);
  json::Value pending;
  rows(ui, layer, pending);
  // A failure's text goes to the status line through the command door.
  if (!pending.is_null()) (void)door.run("layer.artboard.set", pending);
}

void draw_frames(const DocumentsView& view, uik::Context& ctx, const uik::Painter& painter,
                 const canvas::ViewXform& xf) {
  const corvanthel_engine::DocState* state = view.docs.engine.active_doc();
  if (state == nullptr) return;
  const Tokens t = Tokens::get(ctx);
  const auto active = active_artboard(*state);
  for (const corvanthel_doc::ArtboardEntry& entry : state->doc->artboards()) {
    const auto& rect = entry.artboard->rect;
    const uik::Rect r = mapped(xf, rect.x0, rect.y0, rect.x1, rect.y1);
    // With no active artboard the optional is empty and equals no id, so every frame gets the
    // inactive style.
    const bool is_active = active == entry.id;
    painter.rect_stroke(
        r, {}, {1.0f, is_active ? t.accent : uik::Color32::from_rgba_unmultiplied(0, 0, 0, 90)});
    // The name starts at the artboard's left edge and shows no further than the clip.
    const uik::FontId font{11.0f, uik::FontFamily::proportional()};
    const auto galley =
        ctx.layout(uik::row_head(entry.name, font, painter.clip_rect().max.x - r.min.x), font,
                   is_active ? t.title_text : t.text_strong);
    // The text's bottom sits 4 points above the frame: with the top at 100 and text 14 high, it
    // starts at y = 82.
    painter.galley({r.min.x, r.min.y - 4.0f - galley->size().y}, galley,
                   is_active ? t.title_text : t.text_strong);
  }
}

// Cuts the canvas into vertical strips at every artboard edge and emits the uncovered gaps of each
// strip, so the rectangles do not overlap in document space. On a 100 by 80 canvas with one board
// at x 20 to 60, y 10 to 50, the strips are 0-20, 20-60 and 60-100. The outer two are emitted at
// full height and the middle one as y 0-10 and 50-80. Without artboards the result is the whole
// canvas.
std::vector<uik::Rect> pasteboard_rects(const canvas::ViewXform& xf,
                                        const corvanthel_doc::Document& doc) {
  const std::int64_t width = doc.size.width, height = doc.size.height;
  struct Clipped {
    std::int64_t x0, y0, x1, y1;
  };
  std::vector<Clipped> boards;
  for (const corvanthel_doc::ArtboardEntry& e : doc.artboards()) {
    const auto& r = e.artboard->rect;
    Clipped c{std::clamp<std::int64_t>(r.x0, 0, width), std::clamp<std::int64_t>(r.y0, 0, height),
              std::clamp<std::int64_t>(r.x1, 0, width), std::clamp<std::int64_t>(r.y1, 0, height)};
    // A board entirely outside the canvas collapses when clamped, for example x 120 to 200 on
    // width 100 becomes 100 to 100, and is dropped.
    if (c.x1 > c.x0 && c.y1 > c.y0) boards.push_back(c);
  }
  std::vector<std::int64_t> edges{0, width};
  for (const Clipped& c : boards) {
    edges.push_back(c.x0);
    edges.push_back(c.x1);
  }
  std::ranges::sort(edges);
  // Removing duplicates needs the sorted order and prevents zero-width strips where boards share
  // an edge.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<uik::Rect> out;
  const auto emit = [&](std::int64_t xa, std::int64_t xb, std::int64_t ya, std::int64_t yb) {
    out.push_back(mapped(xf, double(xa), double(ya), double(xb), double(yb)));
  };
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const std::int64_t xa = edges[i], xb = edges[i + 1];
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    // Every board edge is also a strip edge, so a board spans a strip completely or not at all,
    // and this containment test misses no partial overlap.
    for (const Clipped& c : boards)
      if (c.x0 <= xa && c.x1 >= xb) spans.emplace_back(c.y0, c.y1);
    std::ranges::sort(spans);
    std::int64_t y = 0;
    for (const auto& [top, bottom] : spans) {
      if (top > y) emit(xa, xb, y, top);
      // Taking the maximum handles nested boards: after spans 0-50 and 10-30, y stays at 50
      // instead of dropping to 30 and emitting covered area.
      y = std::max(y, bottom);
    }
    if (y < height) emit(xa, xb, y, height);
  }
  return out;
}

}  // namespace corvanthel_ui::artboard_ui
