// The GPU compositor: renders a document's layer stack on the GPU device it was created on,
// mirroring the CPU compositor, with its pipelines, its accumulators, the layer textures it keeps
// resident under byte budgets and the encoding of one composite chunk by chunk. It is used from
// the thread that owns the GPU device and takes no locks; only its device-health handle is shared
// with the device's callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_gfx/gfx.hpp"
#include "corvanthel_gpu/error.hpp"
#include "corvanthel_gpu/fx_program.hpp"
#include "corvanthel_gpu/health.hpp"
#include "corvanthel_gpu/plan.hpp"
#include "corvanthel_gpu/shader.hpp"
#include "corvanthel_gpu/textures.hpp"

namespace corvanthel_raster {
struct Tile;
}
namespace corvanthel_gpu {

// The texture sizes the compositor works in, in pixels.
struct TextureLimits {
  std::uint32_t texture_limit = 256;  // largest texture side it allocates
  std::uint32_t chunk = 256;          // side of a chunk cell
  std::uint32_t draw_tile = 256;      // side of a draw tile and of every accumulator
  friend bool operator==(const TextureLimits&, const TextureLimits&) = default;
};

// The sizes for a device whose largest 2-D texture side is `device_limit` when at most
// `requested` is wanted: the limit is never below 256, the chunk is the largest power of two of
// 256 … 2048 within it, and the draw tile is the chunk up to 1024.
[[nodiscard]] TextureLimits texture_limits(std::uint32_t device_limit, std::uint32_t requested);

// One 2-D texture of one mip level with its full view and its descriptor.
struct Tex {
  corvanthel_gfx::Texture texture;
  corvanthel_gfx::TextureView view;
  corvanthel_gfx::TextureDescriptor descriptor;

