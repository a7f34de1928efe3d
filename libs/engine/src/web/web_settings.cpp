// The settings of one web image: read from command parameters, written back as JSON and filled
// from the named presets.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/web_cmds.hpp"
#include "web/web_params.hpp"

namespace corvanthel_engine::web_cmds {

namespace {

// What the settings reader takes: every key as it stands, since a value of the wrong type
// leaves the setting as it was rather than falling back to a default.
struct SettingsArgs {
  const json::Value* preset = nullptr;
  const json::Value* format = nullptr;
  const json::Value* palette = nullptr;
  const json::Value* colors = nullptr;
  const json::Value* dither = nullptr;
  const json::Value* dither_amount = nullptr;
  const json::Value* transparency = nullptr;
  const json::Value* matte = nullptr;
  const json::Value* interlaced = nullptr;
  const json::Value* progressive = nullptr;
  const json::Value* optimized = nullptr;
  const json::Value* embed_icc = nullptr;
  const json::Value* convert_to_srgb = nullptr;
  const json::Value* web_snap = nullptr;
  const json::Value* quality = nullptr;
  const json::Value* metadata = nullptr;
};
const params::Field<SettingsArgs> kSettingsFields[] = {
    params::field<&SettingsArgs::preset>(decls::kPreset),
    params::field<&SettingsArgs::format>(decls::kFormat),
    params::field<&SettingsArgs::palette>(decls::kPalette),
    params::field<&SettingsArgs::colors>(decls::kColors),
    params::field<&SettingsArgs::dither>(decls::kDither),
    params::field<&SettingsArgs::dither_amount>(decls::kDitherAmount),
    params::field<&SettingsArgs::transparency>(decls::kTransparency),
    params::field<&SettingsArgs::matte>(decls::kMatte),
    params::field<&SettingsArgs::interlaced>(decls::kInterlaced),
    params::field<&SettingsArgs::progressive>(decls::kProgressive),
    params::field<&SettingsArgs::optimized>(decls::kOptimized),
    params::field<&SettingsArgs::embed_icc>(decls::kEmbedIcc),
    params::field<&SettingsArgs::convert_to_srgb>(decls::kConvertToSrgb),
    params::field<&SettingsArgs::web_snap>(decls::kWebSnap),
    params::field<&SettingsArgs::quality>(decls::kQuality),
    params::field<&SettingsArgs::metadata>(decls::kMetadata),
};

const json::Value* text_of(const json::Value* v) {
  return v != nullptr && v->is_string() ? v : nullptr;
}
std::optional<double> number_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return params::number_value(*v);
}
void take_flag(const json::Value* v, bool& out) {
  if (v != nullptr && v->is_bool()) out = v->as_bool();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percentage as `to_params` writes it: whole, as a floating-point number; null when not finite.
json::Value percent_json(float v) {
  const double p = std::round(double(v) * 100.0);
  return std::isfinite(p) ? json::Value(p) : json::Value();
}

std::uint8_t channel_byte(float c) {
  const double v = std::round(double(std::clamp(c, 0.0f, 1.0f)) * 255.0);
  return static_cast<std::uint8_t>(std::min(255.0, v));
}

struct Preset {
  std::string_view name;
  WebFormat format;
  std::size_t colors;
  WebDither dither;
  PaletteKind palette;
  std::uint8_t quality;
};
constexpr Preset kPresets[] = {
    {"PNG-24", WebFormat::Png24, 256, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"PNG-8 128 Dithered", WebFormat::Png8, 128, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"JPEG Low", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 10},
    {"JPEG Medium", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 30},
    {"JPEG High", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"JPEG Very High", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 80},
    {"JPEG Maximum", WebFormat::Jpeg, 256, WebDither::Diffusion, PaletteKind::Selective, 100},
    {"GIF 32 Dithered", WebFormat::Gif, 32, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"GIF 64 Dithered", WebFormat::Gif, 64, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"GIF 128 Dithered", WebFormat::Gif, 128, WebDither::Diffusion, PaletteKind::Selective, 60},
    {"GIF 32 No Dither", WebFormat::Gif, 32, WebDither::None, PaletteKind::Selective, 60},
    {"GIF 64 No Dither", WebFormat::Gif, 64, WebDither::None, PaletteKind::Selective, 60},
    {"GIF 128 No Dither", WebFormat::Gif, 128, WebDither::None, PaletteKind::Selective, 60},
    {"GIF Restrictive", WebFormat::Gif, 256, WebDither::Diffusion, PaletteKind::Web, 60},
};
constexpr auto kPresetNames = [] {
  std::array<std::string_view, std::size(kPresets)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kPresets[i].name;
  return out;
}();

}  // namespace

std::string_view web_format_id(WebFormat format) { return kWebFormatIds.name(format); }
std::string_view web_format_extension(WebFormat format) {
  return kWebFormatExtensions.name(format);
}

std::optional<WebFormat> web_format_from_id(std::string_view id) {
  std::string lower(id);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Spelling {
    std::string_view text;
    WebFormat format;
  };
  static constexpr Spelling kSpellings[] = {{"gif", WebFormat::Gif},
                                            {"png8", WebFormat::Png8},
                                            {"png-8", WebFormat::Png8},
                                            {"png", WebFormat::Png24},
                                            {"png24", WebFormat::Png24},
                                            {"png32", WebFormat::Png24},
                                            {"png-24", WebFormat::Png24},
                                            {"jpg", WebFormat::Jpeg},
                                            {"jpeg", WebFormat::Jpeg},
                                            {"wbmp", WebFormat::Wbmp},
                                            {"webp", WebFormat::Webp},
                                            {"webplossless", WebFormat::WebpLossless},
                                            {"webp-lossless", WebFormat::WebpLossless}};
  for (const Spelling& s : kSpellings)
    if (s.text == lower) return s.format;
  return std::nullopt;
}

std::optional<WebSettings> preset_settings(std::string_view name) {
  for (const Preset& p : kPresets) {
    if (p.name != name) continue;
    WebSettings s;
    s.format = p.format;
    s.colors = p.colors;
    s.dither = p.dither;
    s.palette = p.palette;
    s.quality = p.quality;
    return s;
  }
  return std::nullopt;
}

std::span<const std::string_view> preset_names() { return kPresetNames; }

Result<WebSettings> WebSettings::from_params(const json::Value& params, std::string_view command) {
  WebSettings s;
  if (!params.is_object()) return s;
  CORVANTHEL_TRY_ASSIGN(const SettingsArgs args,
                        params::read<SettingsArgs>(command, params, kSettingsFields));
  const auto bad = [command](std::string message) {
    return std::unexpected(EngineError::invalid_params(std::string(command), std::move(message)));
  };
  if (const json::Value* v = text_of(args.preset)) {
    const auto preset = preset_settings(v->as_string());
    if (!preset) return bad(fmt::format("unknown preset `{}`", v->as_string()));
    s = *preset;
  }
  if (const json::Value* v = text_of(args.format)) {
    const auto format = web_format_from_id(v->as_string());
    if (!format)
      return bad(fmt::format("unknown format `{}` (gif|png8|png24|jpeg|wbmp|webp|webpLossless)",
                             v->as_string()));
    s.format = *format;
  }
  if (const json::Value* v = text_of(args.palette)) {
    const std::string& id = v->as_string();
    const auto kind = id == "web" || id == "restrictive"
                          ? std::optional<PaletteKind>(PaletteKind::Web)
                          : corvanthel_algo::quantize::palette_kind_from_id(id);
    if (!kind)
      return bad(fmt::format(
          "unknown palette `{}` "
          "(perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform)",
          id));
    s.palette = *kind;
  }
  if (const auto n = number_of(args.colors)) {
    const double c = std::round(*n);
    if (std::isfinite(c) && c >= 1.0)
      s.colors = static_cast<std::size_t>(std::clamp(c, 2.0, 256.0));
  }
  if (const json::Value* v = text_of(args.dither)) {
    const std::string& id = v->as_string();
    if (id == "noDither") {
      s.dither = WebDither::None;
    } else if (const auto d = kWebDitherNames.parse(id)) {
      s.dither = *d;
    } else {
      return bad(fmt::format("unknown dither `{}` (none|diffusion|pattern|noise)", id));
    }
  }
  if (const auto n = number_of(args.dither_amount); n && !std::isnan(*n))
    s.dither_amount = static_cast<float>(std::clamp(*n / 100.0, 0.0, 1.0));
  take_flag(args.transparency, s.transparency);
  if (const json::Value* v = text_of(args.matte)) {
    std::string_view text = v->as_string();
    if (text == "none") {
      s.matte.reset();
    } else {
      while (!text.empty() && text.front() == '#') text.remove_prefix(1);
      Rgb rgb{};
      bool ok = text.size() == 6;
      for (std::size_t i = 0; ok && i < 3; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        if (ok) rgb[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      if (!ok) return bad("matte is \"none\" or \"#rrggbb\"");
      s.matte = rgb;
    }
  }
  take_flag(args.interlaced, s.interlaced);
  take_flag(args.progressive, s.progressive);
  take_flag(args.optimized, s.optimized);
  take_flag(args.embed_icc, s.embed_icc);
  take_flag(args.convert_to_srgb, s.convert_to_srgb);
  if (const auto n = number_of(args.web_snap); n && !std::isnan(*n))
    s.web_snap = static_cast<float>(std::clamp(*n / 100.0, 0.0, 1.0));
  if (const auto n = number_of(args.quality); n && !std::isnan(*n))
    s.quality = static_cast<std::uint8_t>(std::round(std::clamp(*n, 0.0, 100.0)));
  if (const json::Value* v = text_of(args.metadata)) {
    const std::string& id = v->as_string();
    if (id == "contact") {
      s.metadata = WebMetadata::CopyrightAndContact;
    } else if (id == "allExceptCameraInfo") {
      s.metadata = WebMetadata::All;
    } else if (const auto m = kWebMetadataNames.parse(id)) {
      s.metadata = *m;
    } else {
      return bad(fmt::format("unknown metadata `{}` (none|copyright|copyrightAndContact|all)", id));
    }
  }
  return s;
}

json::Value WebSettings::to_params() const {
  json::Object out;
  out.insert_or_assign("format", json::Value(std::string(web_format_id(format))));
  out.insert_or_assign("palette", json::Value(std::string(kPaletteNames.name(palette))));
  out.insert_or_assign("colors", json::Value(std::uint64_t(colors)));
  out.insert_or_assign("dither", json::Value(std::string(kWebDitherNames.name(dither))));
  out.insert_or_assign("ditherAmount", percent_json(dither_amount));
  out.insert_or_assign("transparency", json::Value(transparency));
  out.insert_or_assign(
      "matte", json::Value(matte ? fmt::format("#{:02x}{:02x}{:02x}", channel_byte((*matte)[0]),
                                               channel_byte((*matte)[1]), channel_byte((*matte)[2]))
                                 : std::string("none")));
  out.insert_or_assign("interlaced", json::Value(interlaced));
  out.insert_or_assign("webSnap", percent_json(web_snap));
  out.insert_or_assign("quality", json::Value(std::uint64_t(quality)));
  out.insert_or_assign("progressive", json::Value(progressive));
  out.insert_or_assign("optimized", json::Value(optimized));
  out.insert_or_assign("embedIcc", json::Value(embed_icc));
  out.insert_or_assign("metadata", json::Value(std::string(kWebMetadataNames.name(metadata))));
  out.insert_or_assign("convertToSrgb", json::Value(convert_to_srgb));
  return json::Value(std::move(out));
}

}  // namespace corvanthel_engine::web_cmds
