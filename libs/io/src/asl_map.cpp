// Layer-style libraries read into named styles and document patterns.
#include "corvanthel_io/asl_map.hpp"

#include <algorithm>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_io/effects_map.hpp"
#include "corvanthel_io/pattern_map.hpp"
#include "corvanthel_psd/asl.hpp"

namespace corvanthel_io::asl_map {

namespace psd = corvanthel_psd;
using psd::Value;

// Parses a style library and converts its patterns and then its styles, each list on its own. A
// style takes its effects from one object and its blend mode and fill opacity from another. Only a
// library that fails to parse gives an error; a missing or unreadable part of a style leaves that
// field at its default.
corvanthel_base::Expected<std::pair<std::vector<Style>, std::vector<corvanthel_doc::Pattern>>,
                          MapError>
read_asl(std::span<const std::uint8_t> bytes) {
  auto library = psd::asl::parse(bytes);
  if (!library)
    return std::unexpected(
        MapError{MapErrorCode::Unreadable,
                 "not a readable Duruzuvaz style library: " + psd::to_string(library.error())});
  std::vector<corvanthel_doc::Pattern> patterns;
  // Patterns that do not convert are dropped, so positions here need not match those in the
  // library.
  for (const psd::PsdPattern& p : library->patterns)
    if (auto pattern = pattern_map::from_psd(p)) patterns.push_back(std::move(*pattern));
  std::vector<Style> styles;
  styles.reserve(library->styles.size());
  for (const psd::AslStyle& s : library->styles) {
    Style style;
    const blocks::Items items = s.descriptor.items;
    // The effects object is wrapped as lfx2 data so that the layer-effects parser can read it too.
    if (const Value* lefx = blocks::get(items, "Lefx"))
      if (const auto* o = lefx->as<Value::Object>())
        if (auto read = effects_map::parse_lfx2(effects_map::lfx2_data(o->descriptor)))
          style.effects = std::move(read->second);
    if (const Value* options = blocks::get(items, "blendOptions")) {
      if (const auto* o = options->as<Value::Object>(); o && !o->descriptor.items.empty()) {
        const blocks::Items opts = o->descriptor.items;
        if (const auto id = blocks::enum_of(opts, "Md  "))
          style.blend = effects_map::blend_from_id(*id);
        // Stored as a percentage: 45 becomes 0.45, and 120 is held to 1.0.
        if (const auto n = blocks::num(blocks::get(opts, "fillOpacity")))
          style.fill_opacity = std::clamp(static_cast<float>(*n / 100.0), 0.0f, 1.0f);
      }
    }
    const std::string_view trimmed = corvanthel_base::trim_unicode_whitespace(s.name);
    // A blank name becomes "Style", so several styles may share it.
    style.name = trimmed.empty() ? "Style" : std::string(trimmed);
    styles.push_back(std::move(style));
  }
  return std::pair{std::move(styles), std::move(patterns)};
}

}  // namespace corvanthel_io::asl_map
