// The live canvas preview of an open adjustment dialog: a private copy of the active document
// with a temporary adjustment layer directly above the target (clipped to it, masked by the
// selection) whose adjustment is replaced each time the dialog's values change, the region of
// document pixels that adjustment can change, and a reduced proxy of the same copy for
// zoomed-out views of large documents on the GPU. When the fast preview is impossible `live` is
// false and the canvas falls back to the generic preview of command dialogs. Interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"

namespace corvanthel_ui {
struct DialogContext;
}

namespace corvanthel_ui::adjust_preview {

using corvanthel_geom::Rect;
using DocPtr = std::shared_ptr<const corvanthel_doc::Document>;

// The preview layer's id: the largest 64-bit value minus 77.
inline constexpr std::uint64_t kPreviewLayerId = ~std::uint64_t{0} - 77;
// Inverted in a proxy document's id and in every layer id of a proxy.
inline constexpr std::uint64_t kProxyDocBit = std::uint64_t{1} << 60;
inline constexpr std::uint64_t kProxyLayerBit = std::uint64_t{1} << 62;
// The most pixels a preview base may have without a GPU canvas.
inline constexpr std::uint64_t kCpuPixelLimit = 5'000'000;
// A base must have more pixels than this for the GPU proxy.
inline constexpr std::uint64_t kProxyPixelFloor = 4'000'000;

// The reduced copy of the preview base drawn on zoomed-out views.
struct GpuProxy {
  std::optional<std::uint64_t> rendered_key;  // written by the canvas
  DocPtr base;
  std::uint64_t adjusted_key = 0;
  DocPtr adjusted;
  std::int32_t factor = 2;
};

// What `gpu_proxy` answers: the adjusted proxy, the parameters it shows, whether it was drawn
// once since it was made, the region in proxy pixels, the factor and whether its drawing is
// older than its parameters.
struct GpuProxyView {
  DocPtr document;
  std::uint64_t params_key = 0;
  bool rendered = false;
  Rect rect;
  std::int32_t factor = 2;
  bool stale = true;
};

// The application's one preview record.
struct AdjustPreview {
  std::optional<std::uint64_t> shown_key;  // written by the canvas
  Rect drawn;                              // written by `uncovered`
  std::optional<GpuProxy> gpu;
  std::string kind;
  corvanthel_base::json::Value params;
  std::uint64_t doc_id = 0;
  std::uint64_t revision = 0;
  std::uint64_t base_key = 0;
  DocPtr base;
  Rect region;
  std::uint64_t params_key = 0;  // 0: no parameters applied
  std::optional<std::pair<DocPtr, std::uint64_t>> result;
  double updated_ms = 0.0;
  bool live = false;
};

// 64-bit FNV-1a of `bytes` continuing from `hash`.
[[nodiscard]] std::uint64_t fnv1a(std::span<const std::uint8_t> bytes,
                                  std::uint64_t hash = 0xcbf29ce484222325ull);
// The key of a base: document id, revision and target id (8 bytes each, least significant
// first) and the redirection byte; lowest bit set.
[[nodiscard]] std::uint64_t base_key(std::uint64_t doc_id, std::uint64_t revision,
                                     std::uint64_t target, bool redirected);
// The key of a parameter set: the kind, the compact JSON text and the preview switch byte;
// lowest bit set.
[[nodiscard]] std::uint64_t params_key(std::string_view kind,
                                       const corvanthel_base::json::Value& params, bool on);
// The display key of a result: bit 59, the low 19 bits of the base key in bits 40 to 58 and
// the low 40 bits of the parameters key below.
[[nodiscard]] std::uint64_t display_key(std::uint64_t base_key, std::uint64_t params_key);
// Whether two display keys show parameter sets over one base (or the document and its
// preview when one of them is 0 and the other a preview key of the base).
[[nodiscard]] bool same_base(std::uint64_t a, std::uint64_t b);

// Why no preview layer can stand above `target`, or none.
[[nodiscard]] std::optional<std::string> unsupported(const corvanthel_doc::Document& document,
                                                     corvanthel_doc::LayerId target);
// The document copy with the preview layer directly above `target`, or the reason.
[[nodiscard]] corvanthel_base::Expected<corvanthel_doc::Document, std::string> base_document(
    const corvanthel_doc::Document& document, corvanthel_doc::LayerId target);
// A copy of `document` whose layer `layer` holds the adjustment of `kind` read from `params`,
// or the error text.
[[nodiscard]] corvanthel_base::Expected<corvanthel_doc::Document, std::string> set_adjustment(
    const corvanthel_doc::Document& document, corvanthel_doc::LayerId layer, std::string_view kind,
    const corvanthel_base::json::Value& params);
// The document pixels the preview layer over `target` can change: the target's content within
// the canvas and the selection, grown by the widest effect reach; all zero when empty.
[[nodiscard]] Rect region(const corvanthel_doc::Document& document, corvanthel_doc::LayerId target);
// The reduction factor of the proxy at display scale `scale` (display pixels per document
// pixel): the largest power of two from 2 to 64 whose product with the scale is at most 1; none
// above 0.5 or at 0 and below.
[[nodiscard]] std::optional<std::int32_t> proxy_factor(float scale);
// `region` in the pixels of a proxy of `width` × `height` reduced by `factor`.
[[nodiscard]] Rect proxy_rect(const Rect& region, std::int32_t factor, std::uint32_t width,
                              std::uint32_t height);
// The compositor's proxy of `document` at `factor` with its id and layer ids flipped.
[[nodiscard]] corvanthel_doc::Document proxy_base(const corvanthel_doc::Document& document,
                                                  std::int32_t factor);
// Inverts bit 62 of every layer id, inside groups too.
void flip_ids(corvanthel_doc::LayerList& layers);

// Brings the preview up to date for open document `index` and gives it; none when no preview
// applies. Cheap when nothing changed.
AdjustPreview* update(const DialogContext& c, std::size_t index);
// The GPU proxy at display scale `scale`, when one applies.
[[nodiscard]] std::optional<GpuProxyView> gpu_proxy(const DialogContext& c, std::size_t index,
                                                    float scale);
// The part of the region the canvas must still redraw for `visible` while it shows display key
// `key` of document `doc_id`; recorded as drawn.
[[nodiscard]] std::optional<Rect> uncovered(const DialogContext& c, std::uint64_t doc_id,
                                            std::uint64_t key, const Rect& visible);

// The live canvas preview of the open adjustment dialog; none before one first previews and after
// its document closed: the module's row of the interface's rows.
[[nodiscard]] std::optional<AdjustPreview>& record(AppInterface& ui);
[[nodiscard]] const std::optional<AdjustPreview>& record(const AppInterface& ui);
// Drops the preview once its document is closed, and gives the key of its GPU proxy's texture
// while it shows parameters, which the GPU canvas keeps.
[[nodiscard]] std::optional<std::uint64_t> retained_proxy(const DocumentsContext& c);

}  // namespace corvanthel_ui::adjust_preview
