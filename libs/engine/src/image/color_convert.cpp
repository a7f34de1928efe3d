// Profile resolution, the embedded-profile cache and the conversion of a whole document into
// another profile: every layer surface tile by tile through one transform, and every stored
// colour through the transform's exact pipeline.
#include "image/color_convert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "file/file_cmds.hpp"

#include "core/memory_budget.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "image/image_cmds.hpp"

namespace corvanthel_engine::color_cmds {

// Modes without a gray, CMYK or Lab space of their own come out as RGB, Indexed and Multichannel
// among them. document_profile compares this result with an embedded profile's space, and
// working_profile picks its default from it, so changing a case here changes which embedded
// profiles are accepted.
corvanthel_cms::profile::ColorSpace space_of(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return corvanthel_cms::profile::ColorSpace::Gray{};
    case ColorMode::Cmyk: return corvanthel_cms::profile::ColorSpace::Cmyk{};
    case ColorMode::Lab: return corvanthel_cms::profile::ColorSpace::Lab{};
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return corvanthel_cms::profile::ColorSpace::Rgb{};
}

namespace {

namespace cms = corvanthel_cms;
namespace builtin = corvanthel_cms::builtin;
using cms::profile::Profile;
using cms::transform::Transform;
using corvanthel_color::Color;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_raster::Surface;
using corvanthel_raster::Tile;
using CS = cms::profile::ColorSpace;
namespace fx = corvanthel_doc::effects;

// The built-in ids in the order of `builtin::Builtin`, as the unknown-profile message lists them.
constexpr std::array<std::string_view, builtin::kBuiltinCount> kBuiltinIds = {
    "srgb",    "display-p3",     "clay-rgb-compat", "prophoto-compat", "linear-srgb",
    "rec2020", "gray-gamma-2.2", "sgray",           "lab-d50",         "coated-cmyk"};

// Profile files larger than this are refused unread: no ICC profile comes near it.
constexpr std::uintmax_t kMaxProfileFile = std::uintmax_t{512} << 20;

// A built-in profile as a shared value. Built-ins live until the process ends and never change,
// so the pointer owns nothing.
ProfilePtr builtin_ptr(builtin::Builtin b) {
  // The deleter does nothing, so a built-in can travel as the same pointer type as a parsed
  // profile without the last holder trying to free it.
  return ProfilePtr(&builtin::profile(b), [](const Profile*) {});
}

// The document mode a conversion into a profile of `space` produces; none for other spaces.
std::optional<ColorMode> mode_of(const CS& space) {
  // These four modes are the only ones a conversion can end in. Gray always gives Grayscale, never
  // Bitmap or Duotone, and RGB never gives Indexed, which is why convert_document can drop the
  // colour table and the duotone settings without looking at the new mode.
  if (space.is<CS::Lab>()) return ColorMode::Lab;
  if (space.is<CS::Rgb>()) return ColorMode::Rgb;
  if (space.is<CS::Gray>()) return ColorMode::Grayscale;
  if (space.is<CS::Cmyk>()) return ColorMode::Cmyk;
  return std::nullopt;
}

// Tests the last four characters with ASCII letters lowered, so "Press.ICC" and "press.icm" both
// pass. The length check comes first because the substr offset would wrap round for a shorter
// name.
bool ends_with_icc(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".icc" || tail == ".icm";
}

// Closes a descriptor when it goes out of scope.

Result<ProfilePtr> read_profile_file(std::string_view name) {
  const std::string path(name);
  // The limit of 512 << 20 is 536,870,912 bytes. The result is not cached: each lookup by path
  // reads and parses the file again, so an edited file takes effect on the next call.
  auto bytes = file_cmds::read_regular_file(
      path, kMaxProfileFile, "the file is larger than an ICC profile can be (512 MiB)");
  if (!bytes)
    return std::unexpected(
        EngineError::failed(fmt::format("cannot read profile `{}`: {}", name, bytes.error())));
  auto parsed = Profile::parse(*bytes);
  if (!parsed) return std::unexpected(cms_err(parsed.error()));
  return std::make_shared<const Profile>(std::move(*parsed));
}

// ---- the embedded-profile cache ----

struct CacheEntry {
  // Weak, so the cache never prolongs the life of a document's embedded bytes; once the last owner
  // drops them, the entry counts as expired.
  std::weak_ptr<const std::vector<std::uint8_t>> bytes;
  // Strong, so the parsed profile stays in memory until a later profile_from_bytes call sweeps the
  // expired entry, and longer while callers still hold it.
  ProfilePtr profile;
};

// The mutex guards `entries`. The profiles are const, so a caller may go on using one after the
// lock is released.
struct ProfileCache {
  std::mutex mutex;
  std::vector<CacheEntry> entries;
};

// A function-local static: built on first use, with the language guaranteeing a single
// initialisation when several threads arrive together.
ProfileCache& profile_cache() {
  static ProfileCache cache;
  return cache;
}

// ---- stored colours ----

// Converts `color` when it is in `from`; gives whether it changed.
bool convert_color(Color& color, ColorMode from, ColorMode to, const Transform& transform) {
  // Colours kept in another mode stay as they are, since the transform expects `from` values. The
  // result tells that a conversion took place, not that the numbers moved: a colour that maps onto
  // itself still gives true.
  if (color.mode != from) return false;
  const std::size_t nin = corvanthel_color::channels(from);
  const std::size_t nout = corvanthel_color::channels(to);
  std::array<float, 16> in{};
  std::array<float, 16> out{};
  // Only the source mode's channels are copied; the rest of the 16 inputs stay zero, so leftover
  // values in unused components never reach the pipeline.
  std::copy_n(color.c.begin(), nin, in.begin());
  transform.pipeline().eval(std::span<const float>(in.data(), in.size()), out);
  // Results are clamped to 0..1 and components past the target's channels are cleared. Going from
  // CMYK to RGB, components 0 to 2 take the output and any later ones become 0, so no old black
  // value lingers behind the new mode.
  for (std::size_t i = 0; i < color.c.size(); ++i)
    color.c[i] = i < nout ? std::clamp(out[i], 0.0f, 1.0f) : 0.0f;
  color.mode = to;
  return true;
}

// Works on any container of pairs whose second member is the colour. The `|=` does not
// short-circuit, so the stops after the first changed one are converted too.
template <class Stops>
bool convert_stops(Stops& stops, ColorMode from, ColorMode to, const Transform& t) {
  bool changed = false;
  for (auto& stop : stops) changed |= convert_color(stop.second, from, to, t);
  return changed;
}

// The colours of an effect paint: a solid colour or every gradient stop; a pattern has none.
bool paint_colors(fx::FxPaint& paint, ColorMode from, ColorMode to, const Transform& t) {
  if (auto* color = std::get_if<Color>(&paint.kind)) return convert_color(*color, from, to, t);
  if (auto* gradient = std::get_if<fx::Gradient>(&paint.kind))
    return convert_stops(gradient->stops, from, to, t);
  return false;
}

// The colours of a fill: a solid colour or every gradient stop; a pattern has none.
bool convert_fill(corvanthel_doc::Fill& fill, ColorMode from, ColorMode to, const Transform& t) {
  if (auto* solid = std::get_if<corvanthel_doc::Fill::Solid>(&fill.kind))
    return convert_color(solid->color, from, to, t);
  if (auto* gradient = std::get_if<corvanthel_doc::Fill::Gradient>(&fill.kind))
    return convert_stops(gradient->stops, from, to, t);
  return false;
}

// Visits whichever effect is held and gives whether a colour in it was converted.
// convert_layer_colors relies on that answer to decide whether the kept PSD block must go, so a
// new effect type with colours needs its own branch; otherwise it lands in the last one and
// reports no change.
bool effect_colors(fx::Effect& effect, ColorMode from, ColorMode to, const Transform& t) {
  return std::visit(
      [&](auto& e) -> bool {
        using K = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<K, fx::Effect::DropShadow> ||
                      std::is_same_v<K, fx::Effect::InnerShadow> ||
                      std::is_same_v<K, fx::Effect::ColorOverlay> ||
                      std::is_same_v<K, fx::Effect::Satin>) {
          return convert_color(e.color, from, to, t);
        } else if constexpr (std::is_same_v<K, fx::Effect::OuterGlow> ||
                             std::is_same_v<K, fx::Effect::InnerGlow> ||
                             std::is_same_v<K, fx::Effect::Stroke>) {
          return paint_colors(e.paint, from, to, t);
        } else if constexpr (std::is_same_v<K, fx::Effect::GradientOverlay>) {
          return convert_stops(e.gradient.stops, from, to, t);
        } else if constexpr (std::is_same_v<K, fx::Effect::BevelEmboss>) {
          // Both colours are converted before the results are joined. Written as a single `||`
          // expression, a converted highlight would skip the shadow and leave it in the old mode.
          const bool highlight = convert_color(e.highlight_color, from, to, t);
          const bool shadow = convert_color(e.shadow_color, from, to, t);
          return highlight || shadow;
        } else {
          return false;  // pattern overlay: no colour
        }
      },
      effect.kind);
}

}  // namespace