  // A width or height below 1 is raised to 1.
  [[nodiscard]] static Tex create(corvanthel_gfx::Device& device, std::string label,
                                  std::uint32_t width, std::uint32_t height,
                                  corvanthel_gfx::TextureFormat format, std::uint32_t usage);
  // Writes one 32-bit float per pixel of `rect` (rows of its width) at `rect` less the texture's
  // document origin; nothing for an empty rectangle. `values` holds at least the rectangle's area.
  static void write_r32(corvanthel_gfx::Queue& queue, const Tex& tex, std::int32_t origin_x,
                        std::int32_t origin_y, const corvanthel_geom::Rect& rect,
                        std::span<const float> values);
};

// The lookup rows of a pass as one `r32float` texture, 4096 texels wide and a row per lookup row.
[[nodiscard]] Tex lut_texture(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
                              std::span<const plan::LutRow> rows);
// The lookup rows of a pass as the program's `Luts` uniform block (`shader::kLutBlockBytes`):
// entry i of row r at float r × 4096 + i, zero beyond the rows. At most
// `shader::kLutBlockRows` rows.
[[nodiscard]] corvanthel_gfx::Buffer lut_block(corvanthel_gfx::Device& device,
                                               corvanthel_gfx::Queue& queue,
                                               std::span<const plan::LutRow> rows);

// Where a pass reads its lookup rows: the block, or (`texture`) the texture when they do not fit
// the block or the device has no blocks that large; the other binding is a placeholder.
struct LutInput {
  std::optional<Tex> texture;
  corvanthel_gfx::Buffer block;
};

// The pipelines of the compositing program, its two bind-group layouts and the view of the 1 × 1
// placeholder texture that fills every texture binding a pass does not need.
struct Kit {
  std::map<std::pair<plan::Kernel, corvanthel_gfx::TextureFormat>, corvanthel_gfx::RenderPipeline>
      pipelines;
  // Programs each built for one kind of pass, keyed by kernel, target format, mode, kind and
  // flags; an empty pipeline where building one failed.
  std::map<std::tuple<plan::Kernel, corvanthel_gfx::TextureFormat, std::int32_t, std::int32_t,
                      std::uint32_t>,
           corvanthel_gfx::RenderPipeline>
      special;
  corvanthel_gfx::BindGroupLayout uniforms;
  corvanthel_gfx::BindGroupLayout textures;
  corvanthel_gfx::TextureView dummy;
  corvanthel_gfx::PipelineLayout layout;
  Tex dummy_texture;
  // The zero `Luts` block bound for a pass that reads no rows from it.
  corvanthel_gfx::Buffer dummy_luts;
};

// A chunk cell (column, row) of the chunk grid.
using Cell = std::pair<std::int32_t, std::int32_t>;

// The texture key of a resident layer or mask texture.
struct ResidentKey {
  corvanthel_doc::LayerId layer;
  plan::Role role = plan::Role::Content;
  Cell cell;
  friend auto operator<=>(const ResidentKey&, const ResidentKey&) = default;
};

// One layer or mask texture on the GPU. Tiles are compared by identity: the shared tile last
// uploaded at each coordinate is held, so its identity cannot be reused while recorded.
struct Resident {
  corvanthel_geom::Rect rect;  // multiples of 256 on every edge
  std::map<corvanthel_geom::TileCoord, std::shared_ptr<const corvanthel_raster::Tile>> tiles;
  std::uint64_t doc = 0;
  std::uint64_t composite_stamp = 0;
  std::uint64_t chunk_stamp = 0;
  std::uint64_t cmyk_key = 0;
  Tex texture;
  TexelKind texel_kind = TexelKind::Rgba8Raw;
  corvanthel_color::PixelFormat format;  // the surface's format at creation
  bool fill_nonzero = false;
  // Changes whenever the texture's texels do (the compositor's `texel_serial` at that time).
  std::uint64_t version = 0;
  // Width × height × the texel kind's bytes per texel.
  [[nodiscard]] std::uint64_t bytes() const;
};

// The tiles of a surface by coordinate, held so that their identities stay unique.
using TileSnapshot =
    std::map<corvanthel_geom::TileCoord, std::shared_ptr<const corvanthel_raster::Tile>>;

// The effect maps of one layer (for one chunk cell when the layer is built per cell). Every
// texture covers `region`, its texel (0, 0) at the region's top-left.
struct FxEntry {
  // Fingerprint of everything that shapes the coverage but the tiles of the content and mask.
  std::uint64_t shape_key = 0;
  corvanthel_geom::Rect region;
  Tex shape_tex;
  std::vector<float> shape_plane;
  // Distance fields by kind and shift: the reach they are exact up to and the texture.
  std::map<fx::FieldKey, std::pair<std::int32_t, Tex>> fields;
  // The output maps of each map program of the layer, with the program key they were built for.
  // They hold half floats, one of the compositor's approximations: an effect's strength is off
  // the CPU's by up to half a half-float step, which a step of the result (Hard Mix, Dissolve,
  // Darker and Lighter Color, Posterize at 16 and 32 bits) or a Lab mix far outside the screen
  // can turn into more than 1/255; the pixels where moving the layers' values and strengths by
  // 1/1024 moves the CPU's result by more are those (8-bit rounding after effects is declined).
  struct ProgState {
    std::vector<std::optional<Tex>> maps;
    std::uint64_t key = 0;
  };
  std::vector<ProgState> states;
  // The tiles of the content and of the enabled mask at the last sync.
  std::optional<TileSnapshot> content_tiles, mask_tiles;
  // A copy of a group or fill layer, kept while the entry lives.
  std::shared_ptr<const corvanthel_doc::Layer> layer_copy;
  std::uint64_t doc_id = 0;
  std::uint64_t composite_stamp = 0;
  std::uint64_t chunk_stamp = 0;
  // Texture bytes of the shape, the fields and every output map, plus 4 a retained float.
  [[nodiscard]] std::uint64_t bytes() const;
};

// The key of an effect-cache entry: the layer and, for a layer built per chunk cell, the cell.
using FxKey = std::pair<corvanthel_doc::LayerId, std::optional<Cell>>;

// What one composite did.
struct Stats {
  std::uint64_t passes = 0;
  std::uint64_t draw_tiles = 0;
  std::uint64_t tiles_uploaded = 0;
  std::uint64_t bytes_uploaded = 0;
  std::uint64_t fx_shape_updates = 0;
  std::uint64_t fx_program_runs = 0;
  std::uint64_t fx_map_pixels = 0;
  std::uint64_t chunks = 0;
  std::uint64_t evicted = 0;
  std::uint64_t submits = 0;
  std::uint64_t fused = 0;  // passes drawn by the pass after them
  std::uint64_t held = 0;   // draw tiles that took the composite under the held layer as kept
  std::uint64_t direct = 0;  // draw tiles whose last pass wrote the sink's textures itself
  std::uint32_t slots = 0;
  friend bool operator==(const Stats&, const Stats&) = default;
};

// Where a synchronised texture lies.
struct Synced {
  ResidentKey key;
  shader::TexPlace place;
};

// Called once per draw tile after its passes are recorded: the encoder, the accumulator holding
// the tile's composite in its top-left (tile width × height) and the tile's document rectangle.
// It must record what it needs before returning: the next tile reuses the accumulators.
using TileCallback =
    std::function<void(corvanthel_gfx::CommandEncoder&, const Tex&, const corvanthel_geom::Rect&)>;

// A texture the composite may write into: its view (of one mip level) and the document
// rectangle that level covers, its texel (0, 0) at the rectangle's top-left.
struct SinkTarget {
  corvanthel_gfx::TextureView view;
  corvanthel_geom::Rect rect;
};

// Display textures (of `format`) that the last pass of a draw tile may write itself, encoded as
// the tile callback would write them (premultiplied, alpha within [0, 1], colour from 0 up, to 1
// unless `keep_above_one`, sRGB-encoded when `srgb`), instead of leaving its result in an
// accumulator for the callback: the callback then sees only the draw tiles whose last pass could
// not. `targets` names the textures over a draw tile.
struct TileSink {
  corvanthel_gfx::TextureFormat format = corvanthel_gfx::TextureFormat::Rgba8Unorm;
  bool srgb = false;
  bool keep_above_one = false;
  std::function<std::vector<SinkTarget>(const corvanthel_geom::Rect&)> targets;
};

// The accumulators a draw tile held when the passes of the held layer began, and what drew them.
struct Held {
  std::uint64_t key = 0;  // fingerprint of the passes before and of every texture they read
  std::vector<std::pair<std::uint32_t, Tex>> slots;  // slot and its copy (the tile's size)
  std::uint64_t doc = 0;
  std::uint64_t composite_stamp = 0;
  [[nodiscard]] std::uint64_t bytes() const;
};

// Why a composite stopped: the document is declined, or the device faulted (its display text).
using EncodeFailure = std::variant<plan::Unsupported, std::string>;

class Compositor {
 public:
  // `Rgba32Float` when the adapter can render to it, else `Rgba16Float`. Blending and filtering
  // are never needed: the program reads textures without samplers and never blends in fixed
  // function.
  [[nodiscard]] static corvanthel_gfx::TextureFormat preferred_acc_format(
      const corvanthel_gfx::Adapter& adapter);
  // Builds the program, layouts, pipelines and placeholder. GPU errors land in whatever error
  // scope the caller pushed, except those of the effect-map pipelines, which are caught in scopes
  // of their own: when those fail, `maps_ok` is false and only the 12 accumulator pipelines exist.
  [[nodiscard]] static Compositor new_with_format(corvanthel_gfx::Device& device,
                                                  corvanthel_gfx::TextureFormat format);
  // The same inside error scopes: the compositor, or "couldn't build the compositor's
  // pipelines: {error}".
  [[nodiscard]] static corvanthel_base::Expected<Compositor, GpuError> try_new_with_format(
      corvanthel_gfx::Device& device, corvanthel_gfx::TextureFormat format);

