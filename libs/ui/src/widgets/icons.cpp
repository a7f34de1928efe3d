/*
 * Turns the built-in icon artwork into textures and paints them tinted on buttons and as pointer
 * shapes. SVG artwork is rewritten in white once per process, while PNG artwork keeps its bytes.
 * The button functions paint a background, pick a tint from the selected and hovered state, and
 * then paint the icon on top. Painting looks first in a texture table held by the context, then in
 * decoded pixels shared by the process, and decodes only when both lack the icon at that pixel
 * size. The arrow pointer is the exception, drawn as a plain path.
 */
#include "corvanthel_ui/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <span>
#include <vector>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/icon_table.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::icons {

namespace ui = corvanthel_uikit;
using paint_util::small_radius;
using paint_util::tokens_of;
using ui::Color32;

namespace {

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, since an empty one matches at every position and
// the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Class rules of an embedded style block become attributes on the elements that use them.
void inline_class_rules(std::string& text) {
  // Only a bare style tag without attributes is recognised, and only the first such block is read.
  const std::size_t open = text.find("<style>");
  if (open == std::string::npos) return;
  const std::size_t close = text.find("</style>", open);
  if (close == std::string::npos) return;
  // A copy, because the views below point into it while the text itself is rewritten at the end.
  const std::string style = text.substr(open + 7, close - open - 7);
  std::vector<std::pair<std::string, std::string>> rules;
  std::string_view rest = style;
  while (true) {
    // Each piece runs up to a closing brace, so it holds one selector and its declarations. What
    // follows the last brace has no opening brace and is ignored.
    const std::size_t brace = rest.find('}');
    const std::string_view piece = rest.substr(0, brace);
    if (const std::size_t lb = piece.find('{'); lb != std::string_view::npos) {
      const std::string_view selector = trim(piece.substr(0, lb));
      // Rules for elements, ids and the like are skipped; only class selectors are turned into
      // attributes.
      if (selector.starts_with('.')) {
        std::vector<std::string> kept;
        std::string_view decls = piece.substr(lb + 1);
        while (true) {
          const std::size_t semi = decls.find(';');
          const std::string_view decl = decls.substr(0, semi);
          if (const std::size_t colon = decl.find(':'); colon != std::string_view::npos) {
            const std::string_view prop = trim(decl.substr(0, colon));
            const std::string_view value = trim(decl.substr(colon + 1));
            const bool plain = std::all_of(prop.begin(), prop.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || c == '-';
            });
            if (!prop.empty() && !value.empty() && plain) {
              std::string v(value);
              // The value is about to be wrapped in double quotes, so quotes inside it would end
              // the attribute early.
              std::erase(v, '"');
              kept.push_back(std::string(prop) + "=\"" + v + "\"");
            }
          }
          if (semi == std::string_view::npos) break;
          decls.remove_prefix(semi + 1);
        }
        if (!kept.empty()) {
          // For example, .a{fill:#000;stroke:red} is stored as the name a with the attributes
          // fill="#000" stroke="red".
          std::string attrs = kept.front();
          for (std::size_t i = 1; i < kept.size(); ++i) attrs += " " + kept[i];
          rules.emplace_back(std::string(selector.substr(1)), std::move(attrs));
        }
      }
    }
    if (brace == std::string_view::npos) break;
    rest.remove_prefix(brace + 1);
  }
  // Only a class attribute holding exactly this one name is replaced; an element listing two
  // classes keeps its attribute. If a class has several rules, the first one takes the attribute
  // and the later ones find nothing left to replace.
  for (const auto& [name, attrs] : rules) replace_all(text, "class=\"" + name + "\"", attrs);
}

