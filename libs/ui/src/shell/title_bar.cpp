// The title bar strip: window moving and maximising, the window's title, the in-window menus and
// the command search.
#include <algorithm>
#include <variant>

#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/menu_nav.hpp"
#include "corvanthel_ui/menus.hpp"
#include "corvanthel_ui/panels.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_ui::panels {

namespace {

namespace uik = corvanthel_uikit;

// Whether the window was focused last frame and since when (the input clock's seconds).
struct FocusRecord {
  bool focused = false;
  double since = -1e300;
};

const uik::Id kFocusId = uik::Id::from("zv-title-focus");
const uik::Id kSentTitleId = uik::Id::from("zv-title-sent");
constexpr std::string_view kEllipsis = "\u2026";

float text_width(const uik::Context& ctx, std::string_view text, const uik::FontId& font) {
  return ctx.layout(text, font, uik::Color32::white())->size().x;
}

// The byte offsets where characters begin.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  }
  return out;
}

}  // namespace

std::string window_title(const AppDocuments& docs) {
  const auto* state = docs.engine.active_doc();
  if (state == nullptr) return "Ondrel";
  std::string title = "Ondrel - " + state->doc->name;
  if (state->dirty()) title += "  \u2022";
  return title;
}

std::string fitted_title(const uik::Context& ctx, std::string_view title, const uik::FontId& font,
                         float left, float right) {
  // Only what the strip can show is laid out: a longer title is cut within it.
  const std::string_view shown = uik::row_head(title, font, right - left);
  if (shown.size() == title.size() &&
      right - kTitleGap - text_width(ctx, title, font) >= left + kTitleGap)
    return std::string(title);
  if (right - left <= kMinElidedRoom) return {};
  const float room = right - left - 2.0f * kTitleGap;
  // The longest head of the title that fits with the ellipsis.
  const std::vector<std::size_t> starts = char_starts(shown);
  std::size_t lo = 0, hi = starts.size();
  const auto head = [&](std::size_t n) {
    return std::string(shown.substr(0, n < starts.size() ? starts[n] : shown.size())) +
           std::string(kEllipsis);
  };
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (text_width(ctx, head(mid), font) <= room) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const std::string fitted = head(lo);
  return text_width(ctx, fitted, font) <= room ? fitted : std::string();
}

namespace {
// What the strip draws from besides the toolkit's state. (The window's focus stands in the key as
// the strip's double-click guard reads when it came; a title sent to the window system makes the
// frame's build one that is not kept.)
struct TitleKey {
  Tokens tokens;
  std::shared_ptr<const menus::VisibleMenus> menus;
  std::string title;
  bool hidden = false, native_menu_bar = false, focused = false, palette_open = false;
  i18n::Lang lang;
  bool operator==(const TitleKey&) const = default;
};
void title_strip(const TitleBarContext& c, uik::Context& ctx, uik::Ui& ui, const Tokens& tokens,
                 const uik::Margin& margin, bool with_menu);

// Whether this frame's input may choose an entry of an open menu or close it: anything but the
// pointer moving or leaving.
bool may_choose(const uik::Context& ctx) {
  return std::ranges::any_of(ctx.input().events, [](const uik::Event& e) {
    return !std::holds_alternative<uik::event::PointerMoved>(e) &&
           !std::holds_alternative<uik::event::PointerGone>(e);
  });
}
}  // namespace

