/*
 * Lays out, draws and handles tabs in a fixed rectangle. Titles are translated and measured, a
 * pure layout step decides which tabs show and how wide, and the drawing step paints them, takes
 * clicks and keys, and puts the rest in a popup menu. The drawing runs in a kept scope: while its
 * key is unchanged the output is replayed and the result comes from the context's temporary
 * memory. The width helper relies on the same font and margins as the drawing, so they must change
 * together.
 */
#include "widgets/tab_strip.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::tab_strip {

namespace ui = corvanthel_uikit;
using paint_util::scaled;
using paint_util::small_radius;
using paint_util::tokens_of;

namespace {

constexpr float kTitleSize = 11.5f;
constexpr float kTitleMargin = 22.0f;
// Room beside a cut title, about 7.33 points against 22 for a whole one: a narrowed tab gives up
// margin before it loses letters.
constexpr float kElisionAllowance = 22.0f / 3.0f;
constexpr float kMinTabWidth = 40.0f;
constexpr float kOverflowWidth = 18.0f;
constexpr int kBisectionRounds = 32;
constexpr float kAccentLine = 2.0f;
constexpr float kOverflowIcon = 12.0f;
constexpr float kMenuMinWidth = 140.0f;

// NaN, negative and infinite numbers all become 0, so an infinite width counts as none.
float finite_or_zero(float v) { return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f; }

ui::FontId title_font() { return {kTitleSize, ui::FontFamily::proportional()}; }

}  // namespace

// Finds the common cap by bisection. Widths 100, 60 and 50 in 180 points with a minimum of 40 get
// the cap 70: only the first tab shrinks, and 70 + 60 + 50 fills the space. An index beyond
// `widths` counts as width 0.
std::vector<Placed> squeeze(std::span<const float> widths, std::span<const std::size_t> indices,
                            float available, float minimum) {
  if (indices.empty()) return {};
  const auto natural = [&](std::size_t i) { return i < widths.size() ? widths[i] : 0.0f; };
  const auto width = [&](std::size_t i, float cap) {
    const float s = natural(i);
    // The inner min is the tab's floor: a tab naturally narrower than `minimum` keeps its own
    // width and is not stretched.
    return std::min(s, std::max(cap, std::min(s, minimum)));
  };
  const auto total = [&](float cap) {
    float sum = 0.0f;
    for (const std::size_t i : indices) sum += width(i, cap);
    return sum;
  };
  float lo = minimum, hi = minimum;
  for (const std::size_t i : indices) hi = std::max(hi, natural(i));
  float cap = hi;
  // The total never falls as the cap rises, which the bisection needs. `lo` ends as a cap that
  // fits, or as `minimum` when even that is too wide; the result then exceeds `available`, and
  // `fit` checks the floors beforehand to avoid it.
  if (total(hi) > available) {
    for (int round = 0; round < kBisectionRounds; ++round) {
      const float mid = (hi + lo) * 0.5f;
      if (total(mid) > available)
        hi = mid;
      else
        lo = mid;
    }
    cap = lo;
  }
  std::vector<Placed> out;
  out.reserve(indices.size());
  for (const std::size_t i : indices) out.emplace_back(i, width(i, cap));
  return out;
}

// Tries natural widths, then narrowed tabs, then an overflow. Five tabs of 100 in 150 points,
// minimum 40, active 4: the floors need 200, so 18 points go to the overflow button and 132
// remain. Tab 4 is kept first, then 0 and 1 (120 in use); tabs 2 and 3 are hidden and the kept
// ones get 44 each. An `active` past the end means the last tab.
Fit fit(std::span<const float> raw_widths, std::size_t active, float available, float minimum) {
  Fit out;
  const std::size_t n = raw_widths.size();
  if (n == 0) return out;
  const float a = finite_or_zero(available);
  std::vector<float> w(n);
  std::ranges::transform(raw_widths, w.begin(), finite_or_zero);
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  if (std::accumulate(w.begin(), w.end(), 0.0f) <= a) {
    for (std::size_t i = 0; i < n; ++i) out.visible.emplace_back(i, w[i]);
    return out;
  }
  const float m = std::isnan(minimum) ? 0.0f : std::max(minimum, 0.0f);
  const auto floor_of = [&](std::size_t i) { return std::min(w[i], m); };
  float floors = 0.0f;
  for (std::size_t i = 0; i < n; ++i) floors += floor_of(i);
  if (floors <= a) {
    out.visible = squeeze(w, all, a, m);
    return out;
  }
  const float budget = std::max(a - kOverflowWidth, 0.0f);
  const std::size_t act = std::min(n - 1, active);
  std::vector<std::size_t> kept{act};
  float used = floor_of(act);
  for (std::size_t i = 0; i < n; ++i) {
    // Skips rather than stops: a narrower tab further right may still fit after a wider one did
    // not.
    if (i == act || used + floor_of(i) > budget) continue;
    kept.push_back(i);
    used += floor_of(i);
  }
  std::ranges::sort(kept);
  out.visible = squeeze(w, kept, budget, m);
  // This happens only when the active tab's floor alone exceeds the budget. It is then the sole
  // tab kept and takes the whole budget, which may be 0.
  if (used > budget)
    for (auto& [index, width] : out.visible)
      if (index == act) width = budget;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::ranges::binary_search(kept, i)) out.hidden.push_back(i);
  return out;
}