EngineError cms_err(const cms::CmsError& error) {
  return EngineError::failed(fmt::format("colour management: {}", cms::to_string(error)));
}

// Never gives null: when no default exists for the mode's space, sRGB stands in.
ProfilePtr working_profile(ColorMode mode) {
  const Profile* profile = builtin::default_for(space_of(mode));
  if (!profile) return builtin_ptr(builtin::Builtin::Srgb);
  return ProfilePtr(profile, [](const Profile*) {});
}

// The order matters: keywords first, then built-in ids, then paths. A file called "srgb" in the
// current directory is therefore reachable only as "./srgb", where the slash makes it a path. For
// "working", an explicit `mode` wins over the document's mode, and with neither the answer is the
// RGB working space.
Result<ProfilePtr> resolve_profile(std::string_view name, const Document* doc,
                                   std::optional<ColorMode> mode) {
  if (name == "working" || name == "default")
    return working_profile(mode ? *mode : doc ? doc->mode : ColorMode::Rgb);
  if (name == "workingRgb" || name == "working-rgb") return working_profile(ColorMode::Rgb);
  if (name == "workingCmyk" || name == "working-cmyk") return working_profile(ColorMode::Cmyk);
  if (name == "workingGray" || name == "working-gray") return working_profile(ColorMode::Grayscale);
  if (name == "document") {
    if (!doc) return std::unexpected(EngineError::no_document());
    return document_profile(*doc);
  }
  if (const auto b = builtin::from_id(name)) return builtin_ptr(*b);
  if (ends_with_icc(name) || name.find_first_of("/\\") != std::string_view::npos)
    return read_profile_file(name);
  return std::unexpected(EngineError::failed(
      fmt::format("unknown profile `{}` (built-ins: {}, or a path to an .icc file)", name,
                  fmt::join(kBuiltinIds, ", "))));
}

