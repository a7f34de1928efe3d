// Channels: the vocabulary with which commands name channels, the Channels panel's view and its
// repair, the edit targeting that the session applies around every dispatch and edit, channel
// planes, and the channel commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_base/json.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/channel_view.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"

namespace corvanthel_engine {
class Session;
struct DocState;
struct RunCtx;
}  // namespace corvanthel_engine

namespace corvanthel_engine::channel_cmds {

namespace json = corvanthel_base::json;
using corvanthel_doc::Document;
using corvanthel_doc::LayerId;
using corvanthel_geom::Rect;
using corvanthel_raster::Surface;

// A channel as commands name it.
struct ChannelRef {
  enum class Kind : std::uint8_t {
    Composite,
    Color,
    Alpha,
    QuickMask,
    Selection,
    Transparency,
    LayerMask,
    VectorMask
  };
  Kind kind = Kind::Composite;
  std::uint64_t index = 0;  // of Color and Alpha
  friend bool operator==(const ChannelRef&, const ChannelRef&) = default;
};

// ---- names and the parameter vocabulary ----

// Colour channels of the document's mode: 1 for Bitmap, Grayscale and Duotone, 4 for Cmyk, else 3.
std::size_t color_count(const Document& doc);
// The composite's name and the colour channels' names as the Channels panel shows them.
std::pair<std::string_view, std::vector<std::string_view>> display_names(
    corvanthel_color::ColorMode mode);

// A channel reference: a non-negative integer is an alpha channel; {"color": n} or {"alpha": n};
// a word ("composite", "quickMask", "selection", "transparency", "mask", "vectorMask"), the
// mode's channel names (any case) or an alpha channel's exact name. Indexes are not checked.
std::optional<ChannelRef> parse_ref(const json::Value& value, const Document& doc);
// "mask" gives Mask, "quickMask" QuickMask, {"channel": i} with a non-negative integer i
// Channel(i); anything else (no "target" included) gives Pixels.
ParamTarget target_of(const json::Value& params);
// "masked"/"maskedAreas" or "selected"/"selectedAreas"; none for anything else.
std::optional<corvanthel_doc::ColorIndicates> indicates_param(const json::Value* value);
// The invalid-parameters error of `command`.
EngineError bad(std::string_view command, std::string message);

// ---- the view ----

// Repairs the view against the current document: flag lists cut to the channels there are, a
// target the document lacks becomes the composite, a view showing nothing shows the colours, and
// the mask view needs the active layer with its mask.
void fix_view(DocState& state);
// Targets `ref` (composite, a colour or an alpha channel) with the visibility that goes with it,
// then repairs the view; a view change that does not mark the document changed. Nothing without
// an active document.
void target(Session& session, const ChannelRef& ref);
// Advances the revision for a change of the view only: the saved revision follows when the
// document had no unsaved changes, and the damage is cleared.
void view_changed(DocState& state);

// The Channels panel's listing of the document: {"alpha", "colors", "composite",
// "compositeVisible", "layerMask", "quickMask", "target"}.
json::Value channels_json(const DocState& state);

// ---- edit targeting ----

// True for the ids whose writes follow the Channels panel: every "filter." and
// "image.adjustments." id and the fill, apply-image, plug-in and painting commands.
bool routed(std::string_view id);
// The parameters with the Channels panel's target added as "target" when a routed command
// names none: an alpha channel, the quick mask in quick mask mode, or the mask while the canvas
// shows the active layer's mask. A colour-channel target adds nothing (see `color_restriction`).
// None when nothing is added: the parameters stand as they are, uncopied (a stroke's point list
// may be long).
std::optional<json::Value> inject_target(const Session& session, std::string_view id,
                                         const json::Value& params);
// The edit target of a run: `target_of` the injected parameters.
ParamTarget run_target(const Session& session, std::string_view id, const json::Value& params);
// The colour channel an edit of the command may change, when the panel targets one and the run
// writes pixels.
std::optional<std::uint32_t> color_restriction(const Session& session, std::string_view id,
                                               const ParamTarget& target);
// In `after`, every component of the layer's changed tiles except component `index` takes its
// value from `before` (alpha included), also where the edit dropped a tile. Leaves `after` as it
// is when the layer or its pixels cannot be matched.
void restrict_to_color(const Document& before, Document& after, LayerId layer, std::uint32_t index);

// The surface a pixel command writes for its run target, with the transparency lock it must
// keep: an alpha channel, the quick mask, or the layer's mask or pixels.
struct TargetSurface {
  Surface* surface = nullptr;
  bool transparency_locked = false;
};
[[nodiscard]] corvanthel_base::Expected<TargetSurface, EngineError> target_surface(
    Document& doc, std::optional<LayerId> layer, const ParamTarget& target);
// Null for a pixel target (the caller filters the layer as usual); otherwise the target surface,
// given tiles over the whole canvas so a filter sees every pixel.
[[nodiscard]] corvanthel_base::Expected<Surface*, EngineError> channel_surface_for_filter(
    Document& doc, std::optional<LayerId> layer, const ParamTarget& target);

// ---- planes ----

// One float per canvas pixel, row by row.
using Plane = std::vector<float>;
// The first component of every pixel of `rect`.
Plane read_plane(const Surface& surface, const Rect& rect);
// A surface of `format` (default 0) holding the plane over `rect`, values clamped to 0..1, pruned.
Surface plane_surface(const Plane& plane, const Rect& rect,
                      const corvanthel_color::PixelFormat& format);
// The mode whose layout colour channels are read and written in: Bitmap and Duotone as
// Grayscale, Indexed and Multichannel as Rgb.
corvanthel_color::ColorMode native_mode(corvanthel_color::ColorMode mode);
// The canvas rectangle.
Rect canvas(const Document& doc);
// The one-channel format of alpha channels at the document's depth.
corvanthel_color::PixelFormat channel_format(const Document& doc);
// The pixels of a layer (or the merged image) over `area` (the canvas by default) in the
// document's native layout: its colour channels then alpha; with the number of components per
// pixel.
[[nodiscard]] Result<std::pair<std::vector<float>, std::size_t>> native_pixels(
    const Document& doc, std::optional<LayerId> layer, std::optional<Rect> area = std::nullopt);
// The planes of a channel over `area` (the canvas by default): one per colour channel for the
// composite, else one.
[[nodiscard]] Result<std::vector<Plane>> ref_planes(const Document& doc,
                                                    std::optional<LayerId> layer,
                                                    std::optional<LayerId> active,
                                                    const ChannelRef& ref,
                                                    std::optional<Rect> area = std::nullopt);
// One grey plane of a channel over `area` (the canvas by default): a composite becomes its
// luminance.
[[nodiscard]] Result<Plane> gray_plane(const Document& doc, std::optional<LayerId> layer,
                                       std::optional<LayerId> active, const ChannelRef& ref,
                                       std::optional<Rect> area = std::nullopt);
// The open document a source description names under "document", else the active one.
[[nodiscard]] Result<std::size_t> doc_index(const Session& session, const json::Value& description);
// A source description: the member `key`, else the flat members `prefix` + "Document", "Layer",
// "Channel", "Invert"; none when neither gives anything.
std::optional<json::Value> source_spec(const json::Value& params, std::string_view key,
                                       std::string_view prefix);
// The planes a source description names over `area` (the canvas by default), in a document of
// the active document's size.
[[nodiscard]] Result<std::vector<Plane>> source(const Session& session,
                                                const json::Value& description,
                                                std::string_view command, bool gray,
                                                std::optional<Rect> area = std::nullopt);
// The colour planes `source` gives over `area` (not gray), into `planes`, whose storage is
// reused: for a caller reading one area after another.
[[nodiscard]] Result<void> source_into(const Session& session, const json::Value& description,
                                       std::string_view command, const Rect& area,
                                       std::vector<Plane>& planes);
// A Grayscale document holding the plane as its one "Background" layer.
Document gray_document(std::string name, const Document& like, const Plane& plane);
// The mask of a command: the one grey plane that "mask" (or its flat form with the prefix
// "mask") names over `area` (the canvas by default); none without a description, without its
// "channel" or with "channel": "none".
[[nodiscard]] Result<std::optional<Plane>> mask_plane(const Session& session,
                                                      const json::Value& params,
                                                      std::string_view command,
                                                      std::optional<Rect> area = std::nullopt);

// ---- Apply Image and Calculations ----

// How two values combine in channel arithmetic: a blend mode, or Add and Subtract, which divide by
// `scale` and add `offset`.
struct Blending {
  struct Add {
    friend bool operator==(const Add&, const Add&) = default;
  };
  struct Subtract {
    friend bool operator==(const Subtract&, const Subtract&) = default;
  };
  std::variant<corvanthel_color::blend::BlendMode, Add, Subtract> kind =
      corvanthel_color::blend::BlendMode::Multiply;
  float scale = 1.0f;   // 1..2
  float offset = 0.0f;  // -1..1
  friend bool operator==(const Blending&, const Blending&) = default;