  // Recomputes the texture sizes for `limit` and empties the accumulators, the layer textures,
  // the effect maps and the scratch pool; pattern textures survive.
  void set_texture_limit(std::uint32_t limit);
  void set_health(std::optional<health::DeviceHealth> handle) { health = std::move(handle); }

  // Makes the texture of `key` match `surface` over the tile-aligned `rect`; none for an empty
  // rectangle. Adds the tiles and bytes it uploads to `stats`.
  std::optional<Synced> sync(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
                             corvanthel_gfx::CommandEncoder& encoder, std::uint64_t doc,
                             const ResidentKey& key, const corvanthel_raster::Surface& surface,
                             const corvanthel_geom::Rect& rect, Stats& stats);
  // The texture bytes a composite of `view` keeps resident; 0 when the plan declines.
  [[nodiscard]] std::uint64_t working_set(const corvanthel_doc::Document& document,
                                          const corvanthel_geom::Rect& view) const;
  // Trims the resident textures and the effect cache to their budgets, never removing what the
  // current chunk uses; returns the entries removed and the bytes freed.
  std::pair<std::uint64_t, std::uint64_t> evict();
  [[nodiscard]] std::uint64_t fx_cache_bytes() const;
  // Drops every resident texture, effect-cache entry and held composite of the document.
  void forget_doc(std::uint64_t doc);
  // The pattern's premultiplied `rgba32float` texture, uploaded when its tiles changed.
  corvanthel_gfx::TextureView pattern_view(corvanthel_gfx::Device& device,
                                           corvanthel_gfx::Queue& queue,
                                           const corvanthel_doc::Pattern& pattern);

