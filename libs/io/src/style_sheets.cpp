/*
 * Forwards each call unchanged to the corvanthel_doc function of the same name, so the style-sheet
 * import shares one definition of the member formats and of the difference test, and keeps no
 * state here.
 */
#include "style_sheets.hpp"

#include "corvanthel_doc/text_styles.hpp"

namespace corvanthel_io::style_sheets {

// The text:: qualifier on these calls is needed, since an unqualified name would also find the
// wrapper itself.
void write_features(json::Object& object, const std::vector<text::FontFeature>& features) {
  text::write_features(object, features);
}
void write_variations(json::Object& object, const std::vector<text::FontVariation>& variations) {
  text::write_variations(object, variations);
}
void write_direction(json::Object& object, text::TextDirection direction) { text::write_direction(object, direction); }
void write_position(json::Object& object, text::BaselinePosition position) { text::write_position(object, position); }
void write_caps(json::Object& object, text::Caps caps) { text::write_caps(object, caps); }
void write_kerning(json::Object& object, text::Kerning kerning) { text::write_kerning(object, kerning); }

bool keep_differing(std::string_view key, const json::Value& value, const json::Object& base) {
  return corvanthel_doc::text_styles::keep_differing(key, value, base);
}

}  // namespace corvanthel_io::style_sheets
