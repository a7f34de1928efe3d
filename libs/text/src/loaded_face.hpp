// A face opened for layout and kept by the font database: FreeType for character maps, metrics
// and tables, HarfBuzz for shaping. Private to the library.
#pragma once

#include <hb.h>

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

  LoadedFace() = default;
  LoadedFace(const LoadedFace&) = delete;
  LoadedFace& operator=(const LoadedFace&) = delete;
  ~LoadedFace() {
    if (font) hb_font_destroy(font);
    if (hb) hb_face_destroy(hb);
  }
};

}  // namespace corvanthel_text::fonts
