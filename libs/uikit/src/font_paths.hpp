// Where Debian installs the fonts the toolkit uses by default (packages fonts-inter,
// fonts-jetbrains-mono, fonts-noto-cjk, fonts-dejavu-core). These stand in for the interface
// fonts the program would otherwise carry and for the operating system's CJK fonts.
#pragma once

#include <array>
#include <string_view>

namespace corvanthel_uikit::font_paths {

inline constexpr std::array<std::string_view, 2> kInterRegular = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/truetype/inter/Inter-Regular.ttf"};
inline constexpr std::array<std::string_view, 2> kJetBrainsMono = {
    "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
    "/usr/share/fonts/opentype/jetbrains-mono/JetBrainsMono-Regular.otf"};
inline constexpr std::string_view kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr std::string_view kDejaVuSansMono =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

}  // namespace corvanthel_uikit::font_paths