std::shared_ptr<const ui::Galley> elided(const ui::Ui& u, std::string_view text,
                                         const ui::FontId& font, ui::Color32 color,
                                         float max_width) {
  const float limit = std::max(max_width, 1.0f);
  // Only the head that the row can show is laid out: a longer text is cut within it.
  const std::string_view head = ui::row_head(text, font, limit);
  auto full = u.ctx().layout(head, font, color);
  const bool whole = head.size() == text.size();
  if (whole && full->size().x <= limit) return full;
  // The longest prefix (at a character boundary) that fits with the ellipsis after it.
  std::vector<std::size_t> cuts{0};
  // Collects the byte offsets where the text may be cut, so that no character is split. Where no
  // sequence is recognised, `at` still moves by at least one byte, which lets the loop end on
  // malformed text.
  for (std::size_t at = 0, skip = 0; at < head.size();) {
    const std::size_t len = corvanthel_base::utf8_sequence(head, at, skip);
    at += len != 0 ? len : std::max<std::size_t>(skip, 1);
    cuts.push_back(std::min(at, head.size()));
  }
  const auto with_ellipsis = [&](std::size_t cut) {
    return u.ctx().layout(std::string(head.substr(0, cut)) + "\u2026", font, color);
  };
  // A head that fits though the text goes on shows whole before the ellipsis, if that fits.
  if (!whole && full->size().x <= limit) {
    if (auto cut = with_ellipsis(head.size()); cut->size().x <= limit) return cut;
  }
  // Offset 0 is not measured: if nothing fits, the ellipsis is returned alone, even when it is
  // wider than the limit.
  std::size_t lo = 0, hi = cuts.size() - 1;  // cuts[lo] fits (or is empty), cuts[hi] does not
  while (hi - lo > 1) {
    const std::size_t mid = (lo + hi) / 2;
    if (with_ellipsis(cuts[mid])->size().x <= limit)
      lo = mid;
    else
      hi = mid;
  }
  return with_ellipsis(cuts[lo]);
}

namespace {

// What a strip draws from besides the toolkit's state: while it stays the same, the strip is
// drawn again from its kept output, and gives the result of the build it was kept from.
struct StripKey {
  // The key owns copies of the titles because it is compared in later frames. Any new input of
  // `build_tabs` that affects the drawing needs a field here, or the strip would be replayed with
  // the old one.
  std::vector<std::string> titles;
  std::size_t active = 0;
  bool collapsed = false;
  ui::Rect strip;
  float right_limit = 0.0f;
  Tokens tokens;
  i18n::Lang lang;
  bool operator==(const StripKey&) const = default;
};

StripResult build_tabs(ui::Ui& u, ui::Id id, ui::Rect strip, std::span<const std::string> titles,
                       std::size_t& active, bool collapsed, float right_limit);

}  // namespace

float uncut_width(ui::Context& ctx, std::span<const std::string> titles) {
  const Tokens t = Tokens::get(ctx);
  std::vector<float> texts;
  for (const std::string& title : titles)
    texts.push_back(ctx.layout(i18n::t(title), title_font(), t.text)->size().x);
  if (texts.empty()) return 0.0f;
  // The tabs are narrowed widest first, down to one cap: the cap that cuts no title is the
  // widest title with the room its ellipsis would need.
  const float cap = std::ranges::max(texts) + kElisionAllowance;
  float width = 0.0f;
  // Titles 60 and 30 wide give the cap 67.33: the first tab takes 67.33 and the second its natural
  // 52, together 119.33.
  for (const float text : texts) width += std::min(text + kTitleMargin, cap);
  return width;
}

StripResult pro_tabs(ui::Ui& u, ui::Id id, ui::Rect strip, std::span<const std::string> titles,
                     std::size_t& active, bool collapsed, float right_limit) {
  if (titles.empty()) return {};
  const StripKey key{
      {titles.begin(), titles.end()}, active, collapsed, strip, right_limit, tokens_of(u),
      i18n::Lang::current()};
  // The tabs take no space: they are kept in a region of their own over the strip.
  const ui::Id kept_id = id.with("kept");
  ui::Ui holder = u.child_ui_with_id(strip, u.layout(), kept_id);
  StripResult result;
  ui::Context ctx = u.ctx();
  // A true return means the kept output was replayed and the lambda did not run, so `active` is
  // untouched and the stored result is read. Otherwise the fresh result is stored for later
  // replays.
  if (ui::kept_scope(holder, kept_id, key, [&](ui::Ui& tabs) {
        result = build_tabs(tabs, id, strip, titles, active, collapsed, right_limit);
      }))
    result = ctx.data().get_temp<StripResult>(kept_id).value_or(StripResult{});
  else
    ctx.data().insert_temp(kept_id, result);
  return result;
}

