// The parameters of the web output commands, declared once: the command table writes their
// grammar texts from these lists and the run functions read their keys through them.
#pragma once

#include <string_view>

#include "corvanthel_engine/param_read.hpp"

namespace corvanthel_engine::web_cmds::decls {

inline constexpr std::string_view kPresetWords[] = {"GIF 128 Dithered", "JPEG High", "PNG-24",
                                                    "\u2026"};
inline constexpr std::string_view kFormatWords[] = {"gif", "png8", "png24", "jpeg", "wbmp"};
inline constexpr std::string_view kPaletteWords[] = {"perceptual",    "selective", "adaptive",
                                                     "restrictive",   "exact",     "systemMac",
                                                     "systemWindows", "uniform"};
inline constexpr std::string_view kDitherWords[] = {"none", "diffusion", "pattern", "noise"};
inline constexpr std::string_view kMatteWords[] = {"#rrggbb", "none"};
inline constexpr std::string_view kMetadataWords[] = {"none", "copyright", "copyrightAndContact",
                                                      "all"};
inline constexpr std::string_view kResampleWords[] = {"bicubic", "bilinear", "nearest"};
inline constexpr std::string_view kSliceWords[] = {"all", "user"};
inline constexpr std::string_view kSizeOthers[] = {"height", "percent"};

// The web settings' keys, in the order `WebSettings::from_params` reads them.
inline constexpr params::Decl kPreset = params::choice("preset", kPresetWords).opt();
inline constexpr params::Decl kFormat = params::choice("format", kFormatWords, "png24");
inline constexpr params::Decl kPalette = params::choice("palette", kPaletteWords, "selective");
inline constexpr params::Decl kColors = params::number("colors", 2, 256, 256);
inline constexpr params::Decl kDither = params::choice("dither", kDitherWords, "diffusion");
inline constexpr params::Decl kDitherAmount = params::number("ditherAmount", 0, 100, 88);
inline constexpr params::Decl kTransparency = params::flag("transparency", true);
inline constexpr params::Decl kMatte = params::choice("matte", kMatteWords, "#ffffff");
inline constexpr params::Decl kInterlaced = params::flag("interlaced", false);
inline constexpr params::Decl kWebSnap = params::number("webSnap", 0, 100, 0);
inline constexpr params::Decl kQuality = params::number("quality", 0, 100, 60);
inline constexpr params::Decl kProgressive = params::flag("progressive", false);
inline constexpr params::Decl kOptimized = params::flag("optimized", true);
inline constexpr params::Decl kEmbedIcc = params::flag("embedIcc", false);
inline constexpr params::Decl kMetadata = params::choice("metadata", kMetadataWords, "copyright");
inline constexpr params::Decl kConvertToSrgb = params::flag("convertToSrgb", true);

// The size keys of the preparation: one grammar entry, each read on its own.
inline constexpr params::Decl kSize =
    params::named("width").also(kSizeOthers).opt().noted("(image size)");
inline constexpr params::Decl kWidth = params::named("width");
inline constexpr params::Decl kHeight = params::named("height");
inline constexpr params::Decl kPercent = params::named("percent");
inline constexpr params::Decl kResample = params::choice("resample", kResampleWords).opt();

// The output keys of Save for Web.
inline constexpr params::Decl kPath = params::typed("path", "file").opt().noted("(whole image)");
inline constexpr params::Decl kDir =
    params::typed("dir", "folder").opt().noted("(one file per slice in images/)");
inline constexpr params::Decl kHtml = params::flag("html", false);
inline constexpr params::Decl kSlices = params::choice("slices", kSliceWords, "all");
inline constexpr params::Decl kNumbers = params::typed("numbers", "[n]").opt();
// Read but not shown: the subfolder of the slice images.
inline constexpr params::Decl kImagesFolder = params::typed("imagesFolder", "str");

inline constexpr params::Decl kSaveForWeb[] = {
    kPreset,       kFormat,   kPalette,    kColors,        kDither,  kDitherAmount,
    kTransparency, kMatte,    kInterlaced, kWebSnap,       kQuality, kProgressive,
    kOptimized,    kEmbedIcc, kMetadata,   kConvertToSrgb, kSize,    kResample,
    kPath,         kDir,      kHtml,       kSlices,        kNumbers};
inline constexpr std::string_view kSaveForWebNote =
    "\u2192 no path/dir: {bytes,width,height,colors} estimate; else {files, html, bytes}";

// Export Preferences.
inline constexpr std::string_view kQuickFormatWords[] = {"png", "jpg", "gif", "webp"};
inline constexpr std::string_view kLocationWords[] = {"ask", "sameFolder"};
inline constexpr std::string_view kExportMetadataWords[] = {"none", "copyright", "all"};
inline constexpr params::Decl kExportPreferences[] = {
    params::choice("quickExportFormat", kQuickFormatWords).opt(),
    params::choice("quickExportLocation", kLocationWords).opt(),
    params::number("jpegQuality", 1, 100).opt(),
    params::choice("metadata", kExportMetadataWords).opt(), params::flag("convertToSrgb").opt()};
inline constexpr std::string_view kExportPreferencesNote = "\u2192 {values}";

// Quick Export.
inline constexpr params::Decl kQuickPath = params::typed("path", "str")
                                               .opt()
                                               .noted(
                                                   "(required unless Export Preferences \u203a "
                                                   "Location is \"sameFolder\" and the document is "
                                                   "saved)");
inline constexpr params::Decl kQuickExport[] = {kQuickPath};
inline constexpr std::string_view kQuickExportNote = "\u2192 {path, format, bytes}";

// Image Assets.
inline constexpr params::Decl kOn = params::flag("on").opt().noted("(default: toggle)");
inline constexpr params::Decl kAssetsDir =
    params::typed("dir", "folder").opt().noted("(default <document>-assets next to the file)");
inline constexpr params::Decl kImageAssets[] = {kOn, kAssetsDir};
inline constexpr std::string_view kImageAssetsNote =
    "\u2192 {enabled, files, errors}; layers named like \"foo.png\", \"200% foo@2x.png\", \"48x48 "
    "icons/a.png8\", \"photo.jpg80%\" are exported, now and after each save";

// The scanner import takes nothing.
inline constexpr std::string_view kWiaNote =
    "\u2192 {available, devices, note}: acquire from a scanner/camera (Windows only)";

}  // namespace corvanthel_engine::web_cmds::decls
