// Warped text: the preset envelope that a text layer's warp settings give over its text box.
// Plain values and pure functions, safe from several threads.
#pragma once

#include <optional>
#include <string_view>

#include "corvanthel_doc/text.hpp"
#include "corvanthel_geom/geom.hpp"
#include "corvanthel_geom/warp.hpp"

namespace corvanthel_text::warp {

// The preset named by a text warp keyword: exactly one of "warpArc" ... "warpTwist"; nothing
// for any other text ("warpNone" and the short ids such as "arc" included).
[[nodiscard]] std::optional<corvanthel_geom::warp::WarpStyle> preset_of_keyword(
    std::string_view keyword);

// The text warp keyword a style name given by a user or a script stands for: "warpNone" for
// "warpnone" or "none", else the preset whose keyword or short name ("arc", "arcLower", ...)
// equals the name with ASCII letter case ignored; nothing for "custom" and unknown names.
[[nodiscard]] std::optional<std::string_view> psd_style(std::string_view name);

class Warp {
 public:
  // The warp of `settings` over `box`: its keyword's preset with bend `value`, the two
  // distortions, and the vertical orientation exactly when `horizontal` is false. Nothing when
  // the keyword names no preset or the preset moves no point (see `StyleWarp::create`).
  [[nodiscard]] static std::optional<Warp> create(const corvanthel_doc::text::TextWarp& settings,
                                                  const corvanthel_geom::warp::Bounds& box);

  [[nodiscard]] corvanthel_geom::warp::WarpStyle style() const { return style_; }
  // The prepared preset patch.
  [[nodiscard]] const corvanthel_geom::warp::StyleWarp& prepared() const { return prepared_; }
  // The warped point.
  [[nodiscard]] corvanthel_geom::Point map(corvanthel_geom::Point p) const {
    return prepared_.apply(p);
  }

 private:
  Warp(corvanthel_geom::warp::WarpStyle style, corvanthel_geom::warp::StyleWarp prepared)
      : style_(style), prepared_(prepared) {}
  corvanthel_geom::warp::WarpStyle style_;
  corvanthel_geom::warp::StyleWarp prepared_;
};

}  // namespace corvanthel_text::warp
