// The GPU canvas: every open document the window shows through the graphics device, held as
// square tiles with full mip chains, composed on the device by the GPU compositor when it accepts
// the document and the memory budget allows, else uploaded from CPU composites; the canvas's own
// shader programs, pipelines and display lookup tables; the paint callback that draws the page
// shadow and the tiles inside the toolkit's frame; and the texel conversion of uploads.
//
// The shared record (`Resources`) lives in the toolkit renderer's callback store behind the
// store's read-write lock: the canvas's operations take it exclusively to change the record and
// shared to read it; the paint callback runs under the renderer's own locking. Everything runs on
// the interface thread, which owns the GL context, except the texel conversion's workers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_ui/error.hpp"

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_gfx/gfx.hpp"
#include "corvanthel_gpu/health.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_compose {
struct Buffer;
}
namespace corvanthel_engine::display_color {
struct CanvasDisplay;
}
namespace corvanthel_gpu {
class Compositor;
}
namespace corvanthel_uikit {
class CallbackResources;
class PaintCallback;
class Painter;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::gpu_canvas {

namespace gfx = corvanthel_gfx;

// ---------------------------------------------------------------------------------------------
// Texel conversion

// Straight-alpha RGBA float pixels into premultiplied texels, min(pixels, output / texel bytes)
// of them; the rest of the output is left as it is.
namespace texels_into {
// 4 bytes a texel: every channel clamped to 0..1, colour times alpha, × 255 + 0.5 truncated.
void rgba8(std::span<const std::array<float, 4>> pixels, std::span<std::uint8_t> out);
// 8 bytes a texel, four little-endian half floats: alpha clamped to 0..1 (NaN as 0), colour
// max(value, 0) × alpha without an upper clamp, saturating at 65504; NaN gives 0.
void rgba16f(std::span<const std::array<float, 4>> pixels, std::span<std::uint8_t> out);
}  // namespace texels_into

// The half float nearest `v` (ties to even), saturating at ±65504; NaN gives 0.
[[nodiscard]] std::uint16_t half_saturating(float v);

// Pixels converted on the calling thread up to this count; above it, on worker threads.
inline constexpr std::size_t kParallelTexels = 262144;
// `out` becomes the texels of `pixels` in `format` (Rgba16Float, else 8-bit), converted on up to
// 16 threads above `kParallelTexels` pixels.
void convert_texels(gfx::TextureFormat format, std::span<const std::array<float, 4>> pixels,
                    std::vector<std::uint8_t>& out);
// The number of threads that conversion uses for `pixels` pixels (1 on the calling thread).
[[nodiscard]] std::size_t conversion_threads(std::size_t pixels);

// ---------------------------------------------------------------------------------------------
// Choices and sizes

enum class HighPolicy : std::uint8_t { Off, Budget, Always };
[[nodiscard]] std::string_view name(HighPolicy policy);

// The policy: `Off` when the adapter cannot use Rgba16Float fully (filterable, copy source and
// destination, binding, render target); else the `CORVANTHEL_CANVAS_F16` value: "0" Off, "1"
// Always, anything else or none Budget.
[[nodiscard]] HighPolicy high_policy(bool f16_usable, std::optional<std::string_view> env);
// The texture format of a document under the policy: Rgba16Float for a high-depth document under
// `Always`, or under `Budget` at most 100,000,000 pixels; Rgba8Unorm otherwise.
[[nodiscard]] gfx::TextureFormat texture_format(HighPolicy policy, bool high_depth,
                                                std::uint64_t width, std::uint64_t height);
// The tile side: `CORVANTHEL_GPU_TILE` when it is an unsigned 32-bit decimal (an optional "+"),
// else `requested`, else 8192; at least 64, at most `device_max`.
[[nodiscard]] std::uint32_t tile_size(std::optional<std::string_view> env,
                                      std::optional<std::uint32_t> requested,
                                      std::uint32_t device_max);

// A tile's rectangle in document pixels.
struct TileRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const TileRect&, const TileRect&) = default;
};
// The tiles of a document, rows from the top and each row from the left; none for an empty one.
[[nodiscard]] std::vector<TileRect> tile_rects(std::uint32_t width, std::uint32_t height,
                                               std::uint32_t tile);
