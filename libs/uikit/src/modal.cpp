// Modal layers: the backdrop that takes the pointer, the window above it, and which modal is on
// top.
#include "corvanthel_uikit/modal.hpp"

#include <algorithm>

#include "context_impl.hpp"

namespace corvanthel_uikit {

bool ModalResponse::take_escape(Context& ctx) const {
  return is_top && !any_popup_open && ctx.input_mut().consume_key({}, Key::Escape);
}

bool ModalResponse::should_close(Context& ctx) const {
  return backdrop.clicked() || close_requested || take_escape(ctx);
}

ModalResponse Modal::show(const Context& ctx_in, FnRef<void(Ui&)> add_contents) const {
  Context ctx = ctx_in;
  Context::Impl& impl = ctx.impl();
  ModalResponse out;
  out.any_popup_open = ctx.any_popup_open();

  // The top modal is the last one shown in the previous frame; one shown for the first time is
  // on top unless a modal shown before it in this frame already is.
  const auto& prev = impl.modals_prev;
  const bool was_shown = std::ranges::find(prev, id) != prev.end();
  if (impl.modal_top.is_null() && (prev.empty() || prev.back() == id || !was_shown)) {
    impl.modal_top = id;
    out.is_top = true;
  }
  impl.modals_this.push_back(id);

  // The backdrop: the whole screen, beneath the window and above everything else.
  const Rect screen = ctx.screen_rect();
  const LayerId under = backdrop_layer();
  if (!backdrop.is_transparent()) ctx.layer_painter(under).rect_filled(screen, {}, backdrop);
  out.backdrop =
      impl.interact(ctx, under, screen, screen, id.with("backdrop_click"), Sense::click_(), true);
  ctx.register_layer_rect(under, screen);
  impl.modal_layers_this.push_back(under);

  // A text field beneath the top modal keeps no keyboard focus: its keys would reach it through
  // the backdrop.
  if (out.is_top) {
    if (const auto focus = ctx.memory().focused()) {
      const auto it = std::ranges::find(impl.widgets_prev, *focus, &WidgetRect::id);
      if (it != impl.widgets_prev.end() && it->layer.order <= Order::Middle &&
          it->layer != window_layer())
        ctx.memory().surrender_focus(*focus);
    }
  }

  const Frame f = frame.value_or(Frame::popup(ctx.style()));
  const Vec2 at = pos.value_or(screen.center());
  InnerResponse<bool> area =
      Area(id).with_fixed_pos(at).with_pivot(pivot).with_movable(false).show(ctx, [&](Ui& ui) {
        ui.set_close_scope(id);
        f.show(ui, add_contents);
      });
  impl.modal_layers_this.push_back(window_layer());
  out.response = area.response;
  out.close_requested = std::ranges::find(impl.close_requests, id) != impl.close_requests.end();
  return out;
}

}  // namespace corvanthel_uikit
