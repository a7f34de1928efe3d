// Image > Mode: RGB, Grayscale, CMYK and Lab. A document in any mode but Multichannel is converted
// through ICC profiles and keeps its layers; a Multichannel document is rebuilt from its ink
// channels into one layer, without profiles.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "image/color_convert.hpp"
#include "image/mode_params.hpp"

namespace corvanthel_engine::color_cmds {

namespace {

namespace cms = corvanthel_cms;
using corvanthel_color::PixelFormat;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;
using CS = cms::profile::ColorSpace;


// A mode's name in replies: the enumeration name in lower case.
std::string lower_name(ColorMode mode) {
  std::string text(corvanthel_color::name(mode));
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// Whether converting into a profile of `space` gives a document of `mode`.
bool produces(const CS& space, ColorMode mode) {
  switch (mode) {
    case ColorMode::Lab: return space.is<CS::Lab>();
    case ColorMode::Rgb: return space.is<CS::Rgb>();
    case ColorMode::Grayscale: return space.is<CS::Gray>();
    case ColorMode::Cmyk: return space.is<CS::Cmyk>();
    default: return false;
  }
}

// Multichannel to `target`: the ink channels become the target's channels (inverted except for
// CMYK) when their count matches, else their rendered appearance is converted; one "Background"
// layer replaces the layer tree and the ink channels are consumed.
Result<json::Value> from_multichannel(Session& session, const RunCtx& run, ColorMode target) {
  if (target != ColorMode::Grayscale && target != ColorMode::Rgb && target != ColorMode::Cmyk &&
      target != ColorMode::Lab)
    return std::unexpected(EngineError::failed(
        fmt::format("a Multichannel document can't be converted to {}", lower_name(target))));
  const Document& doc = *session.active_doc()->doc;
  std::vector<AlphaChannel> spots;
  std::vector<AlphaChannel> plain;
  for (const AlphaChannel& channel : doc.channels)
    (channel.spot ? spots : plain).push_back(channel);

  const std::size_t n = corvanthel_color::channels(target);
  const std::size_t stride = n + 1;
  const Rect rect = Rect::from_size(0, 0, doc.size.width, doc.size.height);
  const std::size_t pixels =
      static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height());
  const PixelFormat format{target, doc.depth, true};
  // The canvas is converted at once: the working values, one ink or the rendered appearance
  // beside them, and the new layer's pixels. Refused before anything is allocated when that is
  // more than the machine has.
  const double per_pixel =
      static_cast<double>(stride * sizeof(float)) + 16.0 + format.bytes_per_pixel();
  if (auto refused = memory::refuse_beyond(
          static_cast<double>(rect.width()) * static_cast<double>(rect.height()) * per_pixel,
          fmt::format("converting the document to {}", lower_name(target))))
    return std::unexpected(std::move(*refused));
  std::vector<float> values(pixels * stride);
  const bool direct = spots.size() == n;
  if (direct) {
    // Ink amounts are the CMYK values themselves; for the other modes no ink is full light.
    for (std::size_t k = 0; k < n; ++k) {
      const Surface& ink = spots[k].surface;
      const std::size_t ink_stride = ink.format().samples_per_pixel();
      const std::vector<float> v = ink.read_region(rect);
      for (std::size_t p = 0; p < pixels; ++p) {
        const float amount = v[p * ink_stride];
        values[p * stride + k] = target == ColorMode::Cmyk ? amount : 1.0f - amount;
      }
    }
    for (std::size_t p = 0; p < pixels; ++p) values[p * stride + n] = 1.0f;
  } else {
    Document inks = doc;
    inks.channels = spots;
    const corvanthel_compose::Buffer rendered = corvanthel_compose::render_tiled(inks, rect, 256);
    for (std::size_t p = 0; p < pixels; ++p) {
      corvanthel_raster::Rgba rgba = rendered.pixels[p];
      rgba[3] = 1.0f;
      (void)corvanthel_raster::from_rgba_into(format, rgba,
                                              std::span<float>(values.data() + p * stride, stride));
    }
  }
  Surface surface(format);
  surface.write_region(rect, values);
  surface.prune();
  values = {};

  Layer background("Background", LayerContent::raster(std::move(surface)));
  const LayerId id = background.id;
  auto done = session.edit(run, "Mode Change", [&](Document& clone, std::optional<LayerId>& active) -> Result<json::Value> {
        clone.layers.clear();
        clone.layers.push_back(std::move(background));
        clone.channels = std::move(plain);
        clone.mode = target;
        active = id;
        return json::Value{};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"converted", json::Value(direct ? "channels" : "appearance")},
                                  {"from", json::Value("multichannel")},
                                  {"mode", json::Value(lower_name(target))}});
}

// The mode change on its read parameters.
Result<json::Value> convert_mode_with(Session& session, const RunCtx& run, const ColorState& state,
                                      ColorMode target, const ConvertArgs& args) {
  const DocState* active = session.active_doc();
  if (!active) return std::unexpected(EngineError::no_document());
  const Document& doc = *active->doc;
  if (doc.mode == ColorMode::Multichannel) return from_multichannel(session, run, target);

  const json::Value* profile_param = args.profile;
  if (target == doc.mode && !profile_param) return json::Value{};

  ProfilePtr profile;
  if (profile_param && profile_param->is_string()) {
    auto resolved = state.resolve(profile_param->as_string(), &doc, target);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    profile = std::move(*resolved);
  } else {
    profile = state.working(target);
  }
  if (!produces(profile->color_space, target))
    return std::unexpected(EngineError::failed(fmt::format(
        "profile `{}` is {}, not {}", profile->description,
        cms::profile::to_string(profile->color_space), corvanthel_color::name(target))));

  cms::Intent intent =
      cms::parse_intent(state.settings.intent).value_or(cms::Intent::RelativeColorimetric);
  if (const auto given = args.intent) {
    const auto parsed = cms::parse_intent(*given);
    if (!parsed)
      return std::unexpected(EngineError::failed(
          fmt::format("unknown intent `{}` (perceptual|relative|saturation|absolute)", *given)));
    intent = *parsed;
  }
  const bool bpc = args.bpc.value_or(state.settings.bpc);

  auto done = session.edit(run, "Mode Change",
                           [&](Document& clone, std::optional<LayerId>&) -> Result<json::Value> {
                             auto converted = convert_document(clone, *profile, intent, bpc);
                             if (!converted) return std::unexpected(std::move(converted.error()));
                             return json::Value{};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"bpc", json::Value(bpc)},
                                  {"intent", json::Value(intent_word(intent))},
                                  {"profile", json::Value(profile->description)}});
}

}  // namespace

std::string_view intent_word(cms::Intent intent) {
  return decls::kIntents[static_cast<std::size_t>(intent) & 3];
}

const params::Field<ConvertArgs> kConvertFields[3] = {
    params::field<&ConvertArgs::profile>(decls::kProfile),
    params::field<&ConvertArgs::intent>(decls::kIntent),
    params::field<&ConvertArgs::bpc>(decls::kBpc),
};

Result<json::Value> convert_mode(Session& session, const RunCtx& run, const ColorState& state,
                                 ColorMode target, const json::Value& params) {
  CORVANTHEL_TRY_ASSIGN(const auto args,
                        params::read<ConvertArgs>(run.id, params, std::span(kConvertFields)));
  return convert_mode_with(session, run, state, target, args);
}

Result<json::Value> convert_mode(Session& session, const RunCtx& run, ColorMode target,
                                 const ConvertArgs& args) {
  return convert_mode_with(session, run, session.color, target, args);
}

}  // namespace corvanthel_engine::color_cmds