// The position is the tool number that tool_icon receives, so entries must keep their order. A
// name too many does not compile, but one too few leaves an empty name at the end.
constexpr std::array<std::string_view, kToolIconCount> kToolIcons = {
    "tools-move",     "tools-rselect",   "tools-eselect",   "tools-lasso",      "tools-plasso",
    "tools-mlasso",   "tools-mwand",     "tools-rcrop",     "tools-eyedropper", "tools-ruler",
    "message-square", "circle-dot",      "tools-brush",     "tools-pencil",     "tools-mbrush",
    "tools-eraser",   "tools-beraser",   "eraser-magic",    "tools-gradient",   "tools-pbucket",
    "tools-htype",    "tools-vtype",     "tools-hand",      "tools-zoom",       "tools-shbrush",
    "tools-hbrush",   "tools-patch",     "tools-camove",    "tools-clone",      "clock",
    "tools-blur",     "tools-sharpen",   "tools-smudge",    "tools-dodge",      "tools-burn",
    "tools-sponge",   "tools-qselect",   "tools-oselect",   "tools-pen",        "tools-fpen",
    "tools-cpen",     "tools-addanchor", "tools-delanchor", "tools-convert",    "tools-pselect",
    "tools-dselect",  "tools-rect",      "tools-ellipse",   "triangle",         "pentagon",
    "tools-line",     "tools-cshape",    "tools-slice",     "tools-sselect",
};

// The size is checked first, so empty or very short data counts as not PNG.
bool is_png(const std::vector<std::uint8_t>& b) {
  return b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

// An unknown name falls back to the "square" icon, and to empty bytes if that is absent too. The
// reference stays valid because both the map and the empty value are static.
const Bytes& bytes_of(std::string_view name) {
  static const Bytes kEmpty = std::make_shared<const std::vector<std::uint8_t>>();
  const auto& map = white_icons();
  if (auto it = map.find(name); it != map.end()) return it->second;
  if (auto it = map.find("square"); it != map.end()) return it->second;
  return kEmpty;
}

// Each icon decoded once per process at every side it is drawn at. The icon bytes never change,
// so the textures of every context (the application's, and each application a test builds) share
// the same pixels instead of decoding the PNG or rasterising the SVG again; an icon that cannot be
// decoded is remembered as none. Contexts may draw on threads of their own, hence the lock.
std::shared_ptr<const ui::ColorImage> decoded_icon(std::string_view name, std::size_t side,
                                                   const std::string& uri,
                                                   const std::vector<std::uint8_t>& bytes) {
  using Key = std::pair<std::string, std::size_t>;
  static std::mutex mutex;
  static std::map<Key, std::shared_ptr<const ui::ColorImage>> decoded;
  Key key{std::string(name), side};
  {
    const std::lock_guard lock(mutex);
    // The lock is released before decoding, so a slow decode does not hold up other threads. Two
    // of them may therefore decode the same icon at once.
    if (const auto it = decoded.find(key); it != decoded.end()) return it->second;
  }
  auto image = ui::decode_image(uri, bytes, std::array<std::size_t, 2>{side, side});
  std::shared_ptr<const ui::ColorImage> out;
  if (image && *image) out = std::make_shared<const ui::ColorImage>(std::move(**image));
  const std::lock_guard lock(mutex);
  // If another thread stored this key meanwhile, its entry is kept and returned, so all callers
  // share one image.
  return decoded.try_emplace(std::move(key), std::move(out)).first->second;
}

// The textures the context holds for (icon, side in pixels), so that a frame of chrome finds
// each icon by one lookup instead of building its URI and size key. The keys are widget ids
// (mixed hashes, never 0), so they are placed by their low bits in a table at most half full:
// a lookup is a probe or two, without the division a hashed map's bucket costs. The table owns
// the textures: they go with it.
struct IconTextures {
  // A key of 0 marks a free slot. The size is 0 or a power of two from 64 up, which the masking in
  // find and place relies on.
  std::vector<std::pair<std::uint64_t, ui::TextureId>> slots;
  std::size_t count = 0;
  // Holding the handles keeps the textures alive for as long as their ids stand in the slots.
  std::vector<ui::TextureHandle> held;

  [[nodiscard]] const ui::TextureId* find(std::uint64_t key) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    // Probing starts at the low bits and wraps at the end. It stops at a free slot, and there is
    // one because the table is at most half full.
    for (std::size_t i = key & mask; slots[i].first != 0; i = (i + 1) & mask)
      if (slots[i].first == key) return &slots[i].second;
    return nullptr;
  }
  void insert(std::uint64_t key, ui::TextureHandle texture) {
    // The id is read before the handle is moved away on the next line.
    place(key, texture.id());
    held.push_back(std::move(texture));
  }

 private:
  void place(std::uint64_t key, ui::TextureId id) {
    // The first entry allocates 64 slots; the 33rd would fill more than half of them, so the table
    // doubles to 128 before it is placed.
    if ((count + 1) * 2 > slots.size()) {
      std::vector<std::pair<std::uint64_t, ui::TextureId>> old(
          std::max<std::size_t>(64, slots.size() * 2));
      old.swap(slots);
      // The entries are counted again as they are placed anew. Their positions change with the
      // mask, so they cannot simply be copied across.
      count = 0;
      for (const auto& [k, v] : old)
        if (k != 0) place(k, v);
    }
    const std::size_t mask = slots.size() - 1;
    std::size_t i = key & mask;
    while (slots[i].first != 0 && slots[i].first != key) i = (i + 1) & mask;
    // Placing a key that is already there replaces its id without raising the count.
    if (slots[i].first == 0) ++count;
    slots[i] = {key, id};
  }
};
const ui::Id kIconTexturesKey = ui::Id::from("corvanthel_ui::icons::textures");

