// The font engine: FreeType faces, HarfBuzz shaping with fallback along each family, bidi
// reordering (ICU), greedy line breaking and a growing glyph atlas.
#include "corvanthel_uikit/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/ubidi.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "corvanthel_base/panic.hpp"
#include "galley_cache.hpp"

namespace corvanthel_uikit {

// ---- The engine -------------------------------------------------------------------------------

namespace {

struct LoadedFont {
  FontData data;
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  float upem = 1000.0f;
  float ascender = 0.8f, descender = -0.2f, line_gap = 0.0f;  // em units
  float size_px = -1.0f;                                      // the size FreeType is set to
};

struct GlyphKey {
  std::uint32_t font;
  std::uint32_t glyph;
  std::uint32_t size_q;  // pixel size × 4
  bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& k) const {
    return (std::size_t(k.font) * 0x9e3779b97f4a7c15ull) ^ (std::size_t(k.glyph) << 20) ^ k.size_q;
  }
};
struct GlyphInfo {
  int left = 0, top = 0;  // bitmap offset from the pen position, FreeType's convention
  int width = 0, height = 0;
  int atlas_x = 0, atlas_y = 0;
};

constexpr std::size_t kAtlasWidth = 2048;
constexpr std::size_t kAtlasInitialHeight = 64;
constexpr std::size_t kAtlasMaxHeight = 16384;
constexpr int kPadding = 1;
// Atlas places and glyph sizes fit the 16 bits a packed glyph gives them.
static_assert(kAtlasWidth <= 65535 && kAtlasMaxHeight <= 65535);

// Coverage pixels packed in shelves; the 3 × 3 block at the origin is opaque (white texel).
struct Atlas {
  std::size_t height = kAtlasInitialHeight;
  std::vector<std::uint8_t> pixels =
      std::vector<std::uint8_t>(kAtlasWidth * kAtlasInitialHeight, 0);
  int shelf_y = 0, shelf_h = 4, x = 4;
  bool full_dirty = true;
  int dirty_x0 = 1 << 30, dirty_y0 = 1 << 30, dirty_x1 = 0, dirty_y1 = 0;

