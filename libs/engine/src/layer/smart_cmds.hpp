// Smart objects: where their contents come from, how they are decoded and rendered into the
// layer's pixels (the contents' composite, or a per-pixel statistic of their layers in a stack
// mode, placed into document coordinates), and turning a layer into an embedded smart object.
//
// Nothing here records undo steps; the commands wrap these operations in their edits. Rendering
// runs on the calling thread and spreads its bands over the shared data-parallel pool.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::smart_cmds {

using corvanthel_doc::SharedBytes;
using corvanthel_raster::Surface;

// A smart object's contents turned into pixels: pixel (0, 0) at the contents' top-left corner,
// and the contents' bounds (0, 0, width, height).
struct SourceImage {
  Surface surface;
  corvanthel_geom::Rect bounds;
};

// The process-wide cache of decoded contents. A key is a digest of the contents' bytes (never of
// their name, so identical bytes share entries) with the format the pixels were made in.
struct CacheKey {
  std::array<std::uint8_t, 32> digest{};
  corvanthel_color::PixelFormat format;
  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};
// BLAKE3 of the bytes.
[[nodiscard]] CacheKey plain_key(std::span<const std::uint8_t> bytes,
                                 const corvanthel_color::PixelFormat& format);
// BLAKE3 of (BLAKE3 of the bytes, "stack:", the mode's lower camel case id).
[[nodiscard]] CacheKey stack_key(std::span<const std::uint8_t> bytes,
                                 const corvanthel_color::PixelFormat& format,
                                 corvanthel_doc::StackMode mode);
// BLAKE3 of (BLAKE3 of the bytes, "dpi:", the resolution as a little-endian 32-bit float).
[[nodiscard]] CacheKey pdf_key(std::span<const std::uint8_t> bytes,
                               const corvanthel_color::PixelFormat& format, float dpi);
// The cached image under `key`, made the most recently used; nothing on a miss.
[[nodiscard]] std::optional<SourceImage> cache_get(const CacheKey& key);
// Stores `image` under `key` (replacing an entry with the same key) as the most recently used,
// then drops the least recently used entries while more than 32 remain, or while at least two
// remain and their estimated size exceeds 1 GiB.
void cache_put(const CacheKey& key, SourceImage image);
// The estimated bytes of an entry: (colour channels + alpha) × width × height × 4.
[[nodiscard]] std::uint64_t cache_entry_bytes(const corvanthel_color::PixelFormat& format,
                                              const corvanthel_geom::Rect& bounds);

// The file name and bytes of a smart object's contents: the embedded blob (shared, not copied),
// a linked file kept in the document's linked-file blocks under that id, or the linked file
// itself. Nothing for an empty path or a file that cannot be read.
[[nodiscard]] std::optional<std::pair<std::string, SharedBytes>> source_bytes(
    const corvanthel_doc::Document& document, const corvanthel_doc::SmartSource& source);
// The contents as a document; "can't read smart object contents \"{name}\": {error}".
[[nodiscard]] Result<corvanthel_doc::Document> decode_source(std::string_view name,
                                                             std::span<const std::uint8_t> bytes);
// The document as contents: a native bundle in memory without thumbnail or preview; "can't
// encode smart object contents: {error}".
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_source(
    const corvanthel_doc::Document& document);
// Straight RGBA pixels as a surface of `format` (all-zero default pixel, pruned).
[[nodiscard]] Surface buffer_to_surface(const corvanthel_compose::Buffer& buffer,
                                        const corvanthel_color::PixelFormat& format);
// The contents' composite in `format`.
[[nodiscard]] Result<SourceImage> source_image(std::string_view name,
                                               std::span<const std::uint8_t> bytes,
                                               const corvanthel_color::PixelFormat& format);
// The visible layers of the contents (its top-level layers, or the children of a single
// top-level group), each rendered alone with Normal blending and no clipping over the contents'
// canvas, combined pixel by pixel with the statistic of `mode`. "the smart object's contents have
// no visible layers" without any.
[[nodiscard]] Result<SourceImage> stack_image(std::string_view name,
                                              std::span<const std::uint8_t> bytes,
                                              const corvanthel_color::PixelFormat& format,
                                              corvanthel_doc::StackMode mode);
// The smart object's pixels in document coordinates, in the document's layer pixel format: the
// source image (by its stack mode when it has one) placed by its placement, through its smart
// filters. Nothing when the contents cannot be had. `cancel`, when given, is asked while the
// filters run: once it answers yes the render fails as cancelled.
[[nodiscard]] Result<std::optional<Surface>> render(
    const corvanthel_doc::Document& document, const corvanthel_doc::LayerContent::Smart& smart,
    const std::function<bool()>& cancel = {});
