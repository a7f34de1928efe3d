// Draws the toolkit's frames through the GPU layer: texture deltas become GPU textures, clipped
// meshes become scissored indexed draws with premultiplied-alpha blending, and paint callbacks
// run inside the frame's render pass. A window's frame goes to its surface texture and is
// presented; screenshots the program asks for come back as input events.
//
// Threads: the interface thread only (it owns the GL context).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_gfx/gfx.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/output.hpp"
#include "corvanthel_uikit_sdl/window.hpp"

namespace corvanthel_uikit_sdl {

// What a paint callback receives as its `target`: the device, its queue and, in `paint`, the
// frame's render pass (null in `prepare`).
struct CallbackTarget {
  corvanthel_gfx::Device device;
  corvanthel_gfx::Queue queue;
  corvanthel_gfx::RenderPass* pass = nullptr;
  corvanthel_gfx::TextureFormat format = corvanthel_gfx::TextureFormat::Rgba8Unorm;
  // Set by `prepare`: pixels (x, y, width, height) to which `paint` will give colours and alpha
  // that do not depend on what lies under them. What the primitives before the callback would
  // draw there is not drawn, nor the clear colour of a frame drawn in part.
  std::optional<std::array<std::uint32_t, 4>> covers;
  // The texture drawn into, told apart by its address.
  const void* target_id = nullptr;
  // Set by `prepare`: `paint` would give every pixel of its clip what it gave them when it was
  // last prepared for this target, as nothing it draws from has changed since. A frame drawn over
  // the last one then leaves the clip as it is, unless what lies over it changed.
  bool repeats = false;
  // Set by `prepare` when `paint` would give every pixel of its clip outside these pixels (x, y,
  // width, height) what it gave them when it was last prepared for this target, as only what it
  // draws there changed since (a canvas whose document changed under the same view). A frame
  // drawn over the last one then draws again only there, unless what lies over it changed.
  std::optional<std::array<std::uint32_t, 4>> changes;
  // Given to `prepare`: pixels (x, y, width, height) of the callback's clip that meshes drawn
  // after it give colours of their own, whatever it paints there (see `Renderer::render`).
  std::vector<std::array<std::uint32_t, 4>> hidden;
};

// The renderer's GLSL module (entry points "vs" and "fs") and its pipeline layout.
[[nodiscard]] std::string_view renderer_shader_source();
[[nodiscard]] corvanthel_gfx::PipelineLayout renderer_pipeline_layout(
    corvanthel_gfx::Device& device);

class Renderer {
 public:
  explicit Renderer(corvanthel_gfx::Device device, corvanthel_gfx::TextureFormat target_format =
                                                       corvanthel_gfx::TextureFormat::Rgba8Unorm);

  // Applies `delta.set` (before drawing) or `delta.free` (after).
  void update_textures(const corvanthel_uikit::TexturesDelta& delta);
  void free_textures(const corvanthel_uikit::TexturesDelta& delta);
  // A texture the program made itself, drawn wherever a mesh names the returned id.
  [[nodiscard]] corvanthel_uikit::TextureId register_texture(
      const corvanthel_gfx::TextureView& view, corvanthel_uikit::TextureFilter filter);

  // Draws `primitives` (positions in points) into `target`, cleared first to `clear` when given.
  // With `only` (in points), the texels outside it (widened to whole pixels) keep what they
  // hold, and those inside get what drawing the whole frame would give them: each mesh is cut to
  // it, and paint callbacks, which draw inside their own clips, are to have those inside it.
  // A callback drawn in part is given its clip cut to `only`. A callback is not asked to paint
  // the pixels that a mesh after it gives colours of its own whatever lies under them (those
  // inside the untextured fills of alpha 255 that it draws): it is given the parts of its clip
  // around them, one at a time, when whole pixels in points name them exactly at this scale.
  // `prepared`, when given, holds what
  // `prepare` said of the same primitives for the same target, instead of asking the callbacks
  // again. With `only`, `prepared` and `others` (in points), the target holds what these
  // primitives draw everywhere but inside `others` and the pixels that `prepared` says callbacks
  // change: only those are drawn again, less what the meshes after such a callback give colours
  // of their own, which they already have (when whole pixels in points name every part exactly).
  struct Prepared;
  void render(const corvanthel_gfx::Texture& target,
              const std::vector<corvanthel_uikit::ClippedPrimitive>& primitives,
              float pixels_per_point, std::optional<corvanthel_gfx::Color> clear,
              std::optional<corvanthel_uikit::Rect> only = std::nullopt,
              const Prepared* prepared = nullptr,
              std::optional<corvanthel_uikit::Rect> others = std::nullopt);