  Atlas() {
    for (int y = 0; y < 3; ++y)
      for (int x0 = 0; x0 < 3; ++x0) pixels[std::size_t(y) * kAtlasWidth + std::size_t(x0)] = 255;
  }
  // Room for w × h; false when the atlas cannot grow any further.
  bool allocate(int w, int h, int& out_x, int& out_y) {
    if (w + kPadding > int(kAtlasWidth)) return false;
    if (x + w + kPadding > int(kAtlasWidth)) {
      shelf_y += shelf_h;
      shelf_h = 0;
      x = 0;
    }
    shelf_h = std::max(shelf_h, h + kPadding);
    while (std::size_t(shelf_y + shelf_h) > height) {
      if (height * 2 > kAtlasMaxHeight) return false;
      height *= 2;
      pixels.resize(kAtlasWidth * height, 0);
      full_dirty = true;
    }
    out_x = x;
    out_y = shelf_y;
    x += w + kPadding;
    return true;
  }
  void mark(int x0, int y0, int w, int h) {
    dirty_x0 = std::min(dirty_x0, x0);
    dirty_y0 = std::min(dirty_y0, y0);
    dirty_x1 = std::max(dirty_x1, x0 + w);
    dirty_y1 = std::max(dirty_y1, y0 + h);
  }
};

bool is_rtl_char(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

// Characters after which (or before which, for ideographs) a line may break.
bool is_break_after(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }
bool is_ideographic(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// Decodes UTF-8 (one U+FFFD per invalid byte); `starts` gets the byte offset of each character.
void decode_utf8(std::string_view s, std::vector<char32_t>& out,
                 std::vector<std::uint32_t>& starts) {
  out.clear();
  starts.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = std::uint8_t(s[i]);
    char32_t c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 6 && i + 1 < s.size()) {
      c = char32_t(b & 0x1F) << 6 | (std::uint8_t(s[i + 1]) & 0x3F);
      len = 2;
    } else if ((b >> 4) == 14 && i + 2 < s.size()) {
      c = char32_t(b & 0x0F) << 12 | char32_t(std::uint8_t(s[i + 1]) & 0x3F) << 6 |
          (std::uint8_t(s[i + 2]) & 0x3F);
      len = 3;
    } else if ((b >> 3) == 30 && i + 3 < s.size()) {
      c = char32_t(b & 0x07) << 18 | char32_t(std::uint8_t(s[i + 1]) & 0x3F) << 12 |
          char32_t(std::uint8_t(s[i + 2]) & 0x3F) << 6 | (std::uint8_t(s[i + 3]) & 0x3F);
      len = 4;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if ((std::uint8_t(s[i + k]) & 0xC0) != 0x80) {
        c = 0xFFFD;
        len = 1;
        break;
      }
    }
    out.push_back(c);
    starts.push_back(std::uint32_t(i));
    i += len;
  }
}

// A shaped glyph in logical order.
struct ShapedGlyph {
  std::uint32_t font;
  std::uint32_t glyph;
  std::uint32_t cluster;  // byte offset in the paragraph's text
  float advance;          // pixels
  float x_offset, y_offset;
  std::uint8_t level;  // bidi level: odd is right-to-left
  bool break_after;    // a line may break after this glyph
  bool is_space;
};

// The lock of a font set. Texts are laid out one by one, thousands a frame, nearly always from
// one thread: taking it is one atomic exchange and giving it back one plain store, where a
// std::mutex takes two atomic read-modify-writes (each waits for every store before it). A
// thread that finds it taken spins briefly, then yields, then sleeps a little between tries;
// as nobody is woken, no wake-up can be lost.
class FontsLock {
 public:
  void lock() {
    if (!taken_.exchange(true, std::memory_order_acquire)) return;
    for (int tries = 0;; ++tries) {
      if (!taken_.load(std::memory_order_relaxed) &&
          !taken_.exchange(true, std::memory_order_acquire))
        return;
      if (tries < 64) {
        _mm_pause();
      } else if (tries < 128) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  }
  void unlock() { taken_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> taken_{false};
};

}  // namespace

struct Fonts::Impl {
  FontsLock mutex;
  FontDefinitions defs;
  float ppp;
  FT_Library lib = nullptr;
  std::vector<std::unique_ptr<LoadedFont>> fonts;
  std::map<FontFamily, std::vector<std::uint32_t>> families;
  Atlas atlas;
  std::unordered_map<GlyphKey, GlyphInfo, GlyphKeyHash> glyphs;
  GalleyCache cache;
  hb_buffer_t* buffer = nullptr;
  std::vector<char32_t> chars;
  std::vector<std::uint32_t> starts;

