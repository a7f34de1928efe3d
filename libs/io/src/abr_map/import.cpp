// ABR brush libraries imported as brush presets, with progress and cancel.
#include <algorithm>
#include <cmath>
#include <new>

#include <fmt/format.h>

#include "corvanthel_base/interrupt.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/abr_map.hpp"

namespace corvanthel_io::abr_map {
namespace {

namespace psd = corvanthel_psd;
namespace brush = corvanthel_paint::brush;

// Returns an owned copy rather than a view, because the descriptor branch of `map_file_with`
// passes a temporary string that a view would outlive.
std::string trimmed(std::string_view text) {
  return std::string(corvanthel_base::trim_unicode_whitespace(text));
}

// Settings the legacy record does not carry keep the values of `starting_brush`. A computed shape
// gives size, hardness, angle and roundness directly, while a sampled one goes through the shared
// mapper, so a downsampling notice ends up with the others.
BrushSettings legacy_brush(const psd::LegacyBrush& legacy, Mapper& mapper) {
  BrushSettings b = starting_brush();
  if (const auto* c = std::get_if<psd::LegacyBrush::Computed>(&legacy.shape)) {
    b.size = std::max<float>(c->diameter, 1.0f);
    b.hardness = std::min(static_cast<float>(c->hardness) / 100.0f, 1.0f);
    // The step through a signed 16-bit value keeps negative angles: a stored 65446 becomes -90.
    b.angle = static_cast<float>(static_cast<std::int16_t>(c->angle));
    b.roundness = std::clamp(static_cast<float>(c->roundness) / 100.0f, 0.01f, 1.0f);
  } else {
    SampledTip tip = mapper.tip(std::get<psd::AbrSample>(legacy.shape));
    b.tip = std::move(tip.tip);
    b.size = static_cast<float>(tip.natural);
    b.aliased = !legacy.antialias;
  }
  // A stored 0 is read as unset and gives 25 percent spacing; otherwise 150 becomes 1.5.
  b.spacing = legacy.spacing == 0 ? 0.25f : static_cast<float>(legacy.spacing) / 100.0f;
  return b;
}

BrushPreset make(std::string name, std::string_view group, BrushSettings brush) {
  BrushPreset p;
  p.name = std::move(name);
  p.group = std::string(group);
  p.brush = std::move(brush);
  p.builtin = false;
  return p;
}

}  // namespace

// One list is imported, the first that is not empty: legacy brushes, then brush settings, then
// bare samples. An empty optional means cancelled, and the presets built so far are dropped with
// it.
std::optional<AbrImport> map_file_with(const AbrFile& file, std::string_view group,
                                       const CancelQuery& cancel, const Progress& progress) {
  const std::size_t most =
      std::max({file.legacy_brushes.size(), file.samples.size(), file.brush_settings.size()});
  // At least 1, so a file with no brushes does not lead to a division by zero in `step`.
  const float scale = most < 2 ? 1.0f : static_cast<float>(most);
  // Polls for cancel before each brush and reports the share done before it: brush index 3 of 12
  // reports 0.25.
  const auto step = [&](std::size_t done) {
    if (cancel()) return false;
    progress(std::min(static_cast<float>(done) / scale, 1.0f));
    return true;
  };
  Mapper mapper(file);
  AbrImport out;
  out.version = file.version;
  if (!file.legacy_brushes.empty()) {
    out.presets.reserve(file.legacy_brushes.size());
    for (std::size_t k = 0; k < file.legacy_brushes.size(); ++k) {
      if (!step(k)) return std::nullopt;
      const psd::LegacyBrush& legacy = file.legacy_brushes[k];
      std::string name = trimmed(legacy.name);
      // Blank names get a generated one; the number is the position in the file counted from 1, so
      // index 2 gives "Sampled Brush 3".
      if (name.empty()) {
        const auto* c = std::get_if<psd::LegacyBrush::Computed>(&legacy.shape);
        name = c ? fmt::format("{} px Round", c->diameter) : fmt::format("Sampled Brush {}", k + 1);
      }
      out.presets.push_back(make(std::move(name), group, legacy_brush(legacy, mapper)));
    }
  } else if (!file.brush_settings.empty()) {
    for (std::size_t n = 0; n < file.brush_settings.size(); ++n) {
      if (!step(n)) return std::nullopt;
      const Descriptor& d = file.brush_settings[n];
      const psd::Value* nm = blocks::get(d.items, "Nm  ");
      const auto* text = nm ? nm->as<psd::Value::Text>() : nullptr;
      std::string name = text ? trimmed(text->text.to_string_lossy()) : std::string();
      if (name.empty()) name = fmt::format("Brush {}", n + 1);
      // An empty result means that the main tip is sampled but its sample cannot be found. The
      // brush is then left out with a notice and the import goes on, so there can be fewer presets
      // than settings.
      if (auto settings = mapper.preset(d.items))
        out.presets.push_back(make(std::move(name), group, std::move(*settings)));
      else
        mapper.notices.insert("\"" + name +
                              "\": its sampled tip is missing from the file; skipped");
    }
  } else {
    out.presets.reserve(file.samples.size());
    // Samples without any settings still become usable brushes: each keeps the starting values and
    // is sized by the longer side of its sample.
    for (std::size_t n = 0; n < file.samples.size(); ++n) {
      if (!step(n)) return std::nullopt;
      SampledTip tip = mapper.tip(file.samples[n]);
      BrushSettings b = starting_brush();
      b.tip = std::move(tip.tip);
      b.size = static_cast<float>(tip.natural);
      out.presets.push_back(make(fmt::format("Sampled Brush {}", n + 1), group, std::move(b)));
    }
  }
  // The parser's notes come first, then what the mapper gathered over the whole file, so this has
  // to follow the loops.
  out.notices = file.notes;
  out.notices.insert(out.notices.end(), mapper.notices.begin(), mapper.notices.end());
  if (!mapper.ignored.empty())
    out.notices.push_back(fmt::format("settings without a Ondrel equivalent were ignored: {}",
                                      fmt::join(mapper.ignored, ", ")));
  progress(1.0f);
  return out;
}

corvanthel_base::Expected<AbrImport, MapError> read_abr_with(std::span<const std::uint8_t> bytes,
                                                             std::string_view group,
                                                             const CancelQuery& cancel,
                                                             const Progress& progress) {
  // Only a failed allocation is turned into an error here; other exceptions pass through to the
  // caller.
  try {
    auto file = psd::abr::parse(bytes);
    if (!file)
      return std::unexpected(MapError{
          MapErrorCode::Unreadable,
          fmt::format("not a readable Duruzuvaz brush file: {}", psd::to_string(file.error()))});
    progress(0.1f);
    // Parsing counts as the first tenth, so a mapping progress of 0.5 is reported as 0.55. The
    // finite test is needed because `std::clamp` would pass a NaN on.
    const Progress scaled = [&](float f) {
      const float v = 0.1f + 0.9f * f;
      if (std::isfinite(v)) progress(std::clamp(v, 0.0f, 1.0f));
    };
    auto out = map_file_with(*file, group, cancel, scaled);
    if (!out) return std::unexpected(MapError{MapErrorCode::Cancelled, "cancelled"});
    return std::move(*out);
  } catch (const std::bad_alloc&) {
    // A library whose tips do not fit in memory fails its import; nothing else is touched.
    return std::unexpected(MapError{MapErrorCode::OutOfMemory, "not enough memory"});
  }
}

corvanthel_base::Expected<AbrImport, MapError> read_abr(std::span<const std::uint8_t> bytes,
                                                        std::string_view group) {
  return read_abr_with(bytes, group, corvanthel_base::interrupt::never,
                       corvanthel_base::interrupt::ignore);
}

}  // namespace corvanthel_io::abr_map
