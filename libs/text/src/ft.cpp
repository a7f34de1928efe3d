/*
 * Opens font faces over in-memory bytes with FreeType, reads their names, weight, slant, axes and
 * tables, and sends glyph outlines to a sink. Coordinates set by `set_coords` stay with the face
 * for later glyph loads. Drawing runs from `draw_glyph` through `draw_outline` to four callbacks,
 * which get one `Decompose` as their shared state. FreeType errors are turned into null, empty,
 * zero or false results.
 */
#include "ft.hpp"

#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <algorithm>

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_text::ft {

namespace {

// Microsoft and Apple Unicode names are read as big-endian UTF-16. In other records each byte is
// taken as one code point, so byte 0xE9 becomes U+00E9 and takes two bytes in the result.
std::string decode_name(const FT_SfntName& n) {
  const std::span<const std::uint8_t> bytes(n.string, n.string_len);
  if (n.platform_id == TT_PLATFORM_MICROSOFT || n.platform_id == TT_PLATFORM_APPLE_UNICODE)
    return corvanthel_base::utf16be_lossy(bytes);
  std::string out;
  for (std::uint8_t c : bytes) corvanthel_base::append_utf8(out, c);
  return out;
}

// The low ten bits of a Microsoft language id hold the primary language, so 0x0409 and 0x0809 both
// give 0x09 and count as English whatever the region. Apple Unicode records pass with no look at
// their language.
bool english(const FT_SfntName& n) {
  return (n.platform_id == TT_PLATFORM_MICROSOFT && (n.language_id & 0x3FF) == 0x09) ||
         (n.platform_id == TT_PLATFORM_MACINTOSH && n.language_id == TT_MAC_LANGID_ENGLISH) ||
         n.platform_id == TT_PLATFORM_APPLE_UNICODE;
}

}  // namespace

Library::Library() {
  if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
}

Library::~Library() {
  if (lib_) FT_Done_FreeType(lib_);
}

FT_Library library() {
  thread_local Library lib;
  return lib.get();
}

std::optional<Face> Face::open(std::span<const std::uint8_t> bytes, std::uint32_t index) {
  return open(library(), bytes, index);
}

std::optional<Face> Face::open(FT_Library lib, std::span<const std::uint8_t> bytes,
                               std::uint32_t index) {
  // FreeType reads the bits above the low 16 of a face index as a named-instance number, so
  // 0x10000 would pick an instance of face 0 rather than another face.
  if (!lib || bytes.empty() || index > 0xFFFF) return std::nullopt;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()),
                         static_cast<FT_Long>(index), &face) != 0)
    return std::nullopt;
  return Face(face);
}

std::uint32_t Face::count(std::span<const std::uint8_t> bytes) {
  FT_Library lib = library();
  if (!lib || bytes.empty()) return 0;
  FT_Face face = nullptr;
  // Index -1 only asks FreeType to recognise the data and report its face count; the face it
  // returns still has to be released.
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), -1, &face) != 0)
    return 0;
  const FT_Long n = face->num_faces;
  FT_Done_Face(face);
  return n > 0 ? static_cast<std::uint32_t>(std::min<FT_Long>(n, 0xFFFF)) : 0;
}

Face& Face::operator=(Face&& other) noexcept {
  if (this != &other) {
    if (face_) FT_Done_Face(face_);
    face_ = other.face_;
    other.face_ = nullptr;
  }
  return *this;
}

Face::~Face() {
  if (face_) FT_Done_Face(face_);
}

std::optional<std::string> name(FT_Face face, std::uint16_t id) {
  if (!FT_IS_SFNT(face)) return std::nullopt;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  std::optional<std::string> first;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(face, i, &n) != 0 || n.name_id != id) continue;
    std::string text = decode_name(n);
    if (text.empty()) continue;
    // An English entry ends the search at once, while the first usable entry in another language
    // is only kept until the loop is over.
    if (english(n)) return text;
    if (!first) first = std::move(text);
  }
  return first;
}

std::optional<std::string> family(FT_Face face) {
  if (auto n = name(face, 16)) return n;
  if (auto n = name(face, 1)) return n;
  if (face->family_name && *face->family_name) return std::string(face->family_name);
  return std::nullopt;
}

float weight(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF. A class of 0 or above 1000 is ignored
  // as well, leaving the bold flag to decide.
  if (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 1 && os2->usWeightClass <= 1000)
    return os2->usWeightClass;
  return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700.0f : 400.0f;
}