// The smart filters over the placed pixels, bottom one first: each visible filter filters the
// result so far over `canvas`, mixed back by its blend mode and opacity, and the filter mask,
// when enabled, limits where the result shows. Filters that cannot run here are skipped; with
// the filters off, none visible or none at all, a copy of `placed`. `cancel`, when given, is
// asked while each filter runs; once it answers yes the filters left are not run.
[[nodiscard]] Surface apply_smart_filters(const Surface& placed,
                                          const corvanthel_doc::LayerContent::Smart& smart,
                                          const corvanthel_geom::Rect& canvas,
                                          const std::function<bool()>& cancel = {});
// Renders the smart object of layer `id` again and stores the pixels as its cache: true when it
// did, false when the contents cannot be had (the layer keeps its pixels). No such layer for an
// unknown id, "the layer is not a smart object" for another kind of layer; a render error leaves
// the document unchanged, a cancelled one (`render`) too.
[[nodiscard]] Result<bool> refresh(corvanthel_doc::Document& document, LayerId id,
                                   const std::function<bool()>& cancel = {});

// The pixel extent of a layer and everything inside it, masks aside: a raster layer's content
// bounds, the union of a group's non-empty children, the canvas for adjustment and fill layers,
// the rendered pixels of text, shapes and smart objects (empty without any).
[[nodiscard]] corvanthel_geom::Rect subtree_bounds(const corvanthel_doc::Layer& layer,
                                                   const corvanthel_geom::Rect& canvas);
// Whether `holds` is true of the layer or of any layer inside it (depth first, stopping at the
// first hit).
[[nodiscard]] bool any_layer(const corvanthel_doc::Layer& layer,
                             const std::function<bool(const corvanthel_doc::Layer&)>& holds);

// A new smart-object layer (fresh id) whose embedded contents, "{layer name}.zorvik", are a
// native document of `document`'s mode, depth, resolution and profile holding a copy of `layer`
// (shown, opaque, unlocked, unclipped, Normal), cut to the tight rectangle of its rendered pixels
// (effects reaching past the canvas included) and placed back there by a translation. The
// rendered pixels prime the source cache. The document is only read; the caller puts the new
// layer where it wants it. Fails with "the layer is empty, so there is nothing to convert" when
// the layer renders no pixel.
[[nodiscard]] Result<corvanthel_doc::Layer> layer_to_smart(const corvanthel_doc::Document& document,
                                                           const corvanthel_doc::Layer& layer);

// Writes the Edit Contents document at `index` back into its parent: every layer of the parent
// showing the same contents as the linked layer (the same shared blob, or a link to the same
// path) is given the child as new embedded contents and rendered again, in one undo step "Edit
// Contents" of the parent (merged under `run`'s coalesce key), and the child counts as saved.
// False when the index is out of range or that document is no Edit Contents document; "the
// smart object's document was closed" when the parent is gone; any failure leaves the parent,
// its history and the child's state as they were.
[[nodiscard]] Result<bool> commit_child(Session& session, std::size_t index,
                                        const RunCtx* run = nullptr);
// A document is open and it is an Edit Contents document, else "this document isn't smart
// object contents".
std::optional<std::string> is_smart_child(const Session& session);

// Replaces the placement with the 3 × 3 matrix `h` (row by row), divided by h[8] when that is not
// about 0: an affine matrix becomes the affine placement (no perspective), each element within
// 1e-9 of a whole number made whole; a projective one the perspective placement with its secant
// affine beside it, unsnapped. Renders nothing: the caller renders afterwards.
void set_placement(corvanthel_doc::LayerContent::Smart& smart, const std::array<double, 9>& h);
// Composes the document-space affine `t` after the placement (through `set_placement` for a
// perspective one), the affine result snapped to whole numbers within 1e-9. Renders nothing.
void transform_placement(corvanthel_doc::LayerContent::Smart& smart,
                         const corvanthel_geom::Affine& t);

// Moves a smart object by whole pixels: the translation is composed onto its placement, and its
// rendered pixels and smart-filter mask, when present, are shifted.
void shift_smart(corvanthel_doc::LayerContent::Smart& smart, std::int32_t dx, std::int32_t dy);

// Moves any layer by whole pixels, nothing for (0, 0): its layer mask, fill pixels and vector mask
// (linked or not), then its content: raster pixels, a group's children in turn, a shape's geometry
// and a text's placement with their rendered pixels, a smart object through `shift_smart`.
// Nothing is rendered again.
void shift_layer(corvanthel_doc::Layer& layer, std::int32_t dx, std::int32_t dy);

// Drops the placement data kept from a PSD file, which no longer describes a smart object given
// new contents: a smart object's `psd_raw` and the "SoLd", "SoLE" and "PlLd" blocks.
void detach_psd(corvanthel_doc::Layer& layer);

