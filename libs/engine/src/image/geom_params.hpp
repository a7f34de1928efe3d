// The parameters of Image Size, Canvas Size, Crop, Trim and Duplicate, declared once: the command
// table writes their grammar texts from these lists and the run functions read their keys
// through them. With the words of the resampling methods and their refusal, which Fit Image and
// Save for Web share.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvanthel_algo/resample.hpp"
#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::image_cmds::decls {

using corvanthel_algo::resample::ResizeFilter;

// The resampling words in the order the grammars list them, with the method each names; "none"
// (last) keeps the pixels and changes only the resolution.
inline constexpr std::string_view kResampleWords[] = {"bicubic", "bilinear",        "nearest",
                                                      "lanczos", "preserveDetails", "none"};
inline constexpr std::array<std::optional<ResizeFilter>, 6> kResampleMethods = {
    ResizeFilter::Bicubic, ResizeFilter::Bilinear,        ResizeFilter::Nearest,
    ResizeFilter::Lanczos, ResizeFilter::PreserveDetails, std::nullopt};
// The words of the commands that always resample.
inline constexpr std::span<const std::string_view> kResamplings =
    std::span(kResampleWords).first(5);

// The method a resampling word names, as its index among `kResampleWords`: the words compared
// exactly (letter case counts), "nearestNeighbor" another name of "nearest" and the bicubic
// variants "bicubicSmoother" and "bicubicSharper" of "bicubic"; none for any other word.
inline std::optional<std::size_t> resample_index(std::string_view word) {
  if (word == "nearestNeighbor") return 2;
  if (word == "bicubicSmoother" || word == "bicubicSharper") return 0;
  for (std::size_t i = 0; i < std::size(kResampleWords); ++i)
    if (word == kResampleWords[i]) return i;
  return std::nullopt;
}

// The refusal of a word that names no method: "unknown resample `word`" with the words of the
// grammar.
inline std::string unknown_resample(std::string_view word) {
  std::string words;
  for (const std::string_view w : kResampleWords) {
    if (!words.empty()) words += '|';
    words += w;
  }
  return "unknown resample `" + std::string(word) + "` (" + words + ")";
}

inline constexpr params::Decl kWidth = params::typed("width", "px");
inline constexpr params::Decl kHeight = params::typed("height", "px");

inline constexpr params::Decl kResolution = params::typed("resolution", "ppi");
inline constexpr params::Decl kResample = params::choice("resample", kResampleWords, "bicubic");
inline constexpr params::Decl kImageSize[] = {kWidth, kHeight, kResolution, kResample};

inline constexpr std::string_view kAnchors[] = {
    "topLeft", "top", "topRight", "left", "center", "right", "bottomLeft", "bottom", "bottomRight"};
inline constexpr std::string_view kExtensionColors[] = {"background", "foreground",  "white",
                                                        "black",      "transparent", "#rrggbb"};
inline constexpr params::Decl kRelative = params::flag("relative", false);
inline constexpr params::Decl kAnchor = params::choice("anchor", kAnchors, "center");
inline constexpr params::Decl kExtensionColor =
    params::choice("extensionColor", kExtensionColors, "background");
inline constexpr params::Decl kCanvasSize[] = {kWidth, kHeight, kRelative, kAnchor,
                                               kExtensionColor};

inline constexpr params::Decl kCropX = params::typed("x", "px");
inline constexpr params::Decl kCropY = params::typed("y", "px");
inline constexpr params::Decl kDeleteCropped = params::flag("deleteCroppedPixels", true);
inline constexpr params::Decl kCrop[] = {kCropX, kCropY, kWidth, kHeight, kDeleteCropped};

inline constexpr std::string_view kTrimBases[] = {"transparent", "topLeft", "bottomRight"};
inline constexpr params::Decl kTrimBasedOn = params::choice("basedOn", kTrimBases, "transparent");
inline constexpr params::Decl kTrimTop = params::flag("top", true);
inline constexpr params::Decl kTrimBottom = params::flag("bottom", true);
inline constexpr params::Decl kTrimLeft = params::flag("left", true);
inline constexpr params::Decl kTrimRight = params::flag("right", true);
inline constexpr params::Decl kTrim[] = {kTrimBasedOn, kTrimTop, kTrimBottom, kTrimLeft,
                                         kTrimRight};

inline constexpr params::Decl kDuplicateName = params::typed("name", "str");
inline constexpr params::Decl kMergedOnly = params::flag("mergedOnly", false);
inline constexpr params::Decl kDuplicate[] = {kDuplicateName, kMergedOnly};

}  // namespace corvanthel_engine::image_cmds::decls