namespace {

StripResult build_tabs(ui::Ui& u, ui::Id id, ui::Rect strip, std::span<const std::string> titles,
                       std::size_t& active, bool collapsed, float right_limit) {
  StripResult result;
  const Tokens t = tokens_of(u);
  const ui::FontId font = title_font();
  std::vector<std::string> shown;
  std::vector<float> widths;
  for (const std::string& title : titles) {
    shown.emplace_back(i18n::t(title));
    widths.push_back(u.ctx().layout(shown.back(), font, t.text)->size().x + kTitleMargin);
  }
  const float available = std::max(right_limit, strip.min.x) - strip.min.x;
  const Fit placed = fit(widths, active, available, kMinTabWidth);
  // A click changes `active` inside the loop, but the drawing compares with this copy. Otherwise,
  // with tab 2 active and tab 0 clicked, neither would be drawn as active in this pass.
  const std::size_t active_at_start = active;
  float x = strip.min.x;
  for (const auto& [index, width] : placed.visible) {
    if (index >= titles.size()) continue;
    const ui::Rect rect{{x, strip.min.y}, {x + width, strip.max.y}};
    x += width;
    ui::Response r =
        u.interact(rect.intersect(u.clip_rect()), id.with("tab").with(index), ui::Sense::click_());
    auto galley = elided(u, shown[index], font, t.text, std::max(width - kElisionAllowance, 1.0f));
    const bool drawn_active = !collapsed && index == active_at_start;
    if (drawn_active) {
      const float corner = index == 0 ? 3.0f : 0.0f;
      u.painter().rect_filled(rect, {corner, 0.0f, 0.0f, 0.0f}, t.surface_bg);
      u.painter().rect_filled({rect.min, {rect.max.x, rect.min.y + kAccentLine}}, {}, t.accent);
    } else if (r.hovered()) {
      u.painter().rect_filled(rect, {}, t.control_hover);
    }
    const ui::Color32 colour = drawn_active || r.hovered() ? t.text : t.text_muted;
    u.painter().galley(rect.center() - galley->size() * 0.5f, galley, colour);
    const float cut = galley->size().x;
    if (cut + kTitleMargin + 0.5f < widths[index] && cut + kElisionAllowance >= width - 0.5f)
      r = r.on_hover_text(shown[index]);
    if (r.double_clicked()) result.double_clicked = true;
    const bool keyed = r.has_focus() && (u.input().key_pressed(ui::Key::Enter) ||
                                         u.input().key_pressed(ui::Key::Space));
    if (r.clicked() || keyed) active = index;
    result.tabs.emplace_back(index, rect);
  }
  if (placed.hidden.empty()) return result;

  // `x` is now the right end of the last shown tab; `fit` has held back this width from the tabs.
  const ui::Rect button{{x, strip.min.y}, {x + kOverflowWidth, strip.max.y}};
  const ui::Id button_id = id.with("overflow");
  ui::Response r = u.interact(button.intersect(u.clip_rect()), button_id, ui::Sense::click_());
  if (r.hovered())
    u.painter().rect_filled(
        {{button.min.x + 1.0f, button.min.y + 3.0f}, {button.max.x - 1.0f, button.max.y - 3.0f}},
        small_radius(t), scaled(t.control_hover, 0.6f));
  icons::image(u, "chevrons-right", r.hovered() ? t.text : t.text_muted,
               ui::Rect::from_center_size(button.center(), {kOverflowIcon, kOverflowIcon}));
  r = r.on_hover_text(std::string(i18n::t("More panels")));
  const ui::Id menu_id = button_id.with("menu");
  ui::Context ctx = u.ctx();
  if (r.clicked()) ctx.memory().toggle_popup(menu_id);
  ui::popup_below_widget(u, menu_id, r, [&](ui::Ui& menu) {
    menu.set_min_width(kMenuMinWidth);
    for (const std::size_t index : placed.hidden) {
      if (index >= titles.size()) continue;
      if (menu.button(shown[index]).clicked()) {
        // `fit` always shows the active tab, so the picked one moves from the menu into the strip
        // at the next build.
        active = index;
        menu.close_menu();
      }
    }
  });
  result.overflow = button;
  return result;
}

}  // namespace

}  // namespace corvanthel_ui::tab_strip
