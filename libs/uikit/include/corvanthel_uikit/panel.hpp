// Panels that reserve space: side panels at the left or right edge, top and bottom panels, and
// the central panel that fills what they leave. Each panel shown in a frame takes its band from
// the space still free (`Context::available_rect`), so the order of the calls is the order in
// which the bands are cut: a left panel shown before a top panel runs the full height, one shown
// after it starts below the top panel. The central panel comes last.
#pragma once

#include <functional>
#include <optional>

#include "corvanthel_uikit/containers.hpp"
#include "corvanthel_uikit/fn_ref.hpp"

namespace corvanthel_uikit {

enum class PanelSide : std::uint8_t { Left, Right, Top, Bottom };

// What a panel remembers between frames (persisted): its width (its height for a top or bottom
// panel) and whether it is collapsed.
struct PanelState {
  float size = 0.0f;
  bool collapsed = false;
  friend bool operator==(const PanelState&, const PanelState&) = default;
};

// A panel along one edge. Its size is the stored one, else `default_size`, kept within
// [`min_size`, `max_size`] and within the space left. A resizable panel has a grip on its inner
// edge that drags the size. A collapsed panel keeps a band of `collapsed_size` (none at 0): its
// contents are still shown there when that band is wider than nothing, told by `inner` being
// false.
struct Panel {
  PanelSide side = PanelSide::Left;
  Id id;
  float default_size = 200.0f;
  float min_size = 24.0f;
  float max_size = 1e30f;
  bool resizable = false;
  float collapsed_size = 0.0f;
  std::optional<Frame> frame;

  Panel(PanelSide s, Id i) : side(s), id(i) {}
  Panel& with_default_size(float s) {
    default_size = s;
    return *this;
  }
  Panel& with_size_range(float lo, float hi) {
    min_size = lo;
    max_size = hi;
    return *this;
  }
  Panel& with_resizable(bool r) {
    resizable = r;
    return *this;
  }
  Panel& with_collapsed_size(float s) {
    collapsed_size = s;
    return *this;
  }
  Panel& with_frame(Frame f) {
    frame = f;
    return *this;
  }
  [[nodiscard]] bool is_horizontal_band() const {
    return side == PanelSide::Top || side == PanelSide::Bottom;
  }
  // Lays the panel out in this frame; `inner` is false while collapsed. Nothing is shown (and
  // the response's rectangle is empty) when it is collapsed to no band.
  InnerResponse<bool> show(const Context& ctx, FnRef<void(Ui&)> add_contents) const;

  // The stored state of panel `id`; none before the panel was first shown or set.
  [[nodiscard]] static std::optional<PanelState> state(const Context& ctx, Id id);
  static void set_collapsed(const Context& ctx, Id id, bool collapsed);
  static void set_size(const Context& ctx, Id id, float size);
};

struct SidePanel : Panel {
  static SidePanel left(Id id) { return SidePanel{PanelSide::Left, id}; }
  static SidePanel right(Id id) { return SidePanel{PanelSide::Right, id}; }

 private:
  SidePanel(PanelSide s, Id i) : Panel(s, i) {}
};

struct TopBottomPanel : Panel {
  static TopBottomPanel top(Id id) { return TopBottomPanel{PanelSide::Top, id}; }
  static TopBottomPanel bottom(Id id) { return TopBottomPanel{PanelSide::Bottom, id}; }

 private:
  TopBottomPanel(PanelSide s, Id i) : Panel(s, i) {}
};

// The region the edge panels left. Without a frame the contents get the region itself; with
// none given it is filled with the style's panel colour and the contents sit 8 points in.
struct CentralPanel {
  Id id = Id::from("central_panel");
  std::optional<Frame> frame;  // none: the style's panel fill and an 8-point margin
  bool framed = true;

  CentralPanel() = default;
  explicit CentralPanel(Id i) : id(i) {}
  CentralPanel& without_frame() {
    framed = false;
    return *this;
  }
  CentralPanel& with_frame(Frame f) {
    frame = f;
    framed = true;
    return *this;
  }
  InnerResponse<bool> show(const Context& ctx, FnRef<void(Ui&)> add_contents) const;
};

}  // namespace corvanthel_uikit