// Looks profiles up by the address of the shared buffer, not by content, so two equal copies of
// the same bytes are parsed separately. A failed parse is not remembered and is tried again on the
// next call.
corvanthel_base::Expected<ProfilePtr, cms::CmsError> profile_from_bytes(
    const corvanthel_base::SharedBytes& bytes) {
  if (!bytes) return std::unexpected(cms::CmsError::truncated());
  ProfileCache& cache = profile_cache();
  {
    const std::lock_guard lock(cache.mutex);
    // Sweeping on each lookup keeps the list bounded by the buffers still alive, apart from
    // doubles appended by threads that missed together.
    std::erase_if(cache.entries, [](const CacheEntry& e) { return e.bytes.expired(); });
    for (const CacheEntry& e : cache.entries) {
      // Locking the weak pointer keeps the buffer alive during the comparison, so a match cannot
      // come from a freed buffer whose address was reused.
      const auto held = e.bytes.lock();
      if (held && held.get() == bytes.get()) return e.profile;
    }
  }
  // Parsed outside the lock; two threads that miss together both parse and both append.
  auto parsed = Profile::parse(*bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  auto profile = std::make_shared<const Profile>(std::move(*parsed));
  const std::lock_guard lock(cache.mutex);
  cache.entries.push_back({bytes, profile});
  return profile;
}

// Falls back to the working profile both when the embedded bytes do not parse and when their space
// does not fit the mode: a Grayscale document carrying an RGB profile is read through the gray
// working space. The error is not reported, so callers can always count on a usable profile.
ProfilePtr document_profile(const Document& doc) {
  if (doc.icc_profile) {
    auto parsed = profile_from_bytes(doc.icc_profile);
    if (parsed && (*parsed)->color_space == space_of(doc.mode)) return *parsed;
  }
  return working_profile(doc.mode);
}

Surface convert_surface(const Surface& surface, ColorMode source_mode, const PixelFormat& target,
                        const Transform& transform) {
  const PixelFormat& from = surface.format();
  const std::size_t nin = corvanthel_color::channels(source_mode);
  const std::size_t nout = corvanthel_color::channels(target.mode);
  // The transform applies only when the surface really holds source-mode pixels, the channel
  // counts agree and alpha is present on both sides or neither. Anything else goes through the
  // surface's own format conversion, without the profiles.
  if (from.mode != source_mode || transform.in_channels() != nin ||
      transform.out_channels() != nout || from.alpha != target.alpha)
    return surface.convert(target);

  // The sample type stays that of the source surface; on this path `target.sample` is not used. A
  // 16-bit surface stays 16-bit.
  const PixelFormat out{target.mode, from.sample, from.alpha};
  const std::size_t ss = from.samples_per_pixel();
  const std::size_t ds = out.samples_per_pixel();

  // The default pixel on this thread, alpha carried across.
  const std::vector<float> def = surface.default_pixel();
  std::vector<float> def_out(std::max(ds, nout));
  transform.convert_f32(def, ss, def_out, ds, true);
  Surface result = Surface::with_default(out, std::span<const float>(def_out.data(), ds));

  // Every distinct tile once (a tile may stand at several places), all in one parallel batch.
  std::map<const Tile*, std::shared_ptr<Tile>> converted;
  std::vector<cms::transform::ByteJob> jobs;
  const std::size_t out_size =
      ds * corvanthel_color::bytes(from.sample) * corvanthel_raster::kTilePixels;
  for (const auto& [coord, tile] : surface.tiles()) {
    // The entry is made before its tile exists, so a second coordinate with the same tile finds it
    // and queues no second job.
    auto [it, fresh] = converted.try_emplace(tile.get());
    if (!fresh) continue;
    // The map owns each output tile while the jobs hold bare spans into it, so `converted` must
    // outlive the batch below.
    it->second = std::make_shared<Tile>(out_size);
    const auto& src = tile->data;
    jobs.emplace_back(std::span<const std::uint8_t>(src.data(), src.size()),
                      std::span<std::uint8_t>(it->second->data.data(), it->second->data.size()));
  }
  cms::transform::SampleKind kind = cms::transform::SampleKind::U8;
  if (from.sample == SampleType::U16) kind = cms::transform::SampleKind::U16;
  if (from.sample == SampleType::F32) kind = cms::transform::SampleKind::F32;
  if (!jobs.empty()) transform.convert_bytes_many(kind, std::move(jobs), ss, ds, true);
  // Sharing survives the conversion: a source tile standing at three coordinates becomes one new
  // tile set at the same three.
  for (const auto& [coord, tile] : surface.tiles())
    result.set_tile(coord, converted.at(tile.get()));
  return result;
}

// Converts effects, then the layer's own content, going down through groups, and gives whether
// anything in the subtree was converted. Pixels are not touched here; convert_surface handles
// those.
bool convert_layer_colors(Layer& layer, ColorMode source_mode, ColorMode target_mode,
                          const Transform& transform) {
  bool effects_changed = false;
  for (fx::Effect& effect : layer.effects.items)
    effects_changed |= effect_colors(effect, source_mode, target_mode, transform);
  // The kept PSD effects block no longer matches the converted settings.
  if (effects_changed) layer.effects.psd_raw = {};
  bool changed = effects_changed;
  std::visit(
      [&](auto& content) {
        using K = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<K, corvanthel_doc::LayerContent::Group>) {
          for (Layer& child : content.children.mut_all())
            changed |= convert_layer_colors(child, source_mode, target_mode, transform);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::Fill>) {
          changed |= convert_fill(content, source_mode, target_mode, transform);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::text::TextLayer>) {
          // The layer's base colour and the colour of each run are stored separately, so both need
          // converting or the text would mix modes.
          changed |= convert_color(content.color, source_mode, target_mode, transform);
          for (auto& run : content.runs)
            changed |= convert_color(run.style.color, source_mode, target_mode, transform);
        } else if constexpr (std::is_same_v<K, corvanthel_doc::vector::ShapeLayer>) {
          if (content.fill)
            changed |= convert_fill(*content.fill, source_mode, target_mode, transform);
          if (content.stroke)
            changed |= convert_fill(content.stroke->paint, source_mode, target_mode, transform);
        }
        // Raster, adjustment and smart-object layers hold no colours that follow the mode.
      },
      layer.content.kind);
  return changed;
}