  // Whether the plan's layer effects can be drawn here: ok or the reason they cannot.
  [[nodiscard]] std::optional<plan::Unsupported> check_fx(const corvanthel_doc::Document& document,
                                                          const plan::Plan& plan) const;
  // How far beyond a chunk cell the effect maps of `layer` need their input, when the layer is
  // built per cell: the largest reach of its programs' output stages plus 2.
  [[nodiscard]] static std::int32_t fx_apron(const corvanthel_doc::Document& document,
                                             const corvanthel_doc::Layer& layer);
  // Brings the effect maps under `key` up to date over `region`: the coverage and distance fields
  // on the CPU where the layer changed, then the map programs on the GPU.
  void sync_fx(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
               corvanthel_gfx::CommandEncoder& encoder, const corvanthel_doc::Document& document,
               const plan::FxLayer& layer, const FxKey& key, const corvanthel_geom::Rect& region,
               Stats& stats);
  // Records the draws of one map program of `entry` so that its output maps are right inside
  // `run`: each stage over what its readers need, intermediate stages in shared scratch targets.
  void run_program(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
                   corvanthel_gfx::CommandEncoder& encoder, const FxEntry& entry,
                   const fx::MapProgram& program, FxEntry::ProgState& state,
                   const corvanthel_geom::Rect& run, Stats& stats);
  // The pipeline that draws a pass of `kernel` with `mode`, `kind` and `flags` into targets of
  // `format`: one built for exactly those values on first use (a general program runs every
  // branch of every mode on a software rasteriser), or the general one when that cannot be built
  // or `kMaxSpecial` are built already; null when neither exists.
  [[nodiscard]] const corvanthel_gfx::RenderPipeline* pass_pipeline(
      corvanthel_gfx::Device& device, plan::Kernel kernel, corvanthel_gfx::TextureFormat format,
      std::int32_t mode, std::int32_t kind, std::uint32_t flags);
  // The program built for exactly those values, built on first use; null when it cannot be
  // built or `kMaxSpecial` are built already.
  [[nodiscard]] const corvanthel_gfx::RenderPipeline* special_pipeline(
      corvanthel_gfx::Device& device, plan::Kernel kernel, corvanthel_gfx::TextureFormat format,
      std::int32_t mode, std::int32_t kind, std::uint32_t flags);
  static constexpr std::size_t kMaxSpecial = 128;

  // The plan, then the effect check.
  [[nodiscard]] std::optional<plan::Unsupported> supports(
      const corvanthel_doc::Document& document) const;

  // One composite of `view` of `document` into the accumulators, handing each finished draw
  // tile to `callback`, or with a `sink` writing it there (see `TileSink`). The caller's
  // `encoder` may be replaced when work is submitted in the middle (`split`); the caller
  // finishes and submits whatever encoder it holds afterwards.
  // Installs the document's CMYK space on this thread for the call. A decline comes back as
  // "GPU compositor: {reason}", a device fault as its display text.
  // With `parts`, a draw tile that the sink takes draws only what they cover of it, each pass
  // of the tile one render pass for all of them (the rest of `view` keeps what it held); the
  // others draw whole.
  [[nodiscard]] corvanthel_base::Expected<Stats, GpuError> encode_inner(
      corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
      corvanthel_gfx::CommandEncoder& encoder, const corvanthel_doc::Document& document,
      const corvanthel_geom::Rect& view, const TileCallback& callback, bool split,
      const TileSink* sink = nullptr, std::span<const corvanthel_geom::Rect> parts = {});
  // The same with the CMYK space already installed.
  [[nodiscard]] corvanthel_base::Expected<Stats, EncodeFailure> encode_scoped(
      corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
      corvanthel_gfx::CommandEncoder& encoder, const corvanthel_doc::Document& document,
      const corvanthel_geom::Rect& view, const TileCallback& callback, bool split,
      const TileSink* sink = nullptr, std::span<const corvanthel_geom::Rect> parts = {});

