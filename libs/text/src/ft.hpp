// The OpenType font reader behind the text engine: FreeType faces opened from shared bytes, and
// the name, weight, slant and variation-axis readings every module needs. Private to the library.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvanthel_text/fonts.hpp"
#include "corvanthel_text/outline.hpp"

namespace corvanthel_text::ft {

// A FreeType library of its own. Faces opened in it may be used from one thread at a time, and
// it must outlive them: it is ended with every face still open in it.
class Library {
 public:
  Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library();
  // Null when FreeType could not start.
  [[nodiscard]] FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
};

// The calling thread's FreeType library (FreeType libraries are not shared between threads). It
// ends with the thread, so a face kept beyond one call belongs in a `Library` of its own.
[[nodiscard]] FT_Library library();

// An open face over bytes that the caller keeps alive for the face's lifetime.
class Face {
 public:
  // In the calling thread's library.
  [[nodiscard]] static std::optional<Face> open(std::span<const std::uint8_t> bytes,
                                                std::uint32_t index);
  // In `lib`, which must outlive the face.
  [[nodiscard]] static std::optional<Face> open(FT_Library lib, std::span<const std::uint8_t> bytes,
                                                std::uint32_t index);
  // The number of faces in a font file or collection; 0 when it holds no readable font.
  [[nodiscard]] static std::uint32_t count(std::span<const std::uint8_t> bytes);
  Face(Face&& other) noexcept : face_(other.face_) { other.face_ = nullptr; }
  Face& operator=(Face&& other) noexcept;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face();
  [[nodiscard]] FT_Face get() const { return face_; }
  FT_Face operator->() const { return face_; }

 private:
  explicit Face(FT_Face face) : face_(face) {}
  FT_Face face_ = nullptr;
};

// The name with `id` of a face: its English entry when there is one, else its first; empty
// entries count as absent.
[[nodiscard]] std::optional<std::string> name(FT_Face face, std::uint16_t id);
// The family the face is filed under: the typographic family (16), else the family (1).
[[nodiscard]] std::optional<std::string> family(FT_Face face);
// The weight class on 1..1000 (the OS/2 table's, else 700 or 400 by the bold style flag).
[[nodiscard]] float weight(FT_Face face);
// Whether the face is italic or oblique.
[[nodiscard]] bool italic(FT_Face face);
[[nodiscard]] std::vector<fonts::AxisRange> axes(FT_Face face);
// The raw bytes of an SFNT table; empty when absent.
[[nodiscard]] std::vector<std::uint8_t> table(FT_Face face, std::uint32_t tag);

// Sets normalized variation coordinates (2.14 fixed point); all zero or none is the default
// instance. False when the face refuses them.
bool set_coords(FT_Face face, std::span<const std::int16_t> coords);
// Draws the outline of the glyph loaded with `load_flags` (which must load an outline) into
// `sink`, each contour closed. False when the glyph cannot be loaded or has no outline.
bool draw_glyph(FT_Face face, std::uint32_t glyph, FT_Int32 load_flags, OutlineSink& sink);
// Draws an outline already loaded into the face's glyph slot.
bool draw_outline(const FT_Outline& outline, OutlineSink& sink);

}  // namespace corvanthel_text::ft