  Impl(FontDefinitions d, float p) : defs(std::move(d)), ppp(p) {
    if (FT_Init_FreeType(&lib) != 0) corvanthel_base::panic("FreeType failed to start");
    buffer = hb_buffer_create();
    std::map<std::string, std::uint32_t> index;
    for (const auto& [name, data] : defs.font_data) {
      if (!data.bytes || data.bytes->empty()) continue;
      auto f = std::make_unique<LoadedFont>();
      f->data = data;
      if (FT_New_Memory_Face(lib, data.bytes->data(), FT_Long(data.bytes->size()),
                             FT_Long(data.index), &f->face) != 0) {
        continue;
      }
      hb_blob_t* blob =
          hb_blob_create(reinterpret_cast<const char*>(data.bytes->data()),
                         unsigned(data.bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* hface = hb_face_create(blob, data.index);
      f->hb = hb_font_create(hface);
      hb_face_destroy(hface);
      hb_blob_destroy(blob);
      f->upem = float(f->face->units_per_EM ? f->face->units_per_EM : 1000);
      hb_font_set_scale(f->hb, int(f->upem), int(f->upem));
      f->ascender = float(f->face->ascender) / f->upem;
      f->descender = float(f->face->descender) / f->upem;
      f->line_gap = std::max(0.0f, float(f->face->height) / f->upem - (f->ascender - f->descender));
      index[name] = std::uint32_t(fonts.size());
      fonts.push_back(std::move(f));
    }
    for (const auto& [family, names] : defs.families) {
      auto& list = families[family];
      for (const std::string& n : names) {
        auto it = index.find(n);
        if (it != index.end() && std::find(list.begin(), list.end(), it->second) == list.end()) {
          list.push_back(it->second);
        }
      }
    }
  }
  ~Impl() {
    for (auto& f : fonts) {
      if (f->hb) hb_font_destroy(f->hb);
      if (f->face) FT_Done_Face(f->face);
    }
    hb_buffer_destroy(buffer);
    FT_Done_FreeType(lib);
  }

  const std::vector<std::uint32_t>& family_fonts(const FontFamily& fam) {
    static const std::vector<std::uint32_t> none;
    auto it = families.find(fam);
    return it == families.end() ? none : it->second;
  }

  std::optional<std::uint32_t> font_for(const std::vector<std::uint32_t>& fam, char32_t c) {
    for (std::uint32_t f : fam) {
      if (FT_Get_Char_Index(fonts[f]->face, FT_ULong(c)) != 0) return f;
    }
    return std::nullopt;
  }

  float font_px(std::uint32_t f, float size) const {
    return size * ppp * fonts[f]->data.tweak.scale;
  }

  const GlyphInfo& glyph(std::uint32_t f, std::uint32_t gid, float px) {
    GlyphKey key{f, gid, std::uint32_t(std::lround(px * 4.0f))};
    auto it = glyphs.find(key);
    if (it != glyphs.end()) return it->second;
    GlyphInfo info;
    LoadedFont& lf = *fonts[f];
    float qpx = float(key.size_q) / 4.0f;
    if (lf.size_px != qpx) {
      FT_Set_Char_Size(lf.face, 0, FT_F26Dot6(std::lround(qpx * 64.0f)), 72, 72);
      lf.size_px = qpx;
    }
    if (FT_Load_Glyph(lf.face, gid, FT_LOAD_TARGET_LIGHT) == 0 &&
        FT_Render_Glyph(lf.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = lf.face->glyph->bitmap;
      info.left = lf.face->glyph->bitmap_left;
      info.top = lf.face->glyph->bitmap_top;
      info.width = int(bm.width);
      info.height = int(bm.rows);
      if (info.width > 0 && info.height > 0) {
        if (!atlas.allocate(info.width, info.height, info.atlas_x, info.atlas_y)) {
          reset_atlas();
          if (!atlas.allocate(info.width, info.height, info.atlas_x, info.atlas_y)) {
            info.width = info.height = 0;
          }
        }
        for (int y = 0; y < info.height; ++y) {
          const std::uint8_t* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
          std::uint8_t* dst = atlas.pixels.data() + std::size_t(info.atlas_y + y) * kAtlasWidth +
                              std::size_t(info.atlas_x);
          if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::copy(src, src + info.width, dst);
          } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < info.width; ++x)
              dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          }
        }
        atlas.mark(info.atlas_x, info.atlas_y, info.width, info.height);
      }
    }
    return glyphs.emplace(key, info).first->second;
  }

  // Starts the atlas over when it cannot grow: every glyph and galley is rebuilt on demand.
  void reset_atlas() {
    atlas = Atlas();
    glyphs.clear();
    cache.clear();
  }

  float row_height_px(const FontId& font) {
    const auto& fam = family_fonts(font.family);
    if (fam.empty()) return std::round(font.size * ppp * 1.2f);
    const LoadedFont& f = *fonts[fam[0]];
    return std::round((f.ascender - f.descender + f.line_gap) * font_px(fam[0], font.size));
  }

