// The parameters of the colour-mode changes (Image > Mode > RGB, Grayscale, CMYK, Lab), declared
// once: the command table writes their grammar text from this list and the conversion reads its
// keys through it.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::color_cmds::decls {

inline constexpr std::string_view kIntents[] = {"perceptual", "relative", "saturation", "absolute"};
// The profile to convert to; absent: the working profile of the target mode.
inline constexpr params::Decl kProfile =
    params::typed("profile", R"("<builtin id>|working|/path/to/profile.icc")").otherwise("working");
// The rendering intent and black point compensation; absent: the colour settings'.
inline constexpr params::Decl kIntent = params::choice("intent", kIntents, "relative");
inline constexpr params::Decl kBpc = params::flag("bpc", true);
inline constexpr params::Decl kModeChange[] = {kProfile, kIntent, kBpc};

}  // namespace corvanthel_engine::color_cmds::decls
