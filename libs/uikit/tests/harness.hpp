// Test helpers: a root region over a fixed rectangle inside a frame of the null backend.
#pragma once

#include <functional>

#include "corvanthel_uikit/ui.hpp"

namespace corvanthel_uikit::testing {

inline void root(Context& ctx, Rect max_rect, const std::function<void(Ui&)>& add_contents) {
  Ui ui(ctx, LayerId::background(), Id::from("root"), max_rect, ctx.screen_rect());
  add_contents(ui);
}

// A frame function that fills a root region over `max_rect`.
inline std::function<void(Context&)> in_root(Rect max_rect, std::function<void(Ui&)> add_contents) {
  return [max_rect, add_contents = std::move(add_contents)](Context& ctx) {
    root(ctx, max_rect, add_contents);
  };
}

}  // namespace corvanthel_uikit::testing