// floor(log2(max(width, height))) + 1.
[[nodiscard]] std::uint32_t mip_levels(std::uint32_t width, std::uint32_t height);
// The texel range [lo, hi) of mip level `level` to recompute when level-0 texels [lo, hi) of a
// tile of `size` changed: each level widens the parent's range by one texel on every side.
struct LevelSpan {
  std::array<std::uint32_t, 2> lo{}, hi{};
  friend bool operator==(const LevelSpan&, const LevelSpan&) = default;
};
[[nodiscard]] std::vector<LevelSpan> mip_spans(std::array<std::uint32_t, 2> lo,
                                               std::array<std::uint32_t, 2> hi,
                                               std::array<std::uint32_t, 2> size,
                                               std::uint32_t levels);

// The compositor's byte limits under a budget: layer textures and effect maps.
struct BudgetSplit {
  std::uint64_t layers = 0, fx = 0;
  friend bool operator==(const BudgetSplit&, const BudgetSplit&) = default;
};
// The effect-map reserve is min(B / 4, 1.5 GiB); the layers get the rest.
[[nodiscard]] BudgetSplit budget_split(std::uint64_t budget);
// The canvas's memory budget: min(installed / 4 (4 GiB when unknown), preference bytes − the
// history's pixel bytes (0 when negative)), at least 512 MiB.
[[nodiscard]] std::uint64_t memory_budget(std::optional<std::uint64_t> installed,
                                          std::uint64_t preference_bytes,
                                          std::uint64_t history_bytes);

// ---------------------------------------------------------------------------------------------
// The paint callback's view block

// The look of the transparency checkerboard (square in points; 0 or less: white) and of the
// gamut warning.
struct CanvasStyle {
  float checker_size = 8.0f;
  std::array<float, 3> light{1.0f, 1.0f, 1.0f};
  std::array<float, 3> dark{0.8f, 0.8f, 0.8f};
  std::array<float, 3> gamut{0.5f, 0.5f, 0.5f};
  float gamut_opacity = 1.0f;
  friend bool operator==(const CanvasStyle&, const CanvasStyle&) = default;
};

// What the canvas view hands the paint callback each frame.
struct CanvasCallback {
  std::array<float, 4> rect{};  // the canvas in points: min x, min y, max x, max y
  std::uint64_t document = 0;   // texture key
  std::array<std::uint32_t, 2> document_size{};
  std::array<float, 2> center{};  // document point at the canvas centre
  std::uint64_t view_key = 0;
  float zoom = 1.0f;
  std::uint32_t lut_variant = 0;
  bool preview_on = false;
  float exposure = 0.0f;
  float gamma = 1.0f;
  std::uint8_t display = 0;  // 0 none, 1 lookup table, 2 with gamut warning
  bool shadow = false;
  bool pixel_grid = false;

  bool operator==(const CanvasCallback&) const = default;
};

// The toolkit paint callback that draws `callback`: its prepare step writes the view block when
// it changed, its paint step draws the shadow and the tiles.
[[nodiscard]] std::shared_ptr<corvanthel_uikit::PaintCallback> paint_callback(
    const CanvasCallback& callback);

// Filter mode (0 mip chain, 1 bilinear, 2 crisp texels) and level of detail for a scale in
// device pixels per document pixel.
[[nodiscard]] std::pair<float, float> filter_mode(float scale);
// The view key of a canvas: "zv-canvas" with the window and the document's place.
[[nodiscard]] std::uint64_t view_key(std::uint64_t window, std::uint64_t index);
// The 28 floats of the view block (vectors a to g).
using ViewBlock = std::array<float, 28>;
[[nodiscard]] ViewBlock view_block(const CanvasCallback& cb, std::array<std::uint32_t, 2> screen_px,
                                   float pixels_per_point, const CanvasStyle& style,
                                   bool output_linear);
// The document origin in device pixels: round(rect centre × ppp − centre × scale).
[[nodiscard]] std::array<float, 2> document_origin(const CanvasCallback& cb,
                                                   float pixels_per_point);

// ---------------------------------------------------------------------------------------------
// Shader programs (GLSL 4.50 without `#version`; entry points chosen by `ENTRY_<name>`)

