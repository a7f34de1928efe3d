// The output of a frame as a window backend and the GPU layer consume it. Backend interface:
// keep it small and stable.
//
// A frame goes:
//   RawInput --Context::run--> FullOutput
//   FullOutput.shapes --Context::tessellate--> std::vector<ClippedPrimitive>
// The GPU layer then applies `textures_delta.set`, draws the primitives in order (each a
// premultiplied-alpha triangle mesh clipped by a scissor rectangle, or a paint callback), and
// frees `textures_delta.free`. Positions and clip rectangles are in points: multiply by
// `pixels_per_point` for physical pixels. Blending: src × 1 + dst × (1 − src alpha). Texture
// coordinates are 0..1; the font atlas (kFontTexture) is sampled with linear filtering, and its
// texel at (0, 0) is opaque white for untextured shapes.
//
// The window backend, besides feeding RawInput: shows `platform_output.cursor_icon`; puts
// `copied_text` on the clipboard; opens `open_url`; while `ime` is present turns text input on
// and places the candidate window at its caret; carries out `viewport_commands` (for Screenshot,
// it delivers event::Screenshot with the next frame's input); and runs the next frame after
// `repaint_after` seconds when no input comes first. Context::request_repaint may be called from
// any thread: the backend should wake its wait (for SDL, an SDL_PushEvent) when it is.
// When it is done with an output, the backend hands it back (Context::give_back), so that the
// next frame fills its lists instead of allocating them again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_uikit/input.hpp"
#include "corvanthel_uikit/shape.hpp"
#include "corvanthel_uikit/texture.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_uikit {

struct CallbackPrimitive {
  Rect rect;
  std::shared_ptr<PaintCallback> callback;
};

struct ClippedPrimitive {
  Rect clip_rect;
  std::variant<Mesh, CallbackPrimitive> primitive;
};

enum class CursorIcon : std::uint8_t {
  Default,
  PointingHand,
  Text,
  Grab,
  Grabbing,
  Move,
  ResizeHorizontal,
  ResizeVertical,
  ResizeNwSe,
  ResizeNeSw,
  Crosshair,
  NotAllowed,
  None,
  ZoomIn,
  ZoomOut,
  // A turn around a point (the rotation zone around a transform box).
  Alias
};

// Where the input method should show its candidate window (the text cursor), in points.
struct ImeOutput {
  Rect rect;         // the text field
  Rect cursor_rect;  // the caret
};

// A widget described for assistive technologies: where it is, what it is called and whether it
// can be used now. Widgets that draw no text of their own (arrows, icons) carry their name here.
struct AccessNode {
  Id id;
  Rect rect;
  std::string label;
  bool enabled = true;
  friend bool operator==(const AccessNode&, const AccessNode&) = default;
};

struct PlatformOutput {
  CursorIcon cursor_icon = CursorIcon::Default;
  std::optional<std::string> copied_text;
  std::optional<std::string> open_url;
  // Present while a text field has keyboard focus: the backend turns text input on.
  std::optional<ImeOutput> ime;
  // The widgets described this frame, in the order they were described.
  std::vector<AccessNode> access_nodes;
};

// Requests to the window.
struct ViewportCommand {
  enum class Kind : std::uint8_t {
    Screenshot,
    Close,
    Focus,
    Title,
    Minimized,
    Maximized,
    Visible,
    InnerSize,
    // Let the window system move the window with the pointer (a press on a drawn title bar).
    StartDrag,
    // Fill the screen without changing its video mode (flag), or leave full screen.
    Fullscreen
  };
  Kind kind = Kind::Screenshot;
  std::string text;   // Title
  bool flag = false;  // Minimized, Maximized, Visible, Fullscreen
  Vec2 size;          // InnerSize: the window's inner size in points

  ViewportCommand() = default;
  ViewportCommand(Kind k, std::string t, bool f, Vec2 s = {})
      : kind(k), text(std::move(t)), flag(f), size(s) {}
  friend bool operator==(const ViewportCommand&, const ViewportCommand&) = default;
};

// An extra OS window shown this frame and what it shows.
struct ViewportOutput {
  ViewportId id;
  ViewportBuilder builder;
  std::vector<ClippedShape> shapes;
  float pixels_per_point = 1.0f;
};

struct FullOutput {
  PlatformOutput platform_output;
  TexturesDelta textures_delta;
  // Back to front. A kept region drawn again from its record is one shape (shape::KeptShapes)
  // standing for the shapes it holds.
  std::vector<ClippedShape> shapes;
  // Set when every text in `shapes` is ASCII only, as the painters that added them knew: a pass
  // looking for other characters (fallback fonts) can skip the walk. Left unset, nothing is
  // known; an output hook that adds shapes of its own clears it.
  bool ascii_text_only = false;
  float pixels_per_point = 1.0f;
  // Seconds until the next frame should run even without input: 0 = at once, none = only on
  // input.
  std::optional<double> repaint_after;
  std::vector<ViewportCommand> viewport_commands;
  // The extra OS windows shown this frame, in the order they were shown; the backend opens the
  // new ones and closes those no longer shown.
  std::vector<ViewportOutput> viewports;
};

}  // namespace corvanthel_uikit
