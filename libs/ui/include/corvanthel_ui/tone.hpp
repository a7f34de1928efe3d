// The tonal side of the interface: 256-bin channel histograms of a reduced composite (at most 384
// pixels on the longer side), their two caches (the adjustment editors' and the Histogram
// panel's), the channel colours of curves and histograms, the drawing of one histogram and the
// Histogram panel of the dock. Interface thread only; histograms are shared read-only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvanthel_ui/fwd.hpp"
#include "corvanthel_uikit/types.hpp"

namespace corvanthel_doc {
struct Document;
class LayerList;
}  // namespace corvanthel_doc

namespace corvanthel_uikit {
class Painter;
class Ui;
}  // namespace corvanthel_uikit

namespace corvanthel_ui::tone {

using Counts = std::array<std::uint32_t, 256>;

// Channel counts in the colour space's order (RGB: composite, red, green, blue; CMYK: composite,
// cyan, magenta, yellow, black; Lab: L, a, b) and the key of the request they answer.
struct Histograms {
  std::vector<Counts> channels;
  std::uint64_t key = 0;
};
using HistogramsPtr = std::shared_ptr<const Histograms>;

// Colour space codes.
inline constexpr std::uint8_t kRgb = 0, kCmyk = 1, kLab = 2;
// The layer id that names no layer.
inline constexpr std::uint64_t kNoLayer = ~std::uint64_t(0);
// The longer side of the reduced composite.
inline constexpr std::uint32_t kHistogramSide = 384;

// The adjustment editors' cache: one entry.
struct EditorCache {
  std::uint64_t doc = 0;
  std::uint64_t layer = 0;
  std::uint64_t revision = 0;
  HistogramsPtr histograms;
};
// The Histogram panel's cache: one entry, with the time of its computation (milliseconds since
// the interface's start instant) and how many computations it has made.
struct PanelCache {
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  double time_ms = 0.0;
  HistogramsPtr histograms;
  std::uint64_t computed = 0;
};
// The two caches: the module's rows of the interface's rows.
[[nodiscard]] EditorCache& editor_cache(AppInterface& ui);
[[nodiscard]] PanelCache& panel_cache(AppInterface& ui);

// (2^61 for the selected layer alone, else 2^60) ^ (layer × the golden-ratio constant) ^ (code
// << 56).
[[nodiscard]] std::uint64_t request_key(bool selected_layer_only, std::uint64_t layer,
                                        std::uint8_t code);
// Marks the tree's visibility in place so that only the layer `id` and the groups holding it
// show; true when any layer of the list became visible.
bool isolate(corvanthel_doc::LayerList& layers, std::uint64_t id);
// Counts the pixels of the reduced composite: of the selected layer alone (with the groups that
// hold it), or of the image without the layer `layer` (all of it for an id that names none).
[[nodiscard]] Histograms compute_histograms(const corvanthel_doc::Document& document,
                                            bool selected_layer_only, std::uint64_t layer,
                                            std::uint8_t code);
// The counts of the reduced composite's 8-bit RGBA pixels (alpha 0 skipped).
[[nodiscard]] Histograms count_pixels(std::span<const std::uint8_t> rgba, std::uint8_t code);
// The editors' cached histograms of the active document; empty ones without a document.
[[nodiscard]] HistogramsPtr histograms(const CanvasContext& c, bool selected_layer_only,
                                       std::uint64_t layer, std::uint8_t code);
// The colour of a channel's curve or histogram; the primary text colour for other names.
[[nodiscard]] corvanthel_uikit::Color32 channel_color(std::string_view name, const Tokens& tokens);
// Paints the counts as a filled area scaled to the sixth-largest count.
void draw_histogram(const corvanthel_uikit::Painter& painter, corvanthel_uikit::Rect rect,
                    const Counts& counts, corvanthel_uikit::Color32 color);

// The five statistics of a channel; none when it counted no pixel.
struct Stats {
  double mean = 0.0;
  double std_dev = 0.0;
  std::uint32_t median = 0;
  std::uint64_t total = 0;
};
[[nodiscard]] std::optional<Stats> stats(const Counts& counts);
// 1 up to 384 pixels on the longer side, 2 up to 768, 3 up to 1536, …
[[nodiscard]] std::uint32_t cache_level(std::uint32_t width, std::uint32_t height);

// The Histogram panel's body.
void histogram_panel(const CanvasContext& c, corvanthel_uikit::Ui& ui);

}  // namespace corvanthel_ui::tone