bool italic(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // Bit 0 is italic and bit 9 oblique. When the table is present its answer is final, even if the
  // style flag disagrees.
  if (os2 && os2->version != 0xFFFF) return (os2->fsSelection & ((1u << 0) | (1u << 9))) != 0;
  return (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
}

std::vector<fonts::AxisRange> axes(FT_Face face) {
  std::vector<fonts::AxisRange> out;
  if (!FT_HAS_MULTIPLE_MASTERS(face)) return out;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return out;
  for (FT_UInt i = 0; i < mm->num_axis; ++i) {
    const FT_Var_Axis& a = mm->axis[i];
    std::string tag;
    // Unpacks the tag from its highest byte down: 0x77676874 gives "wght".
    for (int s = 24; s >= 0; s -= 8) tag += static_cast<char>((a.tag >> s) & 0xFF);
    out.push_back({tag, static_cast<float>(a.minimum / 65536.0),
                   static_cast<float>(a.def / 65536.0), static_cast<float>(a.maximum / 65536.0)});
  }
  FT_Done_MM_Var(library(), mm);
  return out;
}

std::vector<std::uint8_t> table(FT_Face face, std::uint32_t tag) {
  FT_ULong len = 0;
  // With no buffer and a length of 0, this call only reports the table's size; the second call
  // fills a buffer of that size.
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0 || len == 0) return {};
  std::vector<std::uint8_t> out(len);
  if (FT_Load_Sfnt_Table(face, tag, 0, out.data(), &len) != 0) return {};
  return out;
}

bool set_coords(FT_Face face, std::span<const std::int16_t> coords) {
  // A face with no axes can only stand at its default, so a nonzero coordinate is refused.
  if (!FT_HAS_MULTIPLE_MASTERS(face))
    return coords.empty() ||
           std::all_of(coords.begin(), coords.end(), [](std::int16_t c) { return c == 0; });
  std::vector<FT_Fixed> fixed;
  // Going from 2.14 to 16.16 fixed point adds two fraction bits: 16384, which is 1.0, becomes
  // 65536.
  for (std::int16_t c : coords) fixed.push_back(static_cast<FT_Fixed>(c) * 4);
  return FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(fixed.size()),
                                      fixed.empty() ? nullptr : fixed.data()) == 0;
}

namespace {

struct Decompose {
  OutlineSink* sink;
  // FreeType reports no end of contour, so this flag tells `on_move` and `draw_outline` whether
  // one still needs closing.
  bool open = false;
};

constexpr float kScale = 1.0f / 64.0f;

int on_move(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decompose*>(user);
  if (d->open) d->sink->close();
  d->sink->move_to(static_cast<float>(to->x) * kScale, static_cast<float>(to->y) * kScale);
  d->open = true;
  return 0;
}
int on_line(const FT_Vector* to, void* user) {
  static_cast<Decompose*>(user)->sink->line_to(static_cast<float>(to->x) * kScale,
                                               static_cast<float>(to->y) * kScale);
  return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<Decompose*>(user)->sink->quad_to(
      static_cast<float>(c->x) * kScale, static_cast<float>(c->y) * kScale,
      static_cast<float>(to->x) * kScale, static_cast<float>(to->y) * kScale);
  return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<Decompose*>(user)->sink->cubic_to(
      static_cast<float>(c1->x) * kScale, static_cast<float>(c1->y) * kScale,
      static_cast<float>(c2->x) * kScale, static_cast<float>(c2->y) * kScale,
      static_cast<float>(to->x) * kScale, static_cast<float>(to->y) * kScale);
  return 0;
}

}  // namespace

bool draw_outline(const FT_Outline& outline, OutlineSink& sink) {
  // Coordinates are passed through shifted by 6 bits, so that values arrive as they are stored
  // (26.6 pixels for scaled glyphs, font units times 1/64 for unscaled ones, undone below).
  static const FT_Outline_Funcs funcs = {on_move, on_line, on_conic, on_cubic, 0, 0};
  Decompose d{&sink};
  FT_Outline copy = outline;
  if (FT_Outline_Decompose(&copy, &funcs, &d) != 0) return false;
  // The last contour has no following move to close it. An outline with no contours sends nothing
  // to the sink and still succeeds.
  if (d.open) sink.close();
  return true;
}

namespace {

// Undoes the 1/64 of `draw_outline` for outlines in font units.
class Unit final : public OutlineSink {
 public:
  explicit Unit(OutlineSink& inner) : inner_(inner) {}
  // Both factors are powers of two, so the round trip keeps the value: 500 font units arrive as
  // 7.8125 and leave as 500.
  void move_to(float x, float y) override { inner_.move_to(x * 64, y * 64); }
  void line_to(float x, float y) override { inner_.line_to(x * 64, y * 64); }
  void quad_to(float cx, float cy, float x, float y) override {
    inner_.quad_to(cx * 64, cy * 64, x * 64, y * 64);
  }
  void cubic_to(float a, float b, float c, float d, float x, float y) override {
    inner_.cubic_to(a * 64, b * 64, c * 64, d * 64, x * 64, y * 64);
  }
  void close() override { inner_.close(); }

 private:
  OutlineSink& inner_;
};

}  // namespace

bool draw_glyph(FT_Face face, std::uint32_t glyph, FT_Int32 load_flags, OutlineSink& sink) {
  if (FT_Load_Glyph(face, glyph, load_flags) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (load_flags & FT_LOAD_NO_SCALE) {
    Unit unit(sink);
    return draw_outline(face->glyph->outline, unit);
  }
  return draw_outline(face->glyph->outline, sink);
}

}  // namespace corvanthel_text::ft
