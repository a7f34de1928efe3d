/*
 * Keeps a short stack of messages for the user in UiState and paints it in the lower right corner
 * of the screen. Producers append through post, directly or by way of failed and io_warnings,
 * which also write the status text; appending trims the list to the newest few. show walks the
 * list, records the rectangle of each box under its notice id, and removes a dismissed notice once
 * the walk is over. drawn reads those rectangles back, so it answers from the last show that
 * painted notices and lays nothing out itself.
 */
#include "corvanthel_ui/notices.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/widgets.hpp"

namespace corvanthel_ui::notices {

namespace uik = corvanthel_uikit;

namespace {
// The warning colour of every theme.
constexpr uik::Color32 kAmber = uik::Color32::from_rgb(226, 160, 63);
// Caps the notices kept in the state, not just those painted: post erases whatever exceeds it.
constexpr std::size_t kShown = 3;
constexpr std::size_t kLinesShown = 8;

// The boxes the last frame drew, by notice id.
struct Drawn {
  std::vector<std::pair<std::uint64_t, uik::Rect>> boxes;
};
}  // namespace

std::uint64_t post(UiState& state, std::string title, std::vector<std::string> lines, bool error) {
  const std::uint64_t id = state.take_id();
  state.notices.push_back(Notice{std::move(title), std::move(lines), id, error});
  // Erases from the front, so the oldest go first: a fourth notice pushes out one and leaves the
  // three newest. An id returned earlier may therefore name a notice that is already gone.
  if (state.notices.size() > kShown)
    state.notices.erase(state.notices.begin(),
                        state.notices.end() - static_cast<std::ptrdiff_t>(kShown));
  return id;
}

std::uint64_t post(AppInterface& ui, std::string title, std::vector<std::string> lines,
                   bool error) {
  return post(ui.ui_state, std::move(title), std::move(lines), error);
}

void failed(UiState& state, std::string message) {
  // Copied, because the same string is moved into the notice below.
  state.status = message;
  state.status_error = true;
  post(state, std::move(message), {}, true);
}

// The status gets the first warning's text, the notice the whole list. The status is flagged as an
// error but the notice is not, so show gives it the theme's own colours instead of amber.
void io_warnings(AppInterface& ui, std::string_view operation,
                 const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  const std::size_t n = warnings.size();
  const std::string op(operation);
  ui.ui_state.status = n == 1
                           ? op + ": " + warnings[0]
                           : op + " with " + std::to_string(n) + " warnings: " + warnings[0] + " …";
  ui.ui_state.status_error = true;
  post(ui.ui_state, op + " with " + std::to_string(n) + " warning" + (n >= 2 ? "s" : ""), warnings,
       false);
}

void show(AppInterface& iface, uik::Context& ctx) {
  auto& list = iface.ui_state.notices;
  if (list.empty()) return;
  const Tokens tokens = Tokens::get(ctx);
  // A click is only remembered during the loop, since erasing there would invalidate the iteration
  // over list.
  std::optional<std::uint64_t> dismissed;
  auto& boxes = iface.rows.row<Drawn>("notices").boxes;
  boxes.clear();
  // With the Max pivot this point is the area's lower right corner, so the stack grows upwards.
  const uik::Vec2 corner = ctx.screen_rect().max - uik::Vec2{16.0f, 36.0f};
  // Above the windows, but beneath a modal dialog shown this frame: modal layers end above every
  // other window of their order, so a notice never covers the dialog or takes its clicks.
  uik::Area(uik::Id::from("notices"))
      .with_order(ctx.any_modal_shown() ? uik::Order::Middle : uik::Order::Foreground)
      .with_fixed_pos(corner)
      .with_pivot(uik::Align2{uik::Align::Max, uik::Align::Max})
      .with_movable(false)
      .show(ctx, [&](uik::Ui& ui) {
        ui.set_width(360.0f);
        for (const Notice& notice : list) {
          uik::Frame frame;
          frame.inner_margin = uik::Margin::same(10.0f);
          frame.stroke = uik::Stroke{1.0f, notice.error ? kAmber : tokens.border};
          frame.fill = tokens.backdrop_raised;
          frame.rounding = uik::Rounding::same(6.0f);
          frame.shadow = uik::Shadow{
              {0.0f, 2.0f}, 8.0f, 0.0f, uik::Color32::from_rgba_premultiplied(0, 0, 0, 55)};
          const auto drawn = frame.show(ui, [&](uik::Ui& box) {
            box.set_width(340.0f);
            box.horizontal([&](uik::Ui& row) {
              row.add(uik::Label(notice.title).text_color(notice.error ? kAmber : tokens.text));
              const auto close = row.add(uik::Button("×").with_frame(false).with_small(true));
              (void)close.on_hover_text(std::string(i18n::t("Dismiss")));
              if (close.clicked()) dismissed = notice.id;
            });
            // Ten lines give eight bullets and then "…and 2 more".
            const std::size_t shown = std::min(notice.lines.size(), kLinesShown);
            for (std::size_t i = 0; i < shown; ++i)
              box.add(uik::Label("• " + notice.lines[i]).text_color(tokens.text_muted));
            if (notice.lines.size() > kLinesShown)
              box.add(
                  uik::Label("…and " + std::to_string(notice.lines.size() - kLinesShown) + " more")
                      .text_color(tokens.text_muted.gamma_multiply(0.7f)));
          });
          boxes.emplace_back(notice.id, drawn.response.rect);
          ui.add_space(6.0f);
        }
      });
  if (dismissed) std::erase_if(list, [&](const Notice& n) { return n.id == *dismissed; });
}

std::optional<std::array<float, 4>> drawn(const AppInterface& iface, std::uint64_t id) {
  for (const auto& [shown, rect] : iface.rows.row<Drawn>("notices").boxes)
    if (shown == id) return std::array<float, 4>{rect.min.x, rect.min.y, rect.max.x, rect.max.y};
  return std::nullopt;
}

}  // namespace corvanthel_ui::notices