  // "blending" (default "multiply"), "scale" and "offset"; failed with "unsupported blending
  // `{}`" for a name that is no mode or a mode that needs whole colours.
  [[nodiscard]] static Result<Blending> parse(const json::Value& params);
  // `blend` applied to `base`, clamped to 0..1.
  [[nodiscard]] float apply(float base, float blend) const;
};

Result<json::Value> apply_image(Session& session, const json::Value& params, const RunCtx& run);
std::optional<std::string> has_apply_target(const Session& session);
Result<json::Value> calculations(Session& session, const json::Value& params, const RunCtx& run);

// ---- alpha channels ----

// A new alpha channel's settings: no name, an empty 8-bit surface, red overlay at half opacity
// over the masked areas, no spot ink.
corvanthel_doc::AlphaChannel blank_channel();

// The first of "prefix 1", "prefix 2", … that no entry is named exactly.
std::string next_alpha_name(const std::vector<corvanthel_doc::AlphaChannel>& channels,
                            std::string_view prefix);
// The alpha channel that "channel" names.
[[nodiscard]] Result<std::size_t> alpha_index(const Document& doc, const json::Value& params,
                                              std::string_view command);

// ---- spot channels ----

// A spot channel from the selection (or empty), with "color" (red), "solidity" 0..100 (0) and
// "name"; shown in the view. {"channel": index}.
Result<json::Value> new_spot(Session& session, const json::Value& params, const RunCtx& run);
// The ink of a spot channel printed into the composite, which becomes the one "Background" layer;
// the channel goes and the view shows the composite. Null.
Result<json::Value> merge_spot(Session& session, const json::Value& params, const RunCtx& run);
std::optional<std::string> has_spot(const Session& session);

// ---- Split and Merge Channels ----

// The documents Merge Channels may combine: the active document when it is Grayscale, then every
// other open Grayscale document of the active document's size, in session order.
std::vector<std::size_t> mergeable(const Session& session);
// Every colour and alpha channel of the active document as a Grayscale document of its own; the
// source is closed unless "closeOriginal" is false. {"documents": [indices]}.
Result<json::Value> split(Session& session, const json::Value& params, const RunCtx& run);
// Three or four Grayscale documents as the colour channels of a new Rgb, Lab or Cmyk document,
// further ones as its alpha channels; the sources are closed. {"document": index}.
Result<json::Value> merge(Session& session, const json::Value& params, const RunCtx& run);
std::optional<std::string> can_split(const Session& session);
std::optional<std::string> can_merge(const Session& session);

// ---- records ----

// The channel commands in their table order.
std::vector<CommandSpec> specs();

std::optional<std::string> has_selection(const Session& session);
std::optional<std::string> has_channels(const Session& session);
// The enabled rule of the slot shortcut ⌘N (3 to 9).
std::optional<std::string> slot_ok(const Session& session, int n);

}  // namespace corvanthel_engine::channel_cmds

namespace corvanthel_engine::mask_view_cmds {
// The mask view's layer and mode while it is shown: the layer is the active one, exists and has
// a mask.
std::optional<std::pair<corvanthel_doc::LayerId, channel_cmds::MaskViewMode>> current(
    const DocState& state);
// {"layer": id, "mode": "gray" or "overlay"} while a layer mask is shown, else null.
corvanthel_base::json::Value view_json(const DocState& state);
// The parameter declarations of "view.layerMask".
params::Form form();
// The run function of "view.layerMask".
Result<corvanthel_base::json::Value> set_view(Session& session,
                                              const corvanthel_base::json::Value& params,
                                              const RunCtx& run);
}  // namespace corvanthel_engine::mask_view_cmds