// The smart object of layer `id` in an edited copy: no such layer, or "the layer is not a smart
// object".
[[nodiscard]] Result<corvanthel_doc::LayerContent::Smart*> smart_in_edit(
    corvanthel_doc::Document& doc, LayerId id);
// `refresh` of a changed smart object, contents that cannot be had failing with "the smart
// object's contents are unavailable (missing linked file?), so it can't be re-rendered".
[[nodiscard]] Result<void> render_again(corvanthel_doc::Document& doc, LayerId id,
                                        const std::function<bool()>& cancel = {});

// ---- enabled rules of the smart-object commands ----

// The active document's active layer as a smart object, or the refusal: "no document open", "no
// active layer", or "the active layer is a {kind} layer, not a smart object".
[[nodiscard]] std::expected<const corvanthel_doc::LayerContent::Smart*, std::string> active_smart(
    const Session& session);
// `active_smart` succeeds.
std::optional<std::string> has_smart(const Session& session);
// `active_smart` succeeds and the contents are linked, else "the smart object is embedded".
std::optional<std::string> has_linked(const Session& session);
// A document is open and its active layer resolves, whatever its kind.
std::optional<std::string> convertible(const Session& session);
// `convertible`, and the active layer is not a smart object already, else "the layer is already
// a smart object".
std::optional<std::string> not_smart(const Session& session);

// `active_smart` succeeds and the smart object has smart filters, else "the smart object has no
// smart filters".
std::optional<std::string> has_smart_filters(const Session& session);
// `active_smart` succeeds and the smart object has a filter mask, else "the smart object has no
// filter mask".
std::optional<std::string> has_filter_mask(const Session& session);

// ---- smart filters ----

// `value` as a place in a chain of `count` filters: a non-negative integer below `count`; none
// for anything else (null, a negative or fractional number, a text, an integer out of range).
[[nodiscard]] std::optional<std::size_t> chain_position(const corvanthel_base::json::Value* value,
                                                        std::size_t count);
// The filter that `index` names in a chain of `count` filters, the top one (the last) without
// it: "the smart object has no smart filters" for an empty chain, and the invalid parameters of
// command `id` "`index` must be 0..{count} (0 = bottom filter)" for a value that names none.
[[nodiscard]] Result<std::size_t> filter_index(std::string_view id,
                                               const corvanthel_base::json::Value* index,
                                               std::size_t count);
// The same, reading "index" of the parameters `params`.
[[nodiscard]] Result<std::size_t> filter_index(std::string_view id,
                                               const corvanthel_base::json::Value& params,
                                               std::size_t count);
// A filter's parameters after Edit Smart Filter: `given`'s top-level keys put into `stored` when
// both are objects (nested objects replaced whole), else `given`.
[[nodiscard]] corvanthel_base::json::Value merged_params(const corvanthel_base::json::Value& stored,
                                                         const corvanthel_base::json::Value& given);
// A smart filter's opacity given as a percentage above 1 or a fraction up to 1, within 0..1.
[[nodiscard]] float filter_opacity(double given);

// Appends `filter` on top of the chain of the smart object of layer `id` inside an edited copy
// of a document, and renders it again. The selection, when given and the smart object has no
// filter mask yet, becomes its filter mask. When the contents cannot be had, the filter is run
// once on the layer's rendered pixels ("smart object has no pixels" without any, "unknown filter
// {command}" when no filter answers the command) and kept for later renders. No such layer, "the
// layer is not a smart object", or the re-render's error (cancelled once `cancel`, when given,
// answers yes); the caller drops its copy on failure.
[[nodiscard]] Result<void> add_smart_filter(corvanthel_doc::Document& document, LayerId id,
                                            corvanthel_doc::SmartFilter filter,
                                            const Surface* selection,
                                            const std::function<bool()>& cancel = {});
// The door of the filter-like commands run on a smart object: the filter `command` with its
// `params` (as the command read them) appended to layer `layer` of the active document, through
// the document's selection, as one undo step labelled as the command's record. Gives {"layer":
// id}; a failure leaves the document as it was.
[[nodiscard]] Result<corvanthel_base::json::Value> add_smart_filter(
    Session& session, LayerId layer, std::string_view command,
    const corvanthel_base::json::Value& params);

// The command records of the smart objects and their filters, in the table's order.
[[nodiscard]] std::vector<CommandSpec> specs();
// The records of the smart filters alone: the last nine of the table.
[[nodiscard]] std::vector<CommandSpec> filter_specs();

// The invalid-parameters error of command `id` with `message`.
[[nodiscard]] EngineError bad(std::string_view id, std::string message);

}  // namespace corvanthel_engine::smart_cmds