  // What the paint callbacks' prepare steps said, by their places among the primitives: the
  // pixels each covers, which of them repeat what they last drew into the target and the pixels
  // outside which others repeat it.
  struct Prepared {
    std::vector<std::pair<std::size_t, std::array<std::uint32_t, 4>>> covered;
    std::vector<std::size_t> repeated;
    std::vector<std::pair<std::size_t, std::array<std::uint32_t, 4>>> changes;
  };
  // Runs the prepare step of every paint callback among `primitives` for `target`.
  [[nodiscard]] Prepared prepare(const corvanthel_gfx::Texture& target,
                                 const std::vector<corvanthel_uikit::ClippedPrimitive>& primitives,
                                 float pixels_per_point);

  [[nodiscard]] corvanthel_uikit::CallbackResources& callback_resources() { return resources_; }
  [[nodiscard]] corvanthel_gfx::Device& device() { return device_; }

 private:
  struct Entry {
    corvanthel_gfx::Texture texture;  // empty for registered views
    corvanthel_gfx::BindGroup group;
    // Sampled with its edge texels clamped: the font atlas then gives its opaque white texel at
    // the uv origin as it is.
    bool clamped = true;
  };
  // The pixels that the meshes after a paint callback over its clip give colours of their own
  // whatever lies under them, by the meshes' places among `primitives`, within the scissors
  // that `scissor` makes of their clips (false: not drawn).
  [[nodiscard]] std::vector<std::pair<std::size_t, std::array<std::uint32_t, 4>>> hidden_parts(
      const std::vector<corvanthel_uikit::ClippedPrimitive>& primitives, float ppp,
      const std::function<bool(const corvanthel_uikit::Rect&, std::uint32_t[4])>& scissor) const;
  corvanthel_gfx::BindGroup make_group(
      const corvanthel_gfx::TextureView& view, corvanthel_uikit::TextureFilter filter,
      corvanthel_uikit::TextureWrap wrap = corvanthel_uikit::TextureWrap::ClampToEdge);
  void ensure_capacity(corvanthel_gfx::Buffer& buffer, std::uint64_t bytes, std::uint32_t usage,
                       const char* label);

  corvanthel_gfx::Device device_;
  corvanthel_gfx::Queue queue_;
  corvanthel_gfx::TextureFormat format_;
  corvanthel_gfx::BindGroupLayout screen_layout_, texture_layout_;
  corvanthel_gfx::RenderPipeline pipeline_;
  // The same program writing its colour without blending, over a white texel: the clear of a
  // part of the target.
  corvanthel_gfx::RenderPipeline replace_;
  corvanthel_gfx::BindGroup white_;
  corvanthel_gfx::Buffer uniforms_, vertices_, indices_;
  // The indices of the triangles of a mesh that reach one part of its scissor, per such draw.
  corvanthel_gfx::Buffer part_indices_;
  // The frame's vertices and indices gathered before they are written into the buffers.
  std::vector<corvanthel_uikit::Vertex> staged_vertices_;
  std::vector<std::uint32_t> staged_indices_;
  corvanthel_gfx::BindGroup screen_group_;
  corvanthel_gfx::Sampler nearest_, linear_, nearest_repeat_, linear_repeat_;
  std::map<corvanthel_uikit::TextureId, Entry> textures_;
  std::uint64_t next_user_ = 1;
  corvanthel_uikit::CallbackResources resources_;
};

// Where primitives `b` may paint otherwise than primitives `a`: none when their counts differ;
// else the union of what the pairs that differ cover, each under its clip (a mesh: its vertices'
// bounds, or only the triangles whose vertices differ when both draw the same triangles under
// the same clip; a paint callback, which draws what it likes, its whole clip), `Rect::nothing()`
// when none differ. Meshes over a registered texture, whose texels the program changes itself, and
// over one of `changed_textures` (set or freed since `a` was drawn) always differ; so does a
// paint callback, unless its place in `b` is among `repeated` (its prepare step said it repeats
// what it drew) and `a` has a callback there with the same clip and rectangle; such a callback
// whose place is among `changes` differs only over those pixels (at `pixels_per_point`) within
// its clip.
[[nodiscard]] std::optional<corvanthel_uikit::Rect> changed_area(
    const std::vector<corvanthel_uikit::ClippedPrimitive>& a,
    const std::vector<corvanthel_uikit::ClippedPrimitive>& b,
    std::span<const corvanthel_uikit::TextureId> changed_textures = {},
    std::span<const std::size_t> repeated = {},
    std::span<const std::pair<std::size_t, std::array<std::uint32_t, 4>>> changes = {},
    float pixels_per_point = 1.0f);

// The last frame drawn into a target that keeps its texels from frame to frame, so that a frame
// differing from it in a part of the window only (a canvas whose document changed, a field of a
// dialog) is drawn again only there.
class KeptFrame {
 public:
  // Draws `primitives`, tessellated from `output`, into `target` cleared to `clear`: only over
  // their `changed_area` from the last frame drawn (the meshes over the textures that `output`
  // sets or frees among the changed ones) when that frame went to the same target at the same
  // scale and clear colour, no texture changed in a frame `skipped` since and neither frame has
  // extra viewports; else the whole of it.
  void draw(Renderer& renderer, const corvanthel_gfx::Texture& target,
            const corvanthel_uikit::FullOutput& output,
            const std::vector<corvanthel_uikit::ClippedPrimitive>& primitives,
            corvanthel_gfx::Color clear);
  // A frame's texture changes were made without drawing it.
  void skipped(const corvanthel_uikit::FullOutput& output);
  // Whether the target already holds what drawing `output` would give it: the last frame drawn
  // had the same shapes at the same scale and clear colour, and no texture has changed since.
  [[nodiscard]] bool shows(const corvanthel_uikit::FullOutput& output,
                           corvanthel_gfx::Color clear) const;
  // The area the last `draw` drew again, in points (none: the whole target).
  [[nodiscard]] std::optional<corvanthel_uikit::Rect> last_area() const { return area_; }