  Kit kit;
  std::vector<Tex> accumulators;
  // While only the parameters of `keep_under` change (an adjustment being previewed), each draw
  // tile keeps what the passes under that layer left in the accumulators the layer's passes read,
  // and later composites draw only that layer's passes and those above it where nothing under it
  // changed. Kept per document and draw tile, under `resident_budget` / 4 in all.
  std::optional<corvanthel_doc::LayerId> keep_under;
  std::map<std::tuple<std::uint64_t, std::int32_t, std::int32_t>, Held> held;
  std::uint64_t texel_serial = 0;
  std::vector<std::pair<Tex, std::uint64_t>> fx_scratch;
  std::map<ResidentKey, Resident> resident;
  std::map<FxKey, FxEntry> fx_cache;
  // Which layer tiles are opaque, so that plans leave out what an opaque raster hides; filled
  // while planning, which `supports` and `working_set` do too.
  mutable plan::OpaqueTiles opaque_tiles;
  std::map<std::string, std::pair<std::uint64_t, Tex>> patterns;
  std::uint64_t resident_budget = 4294967296ull;
  std::uint64_t fx_budget = 1610612736ull;
  std::uint64_t composite_count = 0;
  std::uint64_t chunk_count = 0;
  std::uint64_t pending_upload = 0;
  std::uint64_t cmyk_key = 0;
  std::optional<health::DeviceHealth> health;
  std::optional<corvanthel_geom::Rect> focus;
  // A pass whose accumulator only the next pass reads is drawn by it: a content pass by the
  // blend after it, an adjust pass by the adjustment mix after it.
  bool fuse_passes = true;
  // With 32-bit float accumulators, whose values the callback reads exactly, the last pass of a
  // draw tile writes a composite's sink itself (`TileSink`): the same texels without the
  // accumulator's write and read.
  bool direct_tiles = true;
  // Plans leave out the layers under an opaque raster and draw an opaque bottom raster as its
  // content pass (`opaque_tiles`).
  bool hide_under_opaque = true;
  corvanthel_gfx::TextureFormat acc_format = corvanthel_gfx::TextureFormat::Rgba32Float;
  std::uint32_t texture_limit = 256;
  std::uint32_t device_limit = 0;
  std::uint32_t chunk = 2048;
  std::uint32_t draw_tile = 1024;
  bool maps_ok = false;
  // The device's uniform blocks hold `shader::kLutBlockBytes`, so that the program reads lookup
  // rows from the `Luts` block; without, it reads them all from `lut_tex`.
  bool lut_blocks = false;

  // `Luts` blocks made before, each with the number of rows last written into it. One that
  // nothing else holds any more (no bind group of a pass still to run) is written again for the
  // next pass instead of a new block made; they are taken in turn, so that a write seldom meets
  // a block that the device may still be reading.
  struct KeptLuts {
    corvanthel_gfx::Buffer block;
    std::size_t rows = 0;
  };
  std::vector<KeptLuts> kept_luts;
  std::size_t next_luts = 0;

  // The bindings of a pass's lookup rows (none: the placeholders).
  [[nodiscard]] LutInput lut_input(corvanthel_gfx::Device& device, corvanthel_gfx::Queue& queue,
                                   std::span<const plan::LutRow> rows);
};

// The bind group "zv_compose_pass" of eight views at bindings 0 to 7: `tex_a`, `tex_b`,
// `layer_tex`, `mask_tex`, `lut_tex`, `tex_c`, `map_tex`, `pat_tex`, and the `Luts` block at
// binding 8.
[[nodiscard]] corvanthel_gfx::BindGroup texture_group(
    corvanthel_gfx::Device& device, const corvanthel_gfx::BindGroupLayout& layout,
    const std::array<corvanthel_gfx::TextureView, 8>& views, const corvanthel_gfx::Buffer& luts);

}  // namespace corvanthel_gpu
