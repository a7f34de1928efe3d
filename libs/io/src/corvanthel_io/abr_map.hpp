// ABR brush libraries: the brushes of every format version mapped onto brush presets, with
// notices for what was approximated or left out. The mapping keeps no state between calls; the
// import reports progress and stops when asked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include "corvanthel_base/expected.hpp"
#include "corvanthel_io/abr_import.hpp"
#include "corvanthel_io/map_error.hpp"

#include "corvanthel_io/blocks.hpp"
#include "corvanthel_paint/brush.hpp"
#include "corvanthel_psd/abr.hpp"

namespace corvanthel_io::abr_map {

using corvanthel_paint::brush::BrushPreset;
using corvanthel_paint::brush::BrushSettings;
using corvanthel_paint::brush::Dynamic;
using corvanthel_paint::brush::MaskMode;
using corvanthel_paint::brush::TipShape;
using corvanthel_psd::AbrFile;
using corvanthel_psd::AbrSample;
using corvanthel_psd::Descriptor;

// The largest side of a stored tip and of a texture tile.
inline constexpr std::uint32_t kTipLimit = 2500;
inline constexpr std::uint32_t kTextureLimit = 1024;

// A sampled tip and the larger side of its sample before any reduction.
struct SampledTip {
  TipShape tip;
  std::uint32_t natural = 0;
};
struct NotSampled {};
struct MissingSample {};
using TipRead = std::variant<SampledTip, NotSampled, MissingSample>;

class Mapper {
 public:
  explicit Mapper(const AbrFile& file) : file_(file) {}

  // The brush of a preset descriptor; nothing when its sampled tip is missing from the file.
  [[nodiscard]] std::optional<BrushSettings> preset(blocks::Items items);
  // The dynamics descriptor as a dynamic; the neutral one without a descriptor.
  [[nodiscard]] Dynamic dynamic(const Descriptor* desc);
  [[nodiscard]] TipRead tip_shape(const Descriptor& tip);
  [[nodiscard]] SampledTip tip(const AbrSample& sample);

  // What was approximated or lost, and the top-level keys without an equivalent; sorted, each
  // once.
  std::set<std::string> notices;
  std::set<std::string> ignored;

 private:
  // The sections of `preset` that read embedded patterns or record notices.
  void texture(blocks::Items items, BrushSettings& b);
  void dual_brush(blocks::Items items, BrushSettings& b);
  void tool_options(blocks::Items items, BrushSettings& b);

  const AbrFile& file_;
};

// The starting brush of every mapped preset.
[[nodiscard]] BrushSettings starting_brush();

struct Fitted {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> values;
};
// The values reduced by box means so that no side exceeds `limit`; unchanged when none does.
[[nodiscard]] Fitted fit(std::uint32_t width, std::uint32_t height, std::vector<float> values,
                         std::uint32_t limit);
// The value id of the first item `key` when that item is an enumeration.
[[nodiscard]] std::optional<std::string> enum_value(blocks::Items items, std::string_view key);
[[nodiscard]] std::optional<MaskMode> mask_mode(const std::optional<std::string>& id);
// One channel of an embedded pattern as values 0..1; nothing when it holds fewer than `samples`.
[[nodiscard]] std::optional<std::vector<float>> pattern_tile(
    const corvanthel_psd::PsdPattern& pattern, std::size_t samples, std::size_t channel);

// The presets of a parsed library filed under `group`; nothing when cancelled.
[[nodiscard]] std::optional<AbrImport> map_file_with(const AbrFile& file, std::string_view group,
                                                     const CancelQuery& cancel,
                                                     const Progress& progress);

}  // namespace corvanthel_io::abr_map