// "vs_shadow", "fs_shadow", "vs_tile", "fs_tile".
[[nodiscard]] std::string_view canvas_source();
// Which branches of "fs_tile" a view block takes (sampling, exposure, display table, pixel grid,
// output encoding), as a small number.
[[nodiscard]] std::uint32_t tile_variant(const ViewBlock& block);
// The canvas program with the branches of `variant` written in.
[[nodiscard]] std::string tile_source(std::uint32_t variant);
// "vs", "fs".
[[nodiscard]] std::string_view mip_source();
// "vs", "fs"; `srgb`: the tiles get the sRGB encoding of the accumulator's linear colour.
[[nodiscard]] std::string encode_source(bool srgb);

// ---------------------------------------------------------------------------------------------
// Device state

struct Resources;

// One square tile of a document on the device.
struct Tile {
  TileRect rect;
  gfx::Texture texture;
  std::vector<gfx::TextureView> levels;  // one view per mip level
  gfx::TextureView view;                 // every level
  gfx::Buffer uniform;                   // x, y, width, height as floats
  gfx::BindGroup bind_group;
};

// A document's tiles.
struct DocTextures {
  std::vector<Tile> tiles;
  std::array<std::uint32_t, 2> size{};
  gfx::TextureFormat format = gfx::TextureFormat::Rgba8Unorm;

  // Tiles of `tile` pixels (above 0), all texels zero.
  [[nodiscard]] static DocTextures create(gfx::Device& device, const Resources& resources,
                                          std::array<std::uint32_t, 2> size, std::uint32_t tile,
                                          gfx::TextureFormat format);
  // Writes the rectangle (rows of `row_width` pixels in `bytes`) into level 0 of every tile it
  // touches.
  void write(gfx::Queue& queue, std::array<std::uint32_t, 2> origin,
             std::array<std::uint32_t, 2> size, std::uint32_t row_width,
             std::span<const std::uint8_t> bytes) const;
  // Recomputes levels 1 to `last` (every level by default) over the rectangles (x0, y0, x1, y1)
  // and over what is stale of them, one render pass a level of a tile, and submits the work; the
  // levels after `last` become stale there.
  void regenerate_mips(gfx::Device& device, gfx::Queue& queue, const Resources& resources,
                       std::span<const std::array<std::uint32_t, 4>> rects,
                       std::uint32_t last = UINT32_MAX);
  void regenerate_mips(gfx::Device& device, gfx::Queue& queue, const Resources& resources,
                       std::array<std::uint32_t, 4> rect, std::uint32_t last = UINT32_MAX) {
    regenerate_mips(device, queue, resources, std::span(&rect, 1), last);
  }

  // The levels from `stale_from` on (none while it is 0) lag behind level 0 inside `stale`
  // (x0, y0, x1, y1): a composite rebuilds the levels down to `sampled`, the deepest that a view
  // of the document last sampled (every level until one is drawn), and a view that samples a
  // deeper one rebuilds it before it draws.
  std::uint32_t stale_from = 0;
  std::array<std::uint32_t, 4> stale{};
  std::uint32_t sampled = UINT32_MAX;

  // The document pixels that views showed since the last composite (each view's page inside its
  // clip, less what meshes over it hide, widened by what sampling reads around a pixel). A
  // composite given the document to keep draws only those of its rectangle and owes the rest:
  // `owed`, which the view that comes to show any of it draws first from `owed_from` (the last
  // document composited, encoded as `owed_linear` says).
  std::vector<corvanthel_geom::Rect> seen;
  std::vector<corvanthel_geom::Rect> owed;
  std::shared_ptr<const corvanthel_doc::Document> owed_from;
  bool owed_linear = false;
};

// A 16-byte uniform buffer holding `bytes`.
[[nodiscard]] gfx::Buffer init_buffer(gfx::Device& device, std::string label,
                                      std::span<const std::uint8_t, 16> bytes);
// The bind group of a new n × n × n RGBA 8-bit lookup texture.
[[nodiscard]] gfx::BindGroup lut_bind_group(gfx::Device& device, gfx::Queue& queue,
                                            const gfx::BindGroupLayout& layout, std::uint32_t n,
                                            std::span<const std::uint8_t> bytes);

