// Extra OS windows (viewports): their contents are built in the same frame as the main window's,
// with the window's own input and layers, and handed to the backend as shapes of their own.
#include <algorithm>

#include "context_impl.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_uikit/panel.hpp"

namespace corvanthel_uikit {

ViewportId Context::viewport_id() const {
  const auto& stack = impl_->viewport_stack;
  return stack.empty() ? ViewportId::root() : stack.back();
}

bool Context::viewport_close_requested() const {
  return !impl_->viewport_stack.empty() && impl_->viewport_close;
}

void Context::show_viewport_immediate(ViewportId id, const ViewportBuilder& builder,
                                      const std::function<void(Ui&, ViewportClass)>& add_contents) {
  Impl& s = *impl_;
  if (!s.in_frame) corvanthel_base::panic("show_viewport_immediate called outside a frame");
  // A viewport shown twice in one frame, or inside itself, is shown once.
  const bool shown = std::ranges::any_of(s.viewport_outputs,
                                         [&](const ViewportOutput& v) { return v.id == id; });
  if (shown || std::ranges::find(s.viewport_stack, id) != s.viewport_stack.end()) return;
  const bool outer_close = s.viewport_close;

  if (!s.native_viewports) {
    // A window inside the current one stands in; its close button asks to close the viewport,
    // which its contents learn in the next frame.
    bool open = true;
    s.viewport_stack.push_back(id);
    s.viewport_close = s.embedded_closed.erase(id) > 0;
    corvanthel_uikit::Window(builder.title)
        .with_id(id.id.with("viewport"))
        .with_open(open)
        .with_default_size(builder.inner_size)
        .show(*this, [&](Ui& ui) { add_contents(ui, ViewportClass::Embedded); });
    if (!open) s.embedded_closed.insert(id);
    s.viewport_stack.pop_back();
    s.viewport_close = outer_close;
    return;
  }

  // The window's input this frame; a window the backend has not opened yet gets the size asked
  // for and no events.
  RawInput raw;
  raw.time = s.input.time;
  raw.modifiers = s.input.modifiers;
  raw.pixels_per_point = s.input.pixels_per_point;
  raw.screen_rect = Rect::from_min_size({}, builder.inner_size);
  raw.focused = false;
  bool close = false;
  if (auto it = std::ranges::find(s.viewport_inputs, id, &ViewportInput::id);
      it != s.viewport_inputs.end()) {
    raw.screen_rect = it->screen_rect;
    if (it->pixels_per_point) raw.pixels_per_point = it->pixels_per_point;
    raw.focused = it->focused;
    raw.events = std::move(it->events);
    it->events.clear();
    close = it->close_requested;
  }

  Impl::WindowState& w = s.viewport_states[id];
  s.swap_window(w);
  digest_input(s.input, std::move(raw));
  s.begin_window_pass(*this);
  s.viewport_stack.push_back(id);
  s.viewport_close = close;
  CentralPanel().show(*this, [&](Ui& ui) { add_contents(ui, ViewportClass::Immediate); });
  s.viewport_stack.pop_back();
  s.viewport_close = outer_close;
  s.end_window_pass();
  ViewportOutput out{id, builder, {}, s.input.pixels_per_point};
  s.take_shapes(out.shapes);
  s.swap_window(w);
  s.viewport_outputs.push_back(std::move(out));
}

}  // namespace corvanthel_uikit
