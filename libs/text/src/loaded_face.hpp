// A face opened for layout and kept by the font database: FreeType for character maps, metrics
// and tables, HarfBuzz for shaping. Private to the library.
#pragma once

#include <hb.h>

#include <array>
#include <cstdint>
#include <optional>

#include "corvanthel_text/fonts.hpp"
#include "ft.hpp"

namespace corvanthel_text::fonts {

struct LoadedFace {
  FaceSource src;
  std::optional<ft::Face> ft;  // in the database's own FreeType library
  hb_face_t* hb = nullptr;
  // The face's shaping font, reused by every layout with the size and variations of the item at
  // hand: a font made afresh would rebuild its character and advance caches for each item.
  hb_font_t* font = nullptr;
  bool varied = false;  // `font` has variations set
  float weight = 400.0f;
  bool italic = false;
  float upem = 1000.0f;
  // The vertical metrics layout scales for each item, in font units, read once `ft` is open: the
  // ascent and descent of the horizontal header (of the face when that has neither), the
  // underline's position and thickness, and the strikeout's when the face has an OS/2 table.
  struct Metrics {
    float ascent = 0.0f, descent = 0.0f;
    float underline_position = 0.0f, underline_thickness = 0.0f;
    bool strikeout = false;
    float strikeout_position = 0.0f, strikeout_size = 0.0f;
  } metrics;
  // Whether the face maps each of the first 256 characters, read from its character map once it
  // is open: layout asks for every character it places.
  std::array<std::uint64_t, 4> maps_first_256{};

  // Whether the face's character map has a glyph for `c` (FT_Get_Char_Index is not 0).
  [[nodiscard]] bool maps(char32_t c) const {
    if (c < 256) return ((maps_first_256[c >> 6] >> (c & 63)) & 1) != 0;
    return FT_Get_Char_Index(ft->get(), c) != 0;
  }
  // Reads `metrics`; once `ft` is open.
  void read_metrics();
  // Reads the first 256 characters of the character map; once `ft` is open.
  void read_first_256() {
    for (char32_t c = 0; c < 256; ++c)
      if (FT_Get_Char_Index(ft->get(), c) != 0)
        maps_first_256[c >> 6] |= std::uint64_t{1} << (c & 63);
  }

  LoadedFace() = default;
  LoadedFace(const LoadedFace&) = delete;
  LoadedFace& operator=(const LoadedFace&) = delete;
  ~LoadedFace() {
    if (font) hb_font_destroy(font);
    if (hb) hb_face_destroy(hb);
  }
};

}  // namespace corvanthel_text::fonts
