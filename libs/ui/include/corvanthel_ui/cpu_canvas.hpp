// The document on the canvas without the GPU: a reduced composite in display colours held in a
// toolkit texture, re-rendered only when what is shown changed and, where the change is known,
// only over the changed rectangle. Also the displayed variant of a document and its display
// key. Called on the interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_geom/geom.hpp"
#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/texture.hpp"

namespace corvanthel_compose::proxy {
struct ProxyMemo;
}  // namespace corvanthel_compose::proxy

namespace corvanthel_doc {
struct Document;
class LayerList;
}  // namespace corvanthel_doc
namespace corvanthel_compose {
struct Buffer;
}
namespace corvanthel_engine {
struct DocState;
namespace display_color {
struct CanvasDisplay;
}
}  // namespace corvanthel_engine
namespace corvanthel_uikit {
class Context;
}
namespace corvanthel_ui::canvas {

struct LivePaint;

// A document shown in place of the stored one, with the display key that names it. A source
// whose variants of one revision differ from the stored document only in known rectangles (the
// Patch drag's previews) gives `changed`: the rectangle, effects' reach included, that the
// variant of a key changed, or none for a key it does not know.
struct ShownInstead {
  std::shared_ptr<const corvanthel_doc::Document> doc;
  std::uint64_t key = 0;
  std::function<std::optional<corvanthel_geom::Rect>(std::uint64_t)> changed;
  // A short-lived preview that the view shows at 1 / `reduce` of its size or smaller (a live
  // gradient drag zoomed out) may be drawn from a proxy shrunk by that factor instead of the
  // full-resolution composite; 1 draws it as the stored document is drawn.
  std::uint32_t reduce = 1;
};

// The document shown for an open document, with the display key that names that variant:
// `instead` when given for this document (an open transform's backdrop), else the working
// document of `live` with its token while that live stroke paints on this document's current
// revision, else the stored snapshot with key 0; a duotone document is shown through its
// on-screen copy (`mode_cmds::display_document`) with the same key.
[[nodiscard]] std::pair<std::shared_ptr<const corvanthel_doc::Document>, std::uint64_t> display_doc(
    const corvanthel_engine::DocState& state, const LivePaint* live = nullptr,
    const ShownInstead* instead = nullptr);

// The display texture's reduction: one texel per `step` × `step` document pixels, so that the
// longer side stays within 4096 texels.
struct Reduction {
  std::uint32_t step = 1, width = 1, height = 1;
  friend bool operator==(const Reduction&, const Reduction&) = default;
};
[[nodiscard]] Reduction reduction(std::uint32_t width, std::uint32_t height);

// How far the layer effects of `layers` reach beyond their pixels: the largest sum, over the
// visible layers, of the effect margins of a layer and the groups above it.
[[nodiscard]] std::int32_t effect_reach(const corvanthel_doc::LayerList& layers);

// The document rectangle that holds everything that differs between the content shown before
// (revision `prev_revision`, combined key `prev_key`) and now; none when everything is redrawn.
// `prev_key` XOR `canvas_display_key` is the display key shown before. Between two variants of
// `instead` at one revision (key 0 being the stored document), what they changed.
[[nodiscard]] std::optional<corvanthel_geom::Rect> damage_since(
    std::uint64_t prev_revision, std::uint64_t prev_key, std::uint64_t revision,
    std::uint64_t display_key, std::uint64_t canvas_display_key,
    std::optional<corvanthel_geom::Rect> engine_damage, const ShownInstead* instead = nullptr);

// 8-bit unmultiplied RGBA of the buffer through the display conversion when it converts, else
// the buffer's own encoding; as a toolkit image.
[[nodiscard]] corvanthel_uikit::ColorImage display_image(
    const corvanthel_engine::display_color::CanvasDisplay* display,
    const corvanthel_compose::Buffer& buffer);

// One display texture: the revision and combined key it shows and its scale (1 / step).
struct CanvasCache {
  corvanthel_uikit::TextureHandle texture;
  std::uint64_t revision = 0;
  std::uint64_t key = 0;
  float scale = 1.0f;
  // The live stroke the texture shows (0: none) and how many of its painted areas it has drawn.
  std::uint64_t live_token = 0;
  std::size_t live_seen = 0;
  // The display key alone of the variant shown (0: the stored document).
  std::uint64_t shown_key = 0;
};

// What the last refresh did.
struct RefreshCounters {
  std::string last_refresh;  // "full" or "rect"
  std::uint64_t last_refresh_px = 0;
  double composite_ms = 0.0, upload_ms = 0.0;
  std::uint64_t gpu_uploads = 0;
  std::uint64_t refreshes = 0;  // every refresh that rendered something
};

// The display textures of the open documents, keyed by (document id, display id).
class CpuCanvas {
 public:
  // The texture of `state`'s displayed document for the display `display_id` (0 when none is
  // given), refreshed when its revision or display changed, with its scale; none when no
  // texture could be made. `display` is the document's display conversion and
  // `canvas_display_key` its identity (0 without one).
  std::optional<std::pair<corvanthel_uikit::TextureId, float>> ensure_texture(
      corvanthel_uikit::Context& ctx, const corvanthel_engine::DocState& state,
      std::optional<std::uint32_t> display_id,
      const corvanthel_engine::display_color::CanvasDisplay* display,
      std::uint64_t canvas_display_key, const LivePaint* live = nullptr,
      const ShownInstead* instead = nullptr);
  // After the stroke that `live` showed was committed as revision `revision` of document `doc`:
  // the textures that drew all of it count as showing that revision, and those that drew part of
  // it as showing the revision before, so that only the stroke's area is drawn again.
  void shown_as_document(std::uint64_t doc, const LivePaint& live, std::uint64_t revision);
  // After an edit took document `doc` from revision `from` to `revision` and made it equal to
  // the variant shown under display key `key`: the textures that show that variant at `from`
  // count as showing the document at `revision`.
  void variant_as_document(std::uint64_t doc, std::uint64_t from, std::uint64_t key,
                           std::uint64_t revision);
  // Forgets every texture (a fall-back from the GPU empties the cache).
  void clear() {
    entries_.clear();
    proxy_memo_.reset();
  }
  // Drops the textures of every document whose id is not in `open`; with no document open,
  // the kept render storage and proxy surfaces go too.
  void retain(std::span<const std::uint64_t> open);
  [[nodiscard]] const CanvasCache* entry(std::uint64_t doc_id, std::int32_t view) const;
  // How many display textures are kept, over all documents and displays.
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] const RefreshCounters& counters() const { return counters_; }

 private:
  std::map<std::pair<std::uint64_t, std::int32_t>, CanvasCache> entries_;
  RefreshCounters counters_;
  // The last render's pixel storage, reused by the next one (kept up to 4,194,304 pixels), so a
  // region redrawn frame after frame does not fault in fresh pages each time.
  std::vector<std::array<float, 4>> storage_;
  // The surfaces the last proxy of a zoomed-out preview shrank, while previews are proxied.
  std::shared_ptr<corvanthel_compose::proxy::ProxyMemo> proxy_memo_;
};

// Keeps the GPU canvas's display lookup table of `doc` (texture key `doc_id`) on display
// `display` (0 when none) current: rebuilt only when the display signature changed. The mode:
// 0 no table, 1 table, 2 table with the gamut warning; 0 without a GPU canvas.
std::uint32_t sync_display_lut(const CanvasContext& c, const corvanthel_doc::Document& doc,
                               std::uint64_t doc_id, std::optional<std::uint32_t> display);
// Lets the GPU canvas release the textures of documents that are no longer open (each open
// document's id and its two preview keys are kept, and the texture `proxy` when given).
void retain_gpu_documents(const CanvasContext& c, std::optional<std::uint64_t> proxy);

}  // namespace corvanthel_ui::canvas