// Works in two phases: the checks and the transform first, then the changes. An error return
// therefore leaves the document as it was.
Result<void> convert_document(Document& doc, const Profile& target, cms::Intent intent, bool bpc) {
  const std::optional<ColorMode> new_mode = mode_of(target.color_space);
  if (!new_mode)
    return std::unexpected(EngineError::failed(fmt::format(
        "cannot convert to a {} profile", cms::profile::to_string(target.color_space))));
  // Taken before anything is written, because it depends on `doc.mode` and `doc.icc_profile`, both
  // replaced at the end.
  const ProfilePtr source = document_profile(doc);
  // The mode of the stored samples, which convert_surface and convert_color compare against,
  // rather than the document mode itself.
  const ColorMode source_mode = corvanthel_color::pixel_mode(doc.mode);
  // The exact pipeline for float samples and stored colours: accuracy over speed.
  auto transform =
      Transform::with_options(*source, target, cms::transform::Options{intent, bpc, true});
  if (!transform) return std::unexpected(cms_err(transform.error()));

  // The converted pixels: one new tile for each distinct tile of each surface (convert_surface),
  // refused before any is made when they cannot fit in the machine's memory.
  double bytes = 0;
  image_cmds::for_each_surface(doc.layers, false, [&](Surface& surface, bool) {
    const PixelFormat format{*new_mode, surface.format().sample, surface.format().alpha};
    // Counted per surface, as convert_surface shares new tiles only within one surface. Ten
    // entries over four distinct tiles cost four tiles of pixels plus ten map entries.
    std::set<const Tile*> distinct;
    for (const auto& [coord, tile] : surface.tiles()) distinct.insert(tile.get());
    bytes += static_cast<double>(distinct.size()) *
                 static_cast<double>(corvanthel_raster::kTilePixels) *
                 static_cast<double>(format.bytes_per_pixel()) +
             static_cast<double>(surface.tiles().size()) * memory::kTileEntryBytes;
  });
  if (auto refused = memory::refuse_beyond(
          bytes, fmt::format("converting the document to {}", corvanthel_color::name(*new_mode))))
    return std::unexpected(std::move(*refused));

  // Everything that can fail has been checked: from here on the document changes.
  image_cmds::for_each_surface(doc.layers, false, [&](Surface& surface, bool) {
    const PixelFormat format{*new_mode, doc.depth, surface.format().alpha};
    surface = convert_surface(surface, source_mode, format, *transform);
  });
  for (Layer& layer : doc.layers.mut_all())
    (void)convert_layer_colors(layer, source_mode, *new_mode, *transform);
  // Mode and profile change together, after pixels and colours. If only one were updated,
  // document_profile could see a space that does not fit the mode and fall back to the working
  // profile.
  doc.mode = *new_mode;
  doc.icc_profile = target.to_bytes();
  // The new mode is Lab, RGB, Grayscale or CMYK, so neither a palette nor duotone settings
  // describe the document any longer.
  doc.color_table.reset();
  doc.duotone.reset();
  return {};
}

}  // namespace corvanthel_engine::color_cmds
