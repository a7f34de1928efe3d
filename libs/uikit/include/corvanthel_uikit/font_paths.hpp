// Where Debian installs the interface fonts (packages fonts-inter, fonts-jetbrains-mono,
// fonts-noto-cjk, fonts-dejavu-core). On Linux these paths replace the macOS system font paths
// (the system interface font, the CJK system fonts and the last-resort Unicode font) and stand in
// for font files the program would otherwise carry.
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
inline constexpr std::string_view kInterMedium = "/usr/share/fonts/opentype/inter/Inter-Medium.otf";
inline constexpr std::string_view kInterSemiBold =
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
// One collection for all four CJK scripts; its faces are the families "Noto Sans CJK JP",
// "Noto Sans CJK KR", "Noto Sans CJK SC", "Noto Sans CJK TC" and "Noto Sans CJK HK", in that order.
inline constexpr std::string_view kNotoSansCjk =
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr std::string_view kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr std::string_view kDejaVuSansMono =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

}  // namespace corvanthel_uikit::font_paths