// Draws an icon into a painter, making its texture on first use. Only a context that decodes PNG
// and SVG bytes (as the application's does) draws icons.
void paint_icon(ui::Context& ctx, const ui::Painter& p, std::string_view name, Color32 tint,
                ui::Rect rect) {
  // The side is in physical pixels and at least 1. An icon 19 points wide at 1.5 pixels per point
  // gives 28.5, rounded to 29. A change of scale thus leads to a new key and a sharp new texture.
  const auto side =
      static_cast<std::size_t>(std::max(1.0f, std::round(rect.width() * ctx.pixels_per_point())));
  const auto& known = ctx.data().get_temp_mut_or_default<IconTextures>(kIconTexturesKey);
  const std::uint64_t key = ui::Id::from(name).with(side).value();
  if (const ui::TextureId* id = known.find(key)) {
    p.image(*id, rect, {{0.0f, 0.0f}, {1.0f, 1.0f}}, tint);
    return;
  }
  // Nothing is remembered in this case, so the icon is tried again at the next paint once loaders
  // are there.
  if (!ui::has_image_loaders(ctx)) return;
  const Bytes& bytes = bytes_of(name);
  const std::string u = uri(name, *bytes);
  const auto image = decoded_icon(name, side, u, *bytes);
  // An icon that cannot be decoded draws nothing and gets no texture entry; later paints find the
  // stored none in decoded_icon instead of decoding again.
  if (!image) return;
  ui::TextureHandle texture =
      ctx.load_texture(u + "@" + std::to_string(side) + "x" + std::to_string(side), image);
  // Taken now because the handle is moved into the table before the id is used for painting.
  const ui::TextureId id = texture.id();
  ctx.data()
      .get_temp_mut_or_default<IconTextures>(kIconTexturesKey)
      .insert(key, std::move(texture));
  p.image(id, rect, {{0.0f, 0.0f}, {1.0f, 1.0f}}, tint);
}

const ui::LayerId kCursorLayer{ui::Order::Tooltip, ui::Id::from("corvanthel_ui::cursor")};
constexpr Color32 kHalo = Color32::from_rgba_premultiplied(235, 235, 235, 235);
constexpr Color32 kInk = Color32::from_rgb(0x10, 0x10, 0x10);

// Paints eight light copies shifted by 0.7 in each direction and the dark icon over them, so the
// shape stands out on light and dark content alike. The dark copy must come last or the halo would
// cover it.
void haloed_icon(ui::Context& ctx, std::string_view name, ui::Vec2 top_left, float size) {
  const ui::Painter p = ctx.layer_painter(kCursorLayer);
  static constexpr std::array<ui::Vec2, 8> kOffsets = {{{-0.7f, 0.0f},
                                                        {0.7f, 0.0f},
                                                        {0.0f, -0.7f},
                                                        {0.0f, 0.7f},
                                                        {-0.7f, -0.7f},
                                                        {0.7f, 0.7f},
                                                        {-0.7f, 0.7f},
                                                        {0.7f, -0.7f}}};
  for (const ui::Vec2 o : kOffsets)
    paint_icon(ctx, p, name, kHalo, ui::Rect::from_min_size(top_left + o, {size, size}));
  paint_icon(ctx, p, name, kInk, ui::Rect::from_min_size(top_left, {size, size}));
}

}  // namespace