  void shape_paragraph(std::string_view text, const FontId& font, std::vector<ShapedGlyph>& out);
  std::shared_ptr<const Galley> do_layout(const LayoutJob& job);
};

void Fonts::Impl::shape_paragraph(std::string_view text, const FontId& font,
                                  std::vector<ShapedGlyph>& out) {
  decode_utf8(text, chars, starts);
  std::size_t n = chars.size();
  if (n == 0) return;
  const auto& fam = family_fonts(font.family);
  if (fam.empty()) return;
  // Bidi levels per character.
  std::vector<std::uint8_t> levels(n, 0);
  if (std::any_of(chars.begin(), chars.end(), is_rtl_char)) {
    std::vector<UChar> u16;
    std::vector<std::size_t> u16_char;
    for (std::size_t i = 0; i < n; ++i) {
      char32_t c = chars[i];
      if (c >= 0x10000) {
        u16.push_back(UChar(0xD800 + ((c - 0x10000) >> 10)));
        u16_char.push_back(i);
        u16.push_back(UChar(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        u16.push_back(UChar(c));
      }
      u16_char.push_back(i);
    }
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(u16.size()), 0, &err);
    ubidi_setPara(bidi, u16.data(), int32_t(u16.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
    if (U_SUCCESS(err)) {
      const UBiDiLevel* lv = ubidi_getLevels(bidi, &err);
      if (U_SUCCESS(err) && lv) {
        for (std::size_t k = 0; k < u16.size(); ++k) levels[u16_char[k]] = lv[k];
      }
    }
    ubidi_close(bidi);
  }
  // Font per character: the first of the family that has it; spaces and marks stay with the
  // previous character's font so that runs do not split at them.
  std::vector<std::uint32_t> font_of(n, fam[0]);
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = chars[i];
    bool neutral = c == ' ' || (c >= 0x0300 && c <= 0x036F) || c == 0x200D;
    if (neutral && i > 0 && FT_Get_Char_Index(fonts[font_of[i - 1]]->face, FT_ULong(c)) != 0) {
      font_of[i] = font_of[i - 1];
    } else {
      font_of[i] = font_for(fam, c).value_or(fam[0]);
    }
  }
  // Shape each run of one font and one level.
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    while (j < n && font_of[j] == font_of[i] && levels[j] == levels[i]) ++j;
    std::uint32_t f = font_of[i];
    float scale = font_px(f, font.size) / fonts[f]->upem;
    hb_buffer_clear_contents(buffer);
    std::uint32_t b0 = starts[i], b1 = j < n ? starts[j] : std::uint32_t(text.size());
    hb_buffer_add_utf8(buffer, text.data(), int(text.size()), b0, int(b1 - b0));
    bool rtl = levels[i] & 1;
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(fonts[f]->hb, buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    std::size_t first = out.size();
    for (unsigned k = 0; k < count; ++k) {
      ShapedGlyph g{f,
                    info[k].codepoint,
                    info[k].cluster,
                    float(pos[k].x_advance) * scale,
                    float(pos[k].x_offset) * scale,
                    float(pos[k].y_offset) * scale,
                    levels[i],
                    false,
                    false};
      out.push_back(g);
    }
    // HarfBuzz gives right-to-left runs in visual order: keep logical order here.
    if (rtl) std::reverse(out.begin() + std::ptrdiff_t(first), out.end());
    i = j;
  }
  // Break opportunities, from the character that starts each glyph's cluster.
  std::size_t ci = 0;
  for (ShapedGlyph& g : out) {
    while (ci + 1 < n && starts[ci + 1] <= g.cluster) ++ci;
    while (ci > 0 && starts[ci] > g.cluster) --ci;
    char32_t c = chars[ci];
    g.is_space = c == ' ' || c == '\t';
    g.break_after = is_break_after(c) || is_ideographic(c);
  }
  // A break is also allowed before an ideograph.
  for (std::size_t k = 1; k < out.size(); ++k) {
    auto it = std::upper_bound(starts.begin(), starts.end(), out[k].cluster);
    std::size_t idx = std::size_t(it - starts.begin()) - 1;
    if (is_ideographic(chars[idx])) out[k - 1].break_after = true;
  }
}

std::shared_ptr<const Galley> Fonts::Impl::do_layout(const LayoutJob& job) {
  auto g = std::make_shared<Galley>();
  g->text = job.text;
  g->ascii =
      std::ranges::all_of(g->text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  g->font = job.font;
  g->color = job.color;
  g->pixels_per_point = ppp;
  const float row_px = row_height_px(job.font);
  g->row_height = row_px / ppp;
  const auto& fam = family_fonts(job.font.family);
  float ascent_px = 0.0f;
  if (!fam.empty()) {
    const LoadedFont& f0 = *fonts[fam[0]];
    ascent_px = std::round(f0.ascender * font_px(fam[0], job.font.size) +
                           0.5f * f0.line_gap * font_px(fam[0], job.font.size));
  }
  float wrap_px =
      (std::isfinite(job.wrap_width) && job.wrap_width > 0.0f) ? job.wrap_width * ppp : 1e30f;

  std::vector<ShapedGlyph> shaped;
  float y_px = 0.0f;
  std::size_t para_begin = 0;
  const std::string& text = job.text;
  while (true) {
    std::size_t nl = text.find('\n', para_begin);
    std::size_t para_end = nl == std::string::npos ? text.size() : nl;
    shaped.clear();
    shape_paragraph(std::string_view(text).substr(para_begin, para_end - para_begin), job.font,
                    shaped);
    // Greedy line breaking over the logical glyph sequence.
    std::size_t start = 0;
    do {
      float w = 0.0f;
      std::size_t end = start, last_break = std::string::npos;
      while (end < shaped.size()) {
        float adv = shaped[end].advance;
        if (w + adv > wrap_px && end > start && !shaped[end].is_space) {
          if (last_break != std::string::npos) end = last_break + 1;
          break;
        }
        w += adv;
        if (shaped[end].break_after) last_break = end;
        ++end;
      }
      Row row;
      row.byte_begin = std::uint32_t(para_end);
      for (std::size_t k = start; k < end; ++k) {
        row.byte_begin = std::min(row.byte_begin, std::uint32_t(para_begin + shaped[k].cluster));
      }
      if (start == end) row.byte_begin = std::uint32_t(para_begin);
      row.byte_end =
          std::uint32_t(end < shaped.size() ? para_begin + shaped[end].cluster : para_end);
      // Visual order.
      std::vector<std::int32_t> order(end - start);
      bool any_rtl = false;
      std::vector<UBiDiLevel> lv(end - start);
      for (std::size_t k = start; k < end; ++k) {
        lv[k - start] = shaped[k].level;
        any_rtl |= shaped[k].level != 0;
      }
      if (any_rtl) {
        ubidi_reorderVisual(lv.data(), int32_t(lv.size()), order.data());
      } else {
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = std::int32_t(k);
      }
      float x_px = 0.0f;
      for (std::int32_t vi : order) {
        const ShapedGlyph& sg = shaped[start + std::size_t(vi)];
        std::uint32_t byte = std::uint32_t(para_begin + sg.cluster);
        bool rtl = sg.level & 1;
        float px = font_px(sg.font, job.font.size);
        const FontTweak& tw = fonts[sg.font]->data.tweak;
        float y_shift = (tw.y_offset_factor * job.font.size + tw.y_offset) * ppp;
        const GlyphInfo& gi = glyph(sg.font, sg.glyph, px);
        Glyph out;
        out.byte_index = byte;
        if (gi.width > 0) {
          float gx = std::round(x_px + sg.x_offset) + float(gi.left);
          float gy = y_px + ascent_px - std::round(sg.y_offset - y_shift) - float(gi.top);
          out.pos = Vec2{gx, gy} / ppp;
          out.size = Vec2{float(gi.width), float(gi.height)} / ppp;
          out.uv = {{float(gi.atlas_x), float(gi.atlas_y)},
                    {float(gi.atlas_x + gi.width), float(gi.atlas_y + gi.height)}};
          g->quads.push_back({gx, gy, std::uint16_t(gi.width), std::uint16_t(gi.height),
                              std::uint16_t(gi.atlas_x), std::uint16_t(gi.atlas_y)});
        }
        row.stops.emplace_back(byte, (rtl ? x_px + sg.advance : x_px) / ppp);
        x_px += sg.advance;
        row.glyphs.push_back(out);
      }
      std::sort(row.stops.begin(), row.stops.end());
      row.stops.erase(std::unique(row.stops.begin(), row.stops.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      row.stops.end());
      bool para_rtl = !shaped.empty() && (shaped[start < shaped.size() ? start : 0].level & 1);
      row.stops.emplace_back(row.byte_end, (para_rtl ? 0.0f : x_px) / ppp);
      if (row.stops.front().first > row.byte_begin)
        row.stops.insert(row.stops.begin(), {row.byte_begin, 0.0f});
      row.rect = Rect::from_min_size({0.0f, y_px / ppp}, {x_px / ppp, row_px / ppp});
      row.ends_with_newline = end >= shaped.size() && nl != std::string::npos;
      g->rows.push_back(std::move(row));
      y_px += row_px;
      start = end;
    } while (start < shaped.size());
    if (nl == std::string::npos) break;
    para_begin = nl + 1;
  }
  Rect r = Rect::from_min_size({}, {});
  for (const Row& row : g->rows) r = r.union_with(row.rect);
  g->rect = r;
  g->quads.shrink_to_fit();
  return g;
}

Fonts::Fonts(FontDefinitions definitions, float pixels_per_point)
    : impl_(std::make_unique<Impl>(std::move(definitions), pixels_per_point)) {}
Fonts::~Fonts() = default;

const FontDefinitions& Fonts::definitions() const { return impl_->defs; }
float Fonts::pixels_per_point() const { return impl_->ppp; }

namespace {
// Two independent 64-bit hashes of a layout job (the cache's key and its check), eight bytes
// at a time. Texts go in with their length first and the fields of fixed size two to a word, so
// that no two jobs give the same stream.
class JobHasher {
 public:
  void word(std::uint64_t w) {
    h_ = (h_ ^ w) * 0x9e3779b97f4a7c15ull;
    h_ ^= h_ >> 32;
    k_ = (k_ ^ w) * 0xc2b2ae3d27d4eb4full;
    k_ ^= k_ >> 29;
  }
  void bytes(const void* p, std::size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    const std::size_t total = n;
    word(n);
    for (; n >= 8; n -= 8, b += 8) {
      std::uint64_t w;
      std::memcpy(&w, b, 8);
      word(w);
    }
    if (n > 0) {
      // The last n bytes as one word, as copying them into a zeroed word leaves them. Copied
      // byte by byte, they went through memory and were read back as a word, which waits for
      // the bytes' stores: from a text of 8 bytes or more, they are the top of its last 8.
      std::uint64_t w = 0;
      if (std::endian::native == std::endian::little && total >= 8) {
        std::memcpy(&w, b + n - 8, 8);
        w >>= 8 * (8 - n);
      } else if (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t(b[i]) << (8 * i);
      } else {
        std::memcpy(&w, b, n);
      }
      word(w);
    }
  }
  [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> finish() const { return {h_, k_}; }

 private:
  std::uint64_t h_ = 0x243f6a8885a308d3ull, k_ = 0x13198a2e03707344ull;
};

std::pair<std::uint64_t, std::uint64_t> job_hash(std::string_view text, const FontId& font,
                                                 Color32 color, float wrap) {
  JobHasher j;
  j.bytes(text.data(), text.size());
  j.bytes(font.family.name.data(), font.family.name.size());
  static_assert(sizeof(Color32) == 4);
  std::uint32_t size_bits, color_bits, wrap_bits;
  std::memcpy(&size_bits, &font.size, 4);
  std::memcpy(&color_bits, &color, 4);
  std::memcpy(&wrap_bits, &wrap, 4);
  j.word(std::uint64_t(size_bits) | std::uint64_t(color_bits) << 32);
  j.word(std::uint64_t(wrap_bits) | std::uint64_t(font.family.kind) << 32);
  return j.finish();
}
}  // namespace

std::shared_ptr<const Galley> Fonts::layout(const LayoutJob& job) {
  return layout_text(job.text, job.font, job.color, job.wrap_width);
}

std::shared_ptr<const Galley> Fonts::layout_text(std::string_view text, const FontId& font,
                                                 Color32 color, float wrap_width) {
  auto [h, check] = job_hash(text, font, color, wrap_width);
  std::lock_guard lock(impl_->mutex);
  if (auto g = impl_->cache.find(h, check)) return g;
  auto g = impl_->do_layout(LayoutJob{std::string(text), font, color, wrap_width});
  impl_->cache.insert(h, check, g);
  return g;
}

bool Fonts::has_glyph(const FontId& font, char32_t c) {
  std::lock_guard lock(impl_->mutex);
  return impl_->font_for(impl_->family_fonts(font.family), c).has_value();
}

float Fonts::row_height(const FontId& font) {
  std::lock_guard lock(impl_->mutex);
  return impl_->row_height_px(font) / impl_->ppp;
}

std::array<std::size_t, 2> Fonts::atlas_size() const {
  std::lock_guard lock(impl_->mutex);
  return {kAtlasWidth, impl_->atlas.height};
}

std::optional<ImageDelta> Fonts::take_atlas_delta() {
  std::lock_guard lock(impl_->mutex);
  Atlas& a = impl_->atlas;
  // Row by row through plain pointers: every new context sends its whole atlas (2,048 pixels a
  // row) each time it grows, so this loop runs for every application a process starts.
  auto to_image = [&a](int x0, int y0, int x1, int y1) {
    const std::size_t w = std::size_t(x1 - x0);
    auto img = std::make_shared<ColorImage>(w, std::size_t(y1 - y0));
    Color32* out = img->pixels.data();
    for (int y = y0; y < y1; ++y, out += w) {
      const std::uint8_t* in = a.pixels.data() + std::size_t(y) * kAtlasWidth + std::size_t(x0);
      for (std::size_t x = 0; x < w; ++x) out[x] = {in[x], in[x], in[x], in[x]};
    }
    return img;
  };
  std::optional<ImageDelta> d;
  TextureOptions opt{TextureFilter::Linear, TextureFilter::Linear};
  if (a.full_dirty) {
    d = ImageDelta{to_image(0, 0, int(kAtlasWidth), int(a.height)), opt, std::nullopt};
  } else if (a.dirty_x1 > a.dirty_x0) {
    d = ImageDelta{to_image(a.dirty_x0, a.dirty_y0, a.dirty_x1, a.dirty_y1), opt,
                   std::array<std::size_t, 2>{std::size_t(a.dirty_x0), std::size_t(a.dirty_y0)}};
  }
  a.full_dirty = false;
  a.dirty_x0 = a.dirty_y0 = 1 << 30;
  a.dirty_x1 = a.dirty_y1 = 0;
  return d;
}

void Fonts::end_frame() {
  std::lock_guard lock(impl_->mutex);
  impl_->cache.end_frame();
}

std::size_t Fonts::glyph_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->glyphs.size();
}

}  // namespace corvanthel_uikit