// The GPU state of one canvas view: its view block buffer and group, and what was last written.
struct ViewGpu {
  gfx::Buffer uniform;
  gfx::BindGroup bind_group;
  ViewBlock last{};
  std::uint32_t variant = 0;  // `tile_variant` of `last`
  // What the view's last prepare step was for: its callback, where it drew (rectangle and clip
  // in points, pixels per point, target size), into which target, the canvas's `generation` then
  // and the view block. The same again draws the same pixels.
  struct Drawn {
    CanvasCallback callback;
    std::array<float, 4> rect{}, clip{};
    float pixels_per_point = 0.0f;
    std::array<float, 2> screen{};
    const void* target = nullptr;
    std::uint64_t generation = 0;
    ViewBlock block{};

    bool operator==(const Drawn&) const = default;
  };
  std::optional<Drawn> drawn;
};

// The shared record of the canvas in the renderer's callback store.
struct Resources {
  std::optional<std::uint64_t> budget;
  std::shared_ptr<corvanthel_gpu::Compositor> compositor;
  std::optional<std::string> released;
  gfx::BindGroupLayout view_layout, tile_layout, lut_layout, mip_layout, encode_layout;
  gfx::RenderPipeline shadow_pipeline, tile_pipeline, mip_pipeline;
  gfx::RenderPipeline mip_pipeline_16f;  // only with half floats
  // The accumulator into 8-bit and (only with half floats) half-float tiles, as it is [0] or
  // sRGB-encoded [1].
  std::array<gfx::RenderPipeline, 2> encode_pipelines, encode_pipelines_16f;
  // The tile programs built for one `tile_variant` each (empty where building one failed: the
  // general `tile_pipeline` draws then), their layout and target format.
  std::map<std::uint32_t, gfx::RenderPipeline> tile_variants;
  gfx::PipelineLayout canvas_layout;
  gfx::TextureFormat target_format = gfx::TextureFormat::Rgba8Unorm;
  gfx::Sampler trilinear_sampler, mip_sampler;
  std::map<std::uint64_t, DocTextures> docs;
  std::map<std::uint64_t, ViewGpu> views;
  std::map<std::pair<std::uint64_t, std::uint32_t>, gfx::BindGroup> luts;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::pair<std::uint64_t, std::uint8_t>>
      lut_records;
  gfx::BindGroup default_lut;
  corvanthel_gpu::health::DeviceHealth health;
  std::optional<std::array<std::int32_t, 4>> focus;
  // The layer whose underlying composite the compositor keeps while only it changes.
  std::optional<std::uint64_t> hold;
  CanvasStyle style;
  bool srgb_target = false;
  gfx::TextureFormat acc_format = gfx::TextureFormat::Rgba32Float;
  // Counted uniform writes of the view blocks (for tests).
  std::uint64_t view_writes = 0;
  // Counts the changes to what a view draws from (texels of the documents' tiles, which tiles
  // there are, the display tables, the style), so that a view prepared again can tell it would
  // draw what it drew. Bands of a composite are written under the shared lock, hence atomic.
  mutable std::atomic<std::uint64_t> generation{0};
  void changed() const { generation.fetch_add(1, std::memory_order_relaxed); }
};

// What the canvas needs of the toolkit's GPU renderer.
struct RenderState {
  gfx::Device device;
  gfx::Queue queue;
  gfx::TextureFormat target_format = gfx::TextureFormat::Rgba8Unorm;
  corvanthel_uikit::CallbackResources* resources = nullptr;
  // The adapter can filter, copy, bind and render Rgba16Float.
  bool f16_usable = false;
  // The compositor's accumulator format for this adapter.
  gfx::TextureFormat acc_format = gfx::TextureFormat::Rgba32Float;
};
// The render state of a renderer on `adapter`'s device.
[[nodiscard]] RenderState render_state(const gfx::Adapter& adapter, gfx::Device device,
                                       gfx::TextureFormat target_format,
                                       corvanthel_uikit::CallbackResources& resources);

// What a refresh did.
struct RefreshReport {
  std::optional<std::string> reason;
  std::string_view kind = "full";  // "gpu-full", "gpu-rect", "full", "rect", "lost"
  std::uint64_t pixels = 0;
  double compose_ms = 0.0, upload_ms = 0.0;
  std::uint64_t gpu_uploads = 0;
};

// Document rectangle (x0, y0, x1, y1).
using DocRect = std::array<std::int32_t, 4>;