std::string whiten(std::string_view svg) {
  std::string text(svg);
  // This comes first so that colors from class rules are already attributes when the replacements
  // below look for them: fill="#000" from a rule then becomes white like any other.
  inline_class_rules(text);
  replace_all(text, "currentColor", "#ffffff");
  replace_all(text, "#000000", "#ffffff");
  // The short form is matched together with the character after it, so that a longer color such as
  // #0000ff, which also begins with #000, is left alone.
  replace_all(text, "#000\"", "#ffffff\"");
  replace_all(text, "#000;", "#ffffff;");
  replace_all(text, "#000 ", "#ffffff ");
  replace_all(text, ":black", ":#ffffff");
  replace_all(text, "=\"black\"", "=\"#ffffff\"");
  replace_all(text, "stroke-width=\"2\"", "stroke-width=\"1.75\"");
  // Shapes without a fill of their own inherit the root's, which SVG defaults to black, so a root
  // tag that sets none gets white. A root with fill="none" already has one and stays an outline.
  if (const std::size_t start = text.find("<svg"); start != std::string::npos) {
    const std::size_t end = text.find('>', start);
    if (end != std::string::npos &&
        std::string_view(text).substr(start, end - start).find("fill=") == std::string_view::npos)
      text.insert(end, " fill=\"#ffffff\"");
  }
  return text;
}

