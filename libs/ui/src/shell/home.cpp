#include "shell/home.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/new_doc_ui.hpp"
#include "corvanthel_ui/recent.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/loaders.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "home_logo_png.hpp"
#include "home_logo_small_svg.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::canvas {

namespace uik = corvanthel_uikit;
using paint_util::scaled;

namespace {

constexpr float kTopBar = 32.0f;
constexpr float kLogo = 62.0f;
constexpr std::string_view kLogoUri = "bytes://home/logo.png";
constexpr std::string_view kSmallLogoUri = "bytes://home/logo-small.svg";
// The cards the home screen drew last (see HomeKey).
constexpr uik::Id kDrawnCards = uik::Id::from("home-drawn-cards");

// The logos decoded once per process at every size they are drawn at, as the icons are: their
// bytes never change, so the textures of every context (the application's, and each application a
// test builds) share the same pixels instead of decoding the PNG or rasterising the SVG again. A
// logo that cannot be decoded is remembered as none. Contexts may draw on threads of their own,
// hence the lock.
std::shared_ptr<const uik::ColorImage> decoded_logo(
    std::string_view uri, const unsigned char* data, std::size_t size,
    std::optional<std::array<std::size_t, 2>> hint) {
  using Key = std::pair<std::string, std::optional<std::array<std::size_t, 2>>>;
  static std::mutex mutex;
  static std::map<Key, std::shared_ptr<const uik::ColorImage>> decoded;
  Key key{std::string(uri), hint};
  {
    const std::lock_guard lock(mutex);
    if (const auto it = decoded.find(key); it != decoded.end()) return it->second;
  }
  auto image = uik::decode_image(uri, std::vector<std::uint8_t>(data, data + size), hint);
  std::shared_ptr<const uik::ColorImage> out;
  if (image && *image) out = std::make_shared<const uik::ColorImage>(std::move(**image));
  const std::lock_guard lock(mutex);
  return decoded.try_emplace(std::move(key), std::move(out)).first->second;
}

// A logo's texture in `ctx` at `hint` pixels (a PNG at its own size without one), made on first
// use and named as the image loaders name theirs; none in a context without those loaders, which
// draws no logo.
std::optional<uik::TexturePoll> logo(uik::Context& ctx, std::string_view uri,
                                     const unsigned char* data, std::size_t size,
                                     std::optional<std::array<std::size_t, 2>> hint) {
  if (!uik::has_image_loaders(ctx)) return std::nullopt;
  uik::Id id = uik::Id::from("corvanthel_ui::home").with(uri);
  if (hint) id = id.with((*hint)[0]).with((*hint)[1]);
  auto texture = ctx.data().get_temp<uik::TextureHandle>(id);
  if (!texture) {
    const auto image = decoded_logo(uri, data, size, hint);
    if (!image) return std::nullopt;
    std::string name(uri);
    if (hint) name += "@" + std::to_string((*hint)[0]) + "x" + std::to_string((*hint)[1]);
    texture = ctx.load_texture(std::move(name), image);
    ctx.data().insert_temp(id, *texture);
  }
  const auto [w, h] = texture->size();
  return uik::TexturePoll{texture->id(), uik::Vec2{float(w), float(h)} / ctx.pixels_per_point()};
}

// The shortcut of the sidebar's two commands, as the tooltip shows it.
std::string tip(std::string_view label, std::string_view keys) {
  return std::string(i18n::t(label)) + " (" + std::string(keys) + ")";
}

// The last component of a path without its trailing separators; the whole path without one.
std::string card_name(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  return last.empty() ? path : std::string(last);
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// The thumbnail cropped to a centred square.
uik::Rect square_uv(uik::Vec2 size) {
  if (size.x > size.y) {
    const float f = size.y / size.x;
    return {{(1.0f - f) * 0.5f, 0.0f}, {(1.0f + f) * 0.5f, 1.0f}};
  }
  const float f = size.x / size.y;
  return {{0.0f, (1.0f - f) * 0.5f}, {1.0f, (1.0f + f) * 0.5f}};
}

struct Outcome {
  bool clear = false;
  std::optional<std::string> open;
  bool open_dialog = false;
  bool new_document = false;
};

// What the home screen draws from besides the toolkit's state: the theme, the language, the
// recent files with their ages, the times the thumbnails of the cards it drew last were written,
// and the logos' textures.
struct HomeKey {
  Tokens tokens;
  i18n::Lang lang;
  std::vector<std::string> recent, ages;
  std::optional<std::string> thumbnails;
  // The cards drawn last, from the first to the one past the last, and their thumbnails' times.
  // A screen drawn again from its kept output draws those cards again; one built anew records the
  // cards it drew, and the screen's key changes with them.
  std::pair<std::size_t, std::size_t> cards;
  std::vector<std::filesystem::file_time_type> thumbnail_times;
  std::optional<std::pair<uik::TextureId, uik::Vec2>> big_logo, small_logo;
  bool operator==(const HomeKey&) const = default;
};

void card(const HomeContext& home, uik::Ui& u, const Tokens& t, const std::string& path,
          const std::string& age, uik::Rect rect, Outcome& out) {
  uik::Context ctx = u.ctx();
  const uik::Painter& p = u.painter();
  uik::Response r = u.interact(rect, uik::Id::from("home-card").with(path), uik::Sense::click_());
  const uik::Rect box = uik::Rect::from_min_size(rect.min, {kCardWidth, kCardWidth});
  p.rect_filled(box, uik::Rounding::same(4.0f), t.surface_bg);
  std::optional<uik::TextureHandle> texture;
  if (home.services.services.thumbnail_folder)
    texture = recent::texture(ctx, *home.services.services.thumbnail_folder, path);
  const uik::Vec2 size = texture ? texture->size_vec2() : uik::Vec2{};
  if (texture && size.x > 0.0f && size.y > 0.0f) {
    p.image(texture->id(), box.shrink(1.0f), square_uv(size), uik::Color32::white());
  } else {
    icons::image(u, "image", scaled(t.text_muted, 0.7f),
                 uik::Rect::from_center_size(box.center(), {26.0f, 26.0f}));
  }
  if (r.hovered())
    p.rect_stroke(box, uik::Rounding::same(4.0f), {2.0f, t.accent});
  else
    p.rect_stroke(box, uik::Rounding::same(4.0f), {1.0f, t.border});
  const auto name = ctx.layout(card_name(path), {13.0f, uik::FontFamily::proportional()}, t.text,
                               kCardWidth);
  const float name_top = box.max.y + 10.0f;
  p.galley({box.min.x, name_top}, name, t.text);
  if (!age.empty())
    p.text({box.min.x, box.max.y + 12.0f + name->size().y}, uik::Align2::left_top(), age,
           {12.0f, uik::FontFamily::proportional()}, t.text_muted);
  r = r.on_hover_text(path);
  if (r.clicked()) out.open = path;
}

// The screen over `area`: the sidebar with the logos and the New and Open buttons, the title and
// the cards of the recent files; what a click asks for goes to `out`.
void screen(const HomeContext& home, uik::Ui& u, const Tokens& t, const uik::Rect& area,
            const HomeKey& key, const std::optional<uik::TexturePoll>& big,
            const std::optional<uik::TexturePoll>& small, Outcome& out) {
  const uik::Painter& p = u.painter();
  // The whole area blocks what lies beneath it.
  (void)u.interact(area, uik::Id::from("home-backdrop"), uik::Sense::hover());
  p.rect_filled(area, {}, t.backdrop);

  // Sidebar.
  const float side_w = std::min(kHomeSidebar, area.width());
  const uik::Rect side{area.min, {area.min.x + side_w, area.max.y}};
  p.rect_filled(side, {}, t.panel_bg);
  p.vline(side.max.x - 0.5f, side.min.y, side.max.y, {1.0f, t.divider});
  const uik::Rect content{{side.min.x + 24.0f, side.min.y + 32.0f},
                          {side.max.x - 24.0f, side.max.y - 32.0f}};
  if (big)
    p.image(big->id,
            uik::Rect::from_min_size({content.center().x - kLogo * 0.5f, content.min.y},
                                     {kLogo, kLogo}),
            {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());
  if (content.width() > 0.0f) {
    uik::Ui buttons = u.child_ui(
        {{content.min.x, content.min.y + 102.0f}, {content.max.x, content.max.y}},
        uik::Layout::top_down(uik::Align::Min));
    buttons.spacing_mut().item_spacing.y = 12.0f;
    if (widgets::button_impl(buttons, "New", t.field_bg, t.text, false, content.width())
            .on_hover_text(tip("New document…", "Ctrl+N"))
            .clicked())
      out.new_document = true;
    if (widgets::button_impl(buttons, "Open", t.field_bg, t.text, false, content.width())
            .on_hover_text(tip("Open…", "Ctrl+O"))
            .clicked())
      out.open_dialog = true;
  }
  if (small)
    p.image(small->id,
            uik::Rect::from_center_size({side.center().x, area.max.y - 40.0f}, {46.0f, 12.88f}),
            {{0.0f, 0.0f}, {1.0f, 1.0f}}, uik::Color32::white());

  // Main area.
  const uik::Rect main{{side.max.x + 56.0f, area.min.y + 48.0f},
                       {area.max.x - 56.0f, area.max.y - 48.0f}};
  std::pair<std::size_t, std::size_t> drawn{key.recent.size(), 0};
  if (main.width() > 0.0f && main.height() > 0.0f) {
    const std::vector<std::string>& recent = key.recent;
    uik::Ui main_ui = u.child_ui(main, uik::Layout::top_down(uik::Align::Min));
    uik::ScrollArea(uik::Id::from("home-scroll"))
        .with_max_height(main.height())
        .with_auto_shrink(false)
        .show(main_ui, [&](uik::Ui& c) {
          c.spacing_mut().item_spacing.y = 0.0f;
          const float width = std::max(c.available_width(), 1.0f);
          const std::string title(i18n::t("Welcome to Ondrel"));
          const auto title_g = c.ctx().layout(title, {26.0f, uik::FontFamily::proportional()},
                                              t.text, width);
          auto [title_rect, title_r] = c.allocate_exact_size({width, title_g->size().y},
                                                             uik::Sense::hover());
          (void)title_r;
          c.painter().galley(title_rect.min, title_g, t.text);
          c.add_space(40.0f);
          const float row_h = c.spacing().interact_size.y;
          auto [header, header_r] = c.allocate_exact_size({width, row_h}, uik::Sense::hover());
          (void)header_r;
          c.painter().text({header.min.x, header.center().y}, uik::Align2::left_center(),
                           std::string(i18n::t("Recent")),
                           {16.0f, uik::FontFamily::proportional()}, t.text);
          if (!recent.empty()) {
            const std::string clear(i18n::t("Clear history"));
            const auto g = c.painter().layout_no_wrap(
                clear, {12.0f, uik::FontFamily::proportional()}, t.text_muted);
            const uik::Rect button = uik::Rect::from_min_size(
                {header.max.x - g->size().x - 12.0f, header.min.y}, {g->size().x + 12.0f, row_h});
            const uik::Response r =
                c.interact(button, uik::Id::from("home-clear"), uik::Sense::click_());
            if (r.hovered()) c.painter().rect_filled(button, uik::Rounding::same(4.0f), t.control_hover);
            c.painter().galley({button.min.x + 6.0f, button.center().y - g->size().y * 0.5f}, g,
                               t.text_muted);
            if (r.clicked()) out.clear = true;
          }
          c.add_space(20.0f);
          if (recent.empty()) {
            auto [hint, hint_r] = c.allocate_exact_size({width, 18.0f}, uik::Sense::hover());
            (void)hint_r;
            c.painter().text({hint.min.x, hint.center().y}, uik::Align2::left_center(),
                             std::string(i18n::t("Drop an image or PSD anywhere to open it.")),
                             {13.0f, uik::FontFamily::proportional()},
                             scaled(t.text_muted, 0.7f));
            return;
          }
          const std::size_t columns = home_columns(width);
          for (std::size_t first = 0; first < recent.size(); first += columns) {
            auto [row, row_r] =
                c.allocate_exact_size({width, kCardHeight}, uik::Sense::hover());
            (void)row_r;
            // Cards outside the visible part are not drawn.
            const bool visible = row.max.y >= c.clip_rect().min.y && row.min.y <= c.clip_rect().max.y;
            for (std::size_t i = first; visible && i < std::min(first + columns, recent.size()); ++i) {
              drawn = {std::min(drawn.first, i), std::max(drawn.second, i + 1)};
              const float x = row.min.x + static_cast<float>(i - first) * (kCardWidth + kCardGap);
              card(home, c, t, recent[i], key.ages[i],
                   uik::Rect::from_min_size({x, row.min.y}, {kCardWidth, kCardHeight}), out);
            }
            c.add_space(kCardGap);
          }
        });
  }
  uik::Context ctx = u.ctx();
  ctx.data().insert_temp(
      kDrawnCards, drawn.first < drawn.second ? drawn : std::pair<std::size_t, std::size_t>{0, 0});
}

}  // namespace

bool home_shown(const DocumentsView& view) {
  if (!jobs_ui::jobs(view.ui).openings.empty()) return false;
  const std::size_t open = view.docs.engine.documents.size();
  if (open == 0 && view.docs.engine.prefs.general.auto_show_home_screen) return true;
  return view.ui.ui_state.home_requested == std::optional<std::size_t>(open);
}

std::size_t home_columns(float width) {
  const float n = std::floor((width + kCardGap) / (kCardWidth + kCardGap));
  return n >= 1.0f ? static_cast<std::size_t>(n) : 1;
}

void home_overlay(const HomeContext& home, const uik::Ui& central) {
  if (!home_shown({home.docs, home.ui})) return;
  uik::Context ctx = central.ctx();
  const Tokens t = Tokens::get(ctx);
  const uik::Rect free = central.max_rect();
  const uik::Rect area{{free.min.x, free.min.y + kTopBar}, free.max};
  if (area.width() <= 0.0f || area.height() <= 0.0f) return;
  const uik::LayerId layer{uik::Order::Middle, uik::Id::from("home")};
  ctx.register_layer_rect(layer, area);
  uik::Ui home_ui(ctx, layer, uik::Id::from("home"), area, area);
  const float small_px = std::round(46.0f * ctx.pixels_per_point());
  const auto big = logo(ctx, kLogoUri, home_logo_png, home_logo_png_size, std::nullopt);
  const auto small =
      logo(ctx, kSmallLogoUri, home_logo_small_svg, home_logo_small_svg_size,
           std::array<std::size_t, 2>{
               static_cast<std::size_t>(small_px),
               static_cast<std::size_t>(std::round(12.88f * ctx.pixels_per_point()))});
  HomeKey key{t, i18n::Lang::current(), home.ui.ui_state.recent, {}, {}, {}, {}, {}, {}};
  const std::uint64_t now = now_ms();
  for (const std::string& path : key.recent) {
    const auto opened = home.docs.engine.prefs.recent_opened.find(path);
    key.ages.push_back(recent::age_text(
        i18n::system_lang(),
        opened == home.docs.engine.prefs.recent_opened.end() ? 0 : opened->second, now));
  }
  if (const auto& folder = home.services.services.thumbnail_folder) {
    key.thumbnails = *folder;
    const auto cards = ctx.data().get_temp<std::pair<std::size_t, std::size_t>>(kDrawnCards);
    if (cards && cards->second <= key.recent.size()) key.cards = *cards;
    for (std::size_t i = key.cards.first; i < key.cards.second; ++i) {
      const std::string& path = key.recent[i];
      std::error_code ec;
      const auto modified = std::filesystem::last_write_time(
          std::filesystem::path(*folder) / recent::thumb_name(path), ec);
      key.thumbnail_times.push_back(ec ? std::filesystem::file_time_type::min() : modified);
    }
  }
  if (big) key.big_logo = {big->id, big->size};
  if (small) key.small_logo = {small->id, small->size};
  Outcome out;
  // While nothing it shows changed and no input can reach it (under an open menu, say), the
  // screen is drawn again from its kept output.
  (void)uik::kept_scope(home_ui, uik::Id::from("home-kept"), key,
                        [&](uik::Ui& u) { screen(home, u, t, area, key, big, small, out); });

  // What the clicks asked for.
  if (out.new_document)
    (void)home.ui.ui_state.open_dialog(DialogKind::NewDocument,
                                       new_doc_ui::initial_fields(home.docs));
  if (out.open_dialog) home.open_dialog_file();
  if (out.clear) home.clear_recent();
  if (out.open) home.open_path(*out.open);
}

}  // namespace corvanthel_ui::canvas
