// The process-wide text engine: one layouter and one font database behind one lock. Callers lock
// `corvanthel_text::shared()` around a whole operation; the lock is not re-entrant and no engine
// operation takes it itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/layout.hpp"

namespace corvanthel_text {

struct TextEngine {
  layout::Layouter layouter;
  fonts::FontDb fonts;

  // The built-in fonts and the system fonts.
  [[nodiscard]] static TextEngine with_system_fonts();

  // The layer's PSD type-tool data (the block's bytes); runs without a PostScript name get the one their family,
  // weight and slant select ("Inter" for an empty family). The layer is not changed.
  [[nodiscard]] std::vector<std::uint8_t> tysh(const corvanthel_doc::text::TextLayer& layer,
                                           const std::optional<std::array<float, 4>>& bounds,
                                           double resolution);
  // The kerning between the character at byte offset `pos` and the next one, in thousandths of
  // an em: the layout with the pair's kerning against the layout without it. Nothing at line
  // breaks, at the end, across wrapped lines and in right-to-left text.
  [[nodiscard]] std::optional<float> pair_kerning(const corvanthel_doc::text::TextLayer& layer,
                                                  std::size_t pos, float resolution);
};

// The process-wide engine's lock, created on first use: without system fonts when
// CORVANTHEL_NO_SYSTEM_FONTS is set (to anything), else with them.
[[nodiscard]] std::mutex& shared_lock();
// The engine behind `shared_lock`; use it only while holding the lock.
[[nodiscard]] TextEngine& shared_engine();

// The lock and engine together: `auto [lock, engine] = corvanthel_text::shared();`.
struct SharedGuard {
  std::unique_lock<std::mutex> lock;
  TextEngine& engine;
};
[[nodiscard]] SharedGuard shared();

}  // namespace corvanthel_text