class GpuCanvas {
 public:
  // A new canvas with fresh `Resources` in the renderer's store (replacing any earlier record).
  [[nodiscard]] static GpuCanvas with_tile(const RenderState& state,
                                           std::optional<std::uint32_t> tile);

  [[nodiscard]] std::optional<std::uint64_t> memory_budget() const;
  void set_memory_budget(std::uint64_t bytes) const;
  [[nodiscard]] bool has(std::uint64_t key, std::array<std::uint32_t, 2> size) const;
  [[nodiscard]] std::optional<gfx::TextureFormat> format_of(std::uint64_t key) const;
  void retain(std::span<const std::uint64_t> keys) const;
  void release() const;
  [[nodiscard]] bool supports(const corvanthel_doc::Document& document) const;
  // With `shared` (the same document, kept by the canvas), a composite of a rectangle may draw
  // only what the views show of it (see `DocTextures::seen`).
  [[nodiscard]] RefreshReport refresh(
      std::uint64_t key, const corvanthel_doc::Document& document, std::optional<DocRect> damage,
      const corvanthel_engine::display_color::CanvasDisplay* display,
      std::shared_ptr<const corvanthel_doc::Document> shared = nullptr) const;
  // The GPU compositor's layer uploads, or why it was not used.
  [[nodiscard]] corvanthel_base::Expected<std::uint64_t, UiError> composite(
      const corvanthel_doc::Document& document, DocRect rect, bool linear,
      std::shared_ptr<const corvanthel_doc::Document> shared = nullptr) const;
  static void paint(const corvanthel_uikit::Painter& painter, corvanthel_uikit::Rect rect,
                    const CanvasCallback& callback);
  void set_focus(std::optional<DocRect> focus) const;
  // The layer (by id) whose underlying composite later composites may take as kept while
  // nothing under it changes; none: nothing is kept.
  void set_hold(std::optional<std::uint64_t> layer) const;
  void set_style(const CanvasStyle& style) const;

  bool upload_rect(std::uint64_t key, std::array<std::uint32_t, 2> origin,
                   std::array<std::uint32_t, 2> size, std::span<const std::uint8_t> bytes) const;
  bool upload_buffer_rect(std::uint64_t key, const corvanthel_compose::Buffer& buffer) const;
  void upload_buffer_full(std::uint64_t key, const corvanthel_compose::Buffer& buffer,
                          bool high_depth) const;
  void upload_composite(std::uint64_t key, const corvanthel_doc::Document& document,
                        const corvanthel_engine::display_color::CanvasDisplay* display) const;
  void set_display_lut(std::uint64_t key, std::uint32_t display, std::uint32_t n,
                       std::optional<std::span<const std::uint8_t>> bytes) const;

  // What the canvas widget last refreshed of each document: its revision and display key.
  struct Shown {
    std::uint64_t revision = 0;
    std::uint64_t key = 0;
    bool on_gpu = false;
    // The live stroke shown (0: none) and how many of its painted areas the texture holds.
    std::uint64_t live_token = 0;
    std::size_t live_seen = 0;
    // The display key alone of the variant shown (0: the stored document).
    std::uint64_t shown_key = 0;
  };
  std::map<std::uint64_t, Shown> shown;
  // The memory preference the budget was computed for.
  std::uint64_t budget_pref = 0;

  [[nodiscard]] const RenderState& state() const { return state_; }
  [[nodiscard]] const corvanthel_gpu::health::DeviceHealth& health() const { return health_; }
  [[nodiscard]] std::uint32_t tile() const { return tile_; }
  [[nodiscard]] HighPolicy high() const { return high_; }
  // The shared record (none when the renderer holds another canvas's or none); the caller holds
  // the store's lock.
  [[nodiscard]] Resources* resources() const;

 private:
  [[nodiscard]] gfx::TextureFormat format_for(const corvanthel_doc::Document& document) const;
  RenderState state_;
  corvanthel_gpu::health::DeviceHealth health_;
  std::uint32_t tile_ = 8192;
  HighPolicy high_ = HighPolicy::Off;
  std::shared_ptr<Resources> record_;
};

// "GPU device lost", "GPU device lost: {text}" or "GPU error: {text}" of the recorded fault.
[[nodiscard]] std::optional<std::string> fault_text(
    const corvanthel_gpu::health::DeviceHealth& health);

}  // namespace corvanthel_ui::gpu_canvas