const std::map<std::string, Bytes, std::less<>>& white_icons() {
  // Built at the first call and unchanged after that; initialization of a local static is
  // thread-safe, so later readers need no lock.
  static const std::map<std::string, Bytes, std::less<>> MAP = [] {
    std::map<std::string, Bytes, std::less<>> map;
    for (const IconEntry& e : icon_table()) {
      std::vector<std::uint8_t> data(e.data.begin(), e.data.end());
      // PNG bytes are kept as they are, because the text replacements would corrupt them.
      if (!is_png(data)) {
        const std::string white = whiten(corvanthel_base::utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
        data.assign(white.begin(), white.end());
      }
      map.insert_or_assign(std::string(e.name),
                           std::make_shared<const std::vector<std::uint8_t>>(std::move(data)));
    }
    return map;
  }();
  return MAP;
}

// A number past the table gives "square", the same fallback bytes_of uses.
std::string_view tool_icon(std::size_t tool) {
  return tool < kToolIcons.size() ? kToolIcons[tool] : std::string_view("square");
}

// The extension follows the bytes and not the name, so empty bytes count as SVG.
std::string uri(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  return "bytes://icons/" + std::string(name) + (is_png(bytes) ? ".png" : ".svg");
}

void image(ui::Ui& u, std::string_view name, Color32 tint, ui::Rect rect) {
  // The cast is needed because paint_icon may load a texture and store it in the context.
  paint_icon(const_cast<ui::Context&>(u.ctx()), u.painter(), name, tint, rect);
}

// Paints the background and returns the tint for the icon, so it must be called before the icon is
// painted. Selected wins over hovered, and an idle button gets no background.
Color32 button_chrome(ui::Ui& u, ui::Rect rect, bool selected, bool hovered) {
  const Tokens t = tokens_of(u);
  if (selected) {
    u.painter().rect_filled(rect, small_radius(t), t.accent_soft);
    u.painter().rect_stroke(rect.shrink(0.5f), small_radius(t), {1.0f, t.accent_stroke});
    return t.selection_stroke;
  }
  if (hovered) {
    u.painter().rect_filled(rect, small_radius(t), t.control_hover);
    return t.text_strong;
  }
  return t.title_text;
}

namespace {

// The tooltip closure keeps only a view of the text, so the string must outlive any run of the
// closure.
ui::Response icon_in(ui::Ui& u, ui::Response r, std::string_view name, Color32 tint,
                     std::string_view tooltip) {
  // Rounded to a whole number of points: a button 28 wide gets an icon of 19, from 19.04.
  const float s = std::round(r.rect.width() * 0.68f);
  image(u, name, tint, ui::Rect::from_center_size(r.rect.center(), {s, s}));
  // The text is looked up only while the tooltip shows.
  if (!tooltip.empty())
    r = r.on_hover_ui([tooltip](ui::Ui& tip) { tip.label(std::string(i18n::t(tooltip))); });
  return r;
}

}  // namespace

ui::Response button(ui::Ui& u, std::string_view name, bool selected, std::string_view tooltip,
                    float size) {
  auto [rect, r] = u.allocate_exact_size({size, size}, ui::Sense::click_());
  return paint_button(u, r, name, selected, tooltip);
}

// For callers that have already allocated the space; the size comes from the response's rect.
// button allocates a square and then ends here.
ui::Response paint_button(ui::Ui& u, const ui::Response& r, std::string_view name, bool selected,
                          std::string_view tooltip) {
  const Color32 tint = button_chrome(u, r.rect, selected, r.hovered());
  return icon_in(u, r, name, tint, tooltip);
}

// Like button, but with surface colors in place of accent colors when selected and a muted tint
// when idle.
ui::Response rail_button(ui::Ui& u, std::string_view name, bool selected, std::string_view tooltip,
                         float size) {
  auto [rect, r] = u.allocate_exact_size({size, size}, ui::Sense::click_());
  const Tokens t = tokens_of(u);
  Color32 tint = t.text_muted;
  if (selected) {
    u.painter().rect_filled(rect, small_radius(t), t.surface_bg);
    u.painter().rect_stroke(rect.shrink(0.5f), small_radius(t), {1.0f, t.surface_stroke});
    tint = t.text_strong;
  } else if (r.hovered()) {
    u.painter().rect_filled(rect, small_radius(t), t.control_hover);
    tint = t.text_strong;
  }
  return icon_in(u, r, name, tint, tooltip);
}

// The hot spot is a fraction of the size. With the pointer at (100, 50), a hot spot of (0.5, 0.5)
// and size 24, the icon's top left is (88, 38).
void cursor(ui::Context& ctx, std::string_view name, ui::Vec2 pointer, ui::Vec2 hot, float size) {
  haloed_icon(ctx, name, {pointer.x - hot.x * size, pointer.y - hot.y * size}, size);
}

// The icon sits 6 to the right of and below the pointer, and a small triangle with its corner on
// the pointer marks the exact spot.
void cursor_marked(ui::Context& ctx, std::string_view name, ui::Vec2 pointer, float size) {
  haloed_icon(ctx, name, {pointer.x + 6.0f, pointer.y + 6.0f}, size);
  ctx.layer_painter(kCursorLayer)
      .path({pointer, {pointer.x, pointer.y + 5.0f}, {pointer.x + 5.0f, pointer.y}}, true, kHalo,
            {1.0f, kInk});
}

void arrow_cursor(ui::Context& ctx, ui::Vec2 p) {
  std::vector<ui::Vec2> points;
  // Offsets from the tip, which lies exactly at p; the outline is 12.2 wide and 19.8 high.
  for (const ui::Vec2 d :
       {ui::Vec2{0.0f, 0.0f}, ui::Vec2{0.0f, 17.2f}, ui::Vec2{4.4f, 13.4f}, ui::Vec2{7.3f, 19.8f},
        ui::Vec2{9.9f, 18.5f}, ui::Vec2{7.0f, 12.2f}, ui::Vec2{12.2f, 12.2f}})
    points.push_back(p + d);
  ui::Painter painter = ctx.layer_painter(kCursorLayer);
  painter.set_clip_rect(ctx.screen_rect());
  painter.path(std::move(points), true, Color32::from_rgb(0x1e, 0x1e, 0x1e),
               {1.0f, Color32::white()});
}

}  // namespace corvanthel_ui::icons