 private:
  struct Shown {
    std::vector<corvanthel_uikit::ClippedShape> shapes;
    std::vector<corvanthel_uikit::ClippedPrimitive> primitives;
    float pixels_per_point = 1.0f;
    corvanthel_gfx::Color clear;
    corvanthel_gfx::Texture target;
  };
  std::optional<Shown> shown_;
  std::optional<corvanthel_uikit::Rect> area_;
};

// Reads an rgba8unorm texture back into premultiplied pixels.
[[nodiscard]] corvanthel_base::Expected<corvanthel_uikit::ColorImage, SdlError> read_pixels(
    corvanthel_gfx::Device& device, const corvanthel_gfx::Texture& texture);

// One window's drawing: its surface and renderer.
class WindowPainter {
 public:
  WindowPainter(std::shared_ptr<Window> window, corvanthel_gfx::Device device);
  // Tessellates and draws `output` (cleared to `clear`), presents it, and answers a screenshot
  // command with an event in `loop`'s next input for the window.
  void paint(corvanthel_uikit::Context& ctx, const corvanthel_uikit::FullOutput& output,
             EventLoop* loop, corvanthel_gfx::Color clear = {0, 0, 0, 1});
  // Takes a frame's output without drawing it: its texture changes are made all the same, so
  // that the next frame drawn finds the textures it refers to. The window keeps showing the last
  // frame drawn.
  void skip(const corvanthel_uikit::FullOutput& output);
  // Whether the window already shows what painting `output` (cleared to `clear`) would: the
  // last frame drawn had the same shapes at the same scale, no texture has changed since (in a
  // skipped frame or in `output`), and neither has extra windows. Drawing it again would change
  // no pixel.
  [[nodiscard]] bool shows(const corvanthel_uikit::FullOutput& output,
                           corvanthel_gfx::Color clear = {0, 0, 0, 1}) const;
  // The surface texture of the last frame.
  [[nodiscard]] corvanthel_gfx::Texture last_frame() const { return last_; }
  [[nodiscard]] Renderer& renderer() { return renderer_; }
  // The extra windows open for the toolkit's viewports: `paint` opens one for each viewport of
  // the frame that has none, draws each with this painter's renderer (so they share its
  // textures), and closes those the frame no longer shows.
  [[nodiscard]] std::vector<std::pair<corvanthel_uikit::ViewportId, std::shared_ptr<Window>>>
  viewport_windows() const;
  // The surface texture of an extra window's last frame (empty when it is not open).
  [[nodiscard]] corvanthel_gfx::Texture viewport_frame(corvanthel_uikit::ViewportId id) const;

 private:
  struct Extra {
    std::shared_ptr<Window> window;
    corvanthel_gfx::Surface surface;
    std::string title;
    corvanthel_gfx::Texture last;
    std::vector<corvanthel_uikit::ClippedPrimitive> primitives;
  };
  void paint_viewports(corvanthel_uikit::Context& ctx, const corvanthel_uikit::FullOutput& output,
                       EventLoop* loop, corvanthel_gfx::Color clear);
  std::map<corvanthel_uikit::ViewportId, Extra> extras_;
  std::shared_ptr<Window> window_;
  corvanthel_gfx::Surface surface_;
  Renderer renderer_;
  corvanthel_gfx::Texture last_;
  std::vector<corvanthel_uikit::ClippedPrimitive> primitives_;
  // What the surface's texture holds: the last frame drawn, which the next one is drawn over.
  KeptFrame kept_;
};

}  // namespace corvanthel_uikit_sdl