void title_bar(const TitleBarContext& c, uik::Context& ctx) {
  const Tokens tokens = Tokens::get(ctx);
  uik::Frame frame;
  frame.fill = tokens.panel_bg;
  frame.inner_margin = {c.ui.window_buttons_inset ? kButtonsInset : 10.0f, 10.0f, 0.0f, 0.0f};
  uik::TopBottomPanel::top(uik::Id::from("title-bar"))
      .with_default_size(kTitleBarHeight)
      .with_size_range(kTitleBarHeight, kTitleBarHeight)
      .with_frame(frame)
      .show(ctx, [&](uik::Ui& strip) {
        if (!c.shown_menus) {
          title_strip(c, ctx, strip, tokens, frame.inner_margin, true);
          return;
        }
        const uik::Id kept_id = uik::Id::from("title-bar-kept");
        // With a menu open, input that may choose an entry builds the strip with the open menu
        // drawn right after the titles, as the entry it runs shows in the rest of the strip.
        if (menu_nav::is_open(ctx) && may_choose(ctx)) {
          uik::Ui ui =
              strip.child_ui_with_id(strip.available_rect_before_wrap(), strip.layout(), kept_id);
          title_strip(c, ctx, ui, tokens, frame.inner_margin, true);
          (void)strip.allocate_child(ui);
          return;
        }
        const TitleKey key{tokens,
                           c.shown_menus(),
                           window_title(c.docs),
                           c.ui.title_hidden,
                           c.ui.native_menu_bar,
                           ctx.input().raw.focused,
                           c.ui.ui_state.palette_open,
                           i18n::Lang::current()};
        (void)uik::kept_scope(
            strip, kept_id, key,
            [&](uik::Ui& ui) { title_strip(c, ctx, ui, tokens, frame.inner_margin, false); },
            uik::KeptPointer::Resting);
        // The open menu paints on layers of its own, which no kept region does: after the strip.
        if (c.open_menu && !c.ui.native_menu_bar) c.open_menu(strip);
      });
}

namespace {

void title_strip(const TitleBarContext& c, uik::Context& ctx, uik::Ui& ui, const Tokens& tokens,
                 const uik::Margin& margin, bool with_menu) {
  const uik::Rect area = ui.max_rect();
  ui.painter().hline(area.min.x - margin.left, area.max.x + margin.right, area.max.y,
                     uik::Stroke{1.0f, tokens.divider});
  const uik::Response strip =
      ui.interact(area, ui.id().with("title-strip"), uik::Sense{true, true, false});
  if (strip.drag_started())
    ctx.send_viewport_cmd({uik::ViewportCommand::Kind::StartDrag, {}, false});
  const auto& in = ctx.input();
  FocusRecord focus = ctx.data().get_temp<FocusRecord>(kFocusId).value_or(FocusRecord{});
  const bool focused_now = in.raw.focused;
  if (focused_now && !focus.focused) focus.since = in.time;
  focus.focused = focused_now;
  ctx.data().insert_temp(kFocusId, focus);
  if (strip.double_clicked() && focused_now && in.time - focus.since > kDoubleClickGuard) {
    const bool maximized = in.raw.maximized.value_or(false);
    ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Maximized, {}, !maximized});
  }

  const std::string title = window_title(c.docs);
  if (ctx.data().get_temp<std::string>(kSentTitleId) != title) {
    ctx.send_viewport_cmd({uik::ViewportCommand::Kind::Title, title, false});
    ctx.data().insert_temp(kSentTitleId, title);
  }

  float left = area.min.x, right = area.max.x;
  ui.horizontal([&](uik::Ui& row) {
    row.set_min_height(area.height());
    if (!c.ui.native_menu_bar) {
      left = c.menu_bar(row);
      if (with_menu && c.open_menu) c.open_menu(row);
    }
    const uik::Rect rest = uik::Rect::from_min_max({row.cursor().min.x, area.min.y}, area.max);
    uik::Ui group = row.child_ui_with_id(rest, uik::Layout::right_to_left(uik::Align::Center),
                                         row.id().with("title-right"));
    c.search_button(group);
    right = group.min_rect().min.x;
  });
  if (c.ui.title_hidden) return;
  const uik::FontId font{13.0f, uik::FontFamily::named("medium")};
  const std::string shown = fitted_title(ctx, title, font, left, right);
  if (shown.empty()) return;
  ui.painter().text({left + kTitleGap, area.center().y}, uik::Align2::left_center(), shown, font,
                    tokens.text_muted);
}

}  // namespace

}  // namespace corvanthel_ui::panels
