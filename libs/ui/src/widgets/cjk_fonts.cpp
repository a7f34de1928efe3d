/*
 * Finds the CJK characters a frame shows without a glyph and adds system fonts that may have them.
 * output_hook scans the frame's shapes, takes the first missing character and asks CjkFallback for
 * a font; that font is aligned by its metrics, placed last in the families and handed to the
 * context, and a repaint lets the next frame look again. Texts found covered are remembered per
 * Fonts object, so that unchanged ones are not read anew.
 */
#include "widgets/cjk_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_uikit/fonts.hpp"

namespace corvanthel_ui::cjk_fonts {

namespace cjk = corvanthel_text::cjk;
namespace ui = corvanthel_uikit;

Sources Sources::system() {
  return {[] { return cjk::ui_locale(); }, [](CjkScript s) { return cjk::font_files(s); },
          [] { return cjk::last_resort_files(); }};
}

std::optional<NewFont> CjkFallback::next_font(CjkClass kind) {
  // Worked out once, at the first need; a locale that changes later has no effect on it. Without a
  // locale source the order is that for no locale.
  if (!script_order)
    script_order = cjk::script_order(sources.locale ? sources.locale() : std::nullopt);
  std::vector<CjkScript> sequence;
  switch (kind) {
    case CjkClass::Kana: sequence.push_back(CjkScript::Japanese); break;
    case CjkClass::Hangul: sequence.push_back(CjkScript::Korean); break;
    case CjkClass::Bopomofo: sequence.push_back(CjkScript::TraditionalChinese); break;
    default: sequence.push_back((*script_order)[0]); break;
  }
  // The preferred script may now stand twice; the test below drops the second. For Kana with an
  // order beginning Korean, Japanese, the scripts tried are Japanese, Korean, then the rest.
  sequence.insert(sequence.end(), script_order->begin(), script_order->end());
  for (CjkScript script : sequence) {
    if (std::find(tried_scripts.begin(), tried_scripts.end(), script) != tried_scripts.end())
      continue;
    // Noted before loading, so a script whose files all fail is not tried again; the loop goes on
    // to the next script in the same call.
    tried_scripts.push_back(script);
    if (auto font = load_first(sources.files(script))) return font;
  }
  if (last_resort_tried) return std::nullopt;
  last_resort_tried = true;
  return load_first(sources.last_resort());
}

std::optional<NewFont> CjkFallback::load_first(const std::vector<FontFile>& candidates) {
  namespace fs = std::filesystem;
  constexpr std::uintmax_t kMaxBytes = 128u << 20;
  for (const FontFile& c : candidates) {
    const fs::path path(c.path);
    // Compared by path alone, not by family: a collection that serves several scripts is loaded
    // once, with the face chosen the first time.
    if (std::any_of(tried_paths.begin(), tried_paths.end(),
                    [&](const std::string& p) { return fs::path(p) == path; }))
      continue;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size == 0 || size > kMaxBytes) continue;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
      continue;
    const std::uint32_t face = cjk::face_index_for_family(bytes, c.family);
    tried_paths.push_back(c.path);
    // The number is the count of fonts loaded so far (system-cjk-0, then system-cjk-1), which
    // makes the name unique; interface_scale knows fallback fonts by this prefix.
    NewFont font{"system-cjk-" + std::to_string(loaded.size()),
                 std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), face};
    loaded.push_back({font.name, c.path, face});
    std::clog << "[info corvanthel_ui::cjk_fonts] UI font fallback: registered " << c.path
              << " (face " << face << ") as " << font.name << '\n';
    return font;
  }
  return std::nullopt;
}

std::optional<VerticalMetrics> vertical_metrics(std::span<const std::uint8_t> d,
                                                std::uint32_t face) {
  auto u16 = [&](std::size_t at) { return std::uint32_t(d[at]) << 8 | d[at + 1]; };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (d.size() < 4) return std::nullopt;
  std::size_t dir = 0;
  if (d[0] == 't' && d[1] == 't' && d[2] == 'c' && d[3] == 'f') {
    // A collection lists the offsets of its faces from byte 12, four bytes each: face 2 has its
    // offset at bytes 20 to 23, so at least 24 bytes are needed.
    if (d.size() < 16 + 4 * std::uint64_t(face)) return std::nullopt;
    dir = u32(12 + 4 * std::size_t(face));
  }
  if (dir + 6 > d.size()) return std::nullopt;
  const std::size_t tables = u16(dir + 4);
  if (tables == 0) return std::nullopt;
  std::optional<std::pair<std::size_t, std::size_t>> head, hhea;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t rec = dir + 12 + 16 * i;
    if (rec + 16 > d.size()) break;
    const std::size_t off = u32(rec + 8), len = u32(rec + 12);
    // Subtracted rather than added, so that the check cannot overflow; a table reaching past the
    // end is passed over as if absent.
    if (off > d.size() || len > d.size() - off) continue;
    const std::string_view tag(reinterpret_cast<const char*>(d.data() + rec), 4);
    if (tag == "head") head = {off, len};
    if (tag == "hhea") hhea = {off, len};
  }
  // The furthest reads below end at byte 19 of head (units per em) and byte 9 of hhea (line gap),
  // hence the least lengths.
  if (!head || !hhea || head->second < 20 || hhea->second < 10) return std::nullopt;
  const std::uint32_t upem = u16(head->first + 18);
  if (upem == 0) return std::nullopt;
  // The metrics are signed, the descender being usually negative: 0xFF38 reads as -200, or -0.2 at
  // 1000 units per em.
  auto s16 = [&](std::size_t at) { return float(static_cast<std::int16_t>(u16(at))); };
  const float em = float(upem);
  return VerticalMetrics{s16(hhea->first + 4) / em, s16(hhea->first + 6) / em,
                         s16(hhea->first + 8) / em};
}

float fallback_offset(const std::optional<VerticalMetrics>& a,
                      const std::optional<VerticalMetrics>& b) {
  if (!a || !b) return 0.0f;
  // The difference of the ascenders less half the difference of the line heights. With ascender,
  // descender and gap of 1.0, -0.2, 0 against 0.8, -0.2, 0 the heights are 1.2 and 1.0, so the
  // offset is 0.2 - 0.1 = 0.1.
  const float offset =
      (a->ascender - b->ascender) - 0.5f * ((a->ascender - a->descender + a->line_gap) -
                                            (b->ascender - b->descender + b->line_gap));
  // Tested before the clamp, which would let a NaN through.
  if (!std::isfinite(offset)) return 0.0f;
  return std::clamp(offset, -0.5f, 0.5f);
}

namespace {
const ui::FontId kProbe{12.0f, ui::FontFamily::proportional()};

// The scale of the interface fonts in `defs`: Inter's, or that of the first other font that is
// no fallback (the interface sets one scale for all of them).
float interface_scale(const ui::FontDefinitions& defs) {
  if (const auto it = defs.font_data.find("Inter"); it != defs.font_data.end())
    return it->second.tweak.scale;
  for (const auto& [name, data] : defs.font_data)
    if (!name.starts_with("system-cjk-")) return data.tweak.scale;
  return 1.0f;
}

// A fallback font, last (lowest priority) in every family, the two standard ones included. Its
// em is the interface fonts' em, at their scale: its characters are drawn as large as they would
// be in a font of their own at that size, and its line box stays centred on theirs. `data` holds
// the font at scale 1, its vertical offset in ems.
void place(ui::FontDefinitions& defs, const std::string& name, const ui::FontData& data) {
  const float scale = interface_scale(defs);
  ui::FontData scaled = data;
  // At an interface scale of 0.9, a font kept at scale 1 with offset -0.1 gets 0.9 and -0.09. The
  // caller's copy stays as it was, so it can be placed again at another scale without multiplying
  // twice.
  scaled.tweak.scale = data.tweak.scale * scale;
  scaled.tweak.y_offset_factor = data.tweak.y_offset_factor * scale;
  defs.font_data[name] = std::move(scaled);
  defs.families.try_emplace(ui::FontFamily::proportional());
  defs.families.try_emplace(ui::FontFamily::monospace());
  // Appends without looking for the name, so a font must be placed once per set of definitions;
  // add_fallbacks checks that before it calls.
  for (auto& [family, names] : defs.families) names.push_back(name);
}
}  // namespace

bool CjkFontPlugin::scan(const ui::Shape& shape, ui::Fonts& fonts, std::vector<char32_t>& chars) {
  if (const auto* list = std::get_if<std::vector<ui::Shape>>(&shape.v)) {
    bool all = true;
    // The call stands first so that it runs for each shape: with the flag in front, the first
    // shape lacking a glyph would stop the rest from being read and marked as shown.
    for (const ui::Shape& s : *list) all = scan(s, fonts, chars) && all;
    return all;
  }
  if (const auto* kept = std::get_if<ui::shape::KeptShapes>(&shape.v))
    return !kept->list || scan_list(kept->list, fonts, chars);
  const auto* text = std::get_if<ui::shape::TextShape>(&shape.v);
  if (!text || !text->galley || text->ascii || text->galley->ascii) return true;
  if (const auto it = covered_.find(text->galley.get()); it != covered_.end()) {
    it->second.shown = frame_;
    return true;
  }
  // Read once: when the fonts have all its CJK characters it is passed by from now on, else its
  // characters join the frame's, in the order they come.
  std::vector<char32_t> own;
  missing_char::collect(shape, own);
  // Also true for an empty list: a text with accents but no CJK is covered as well.
  if (std::all_of(own.begin(), own.end(), [&](char32_t c) { return fonts.has_glyph(kProbe, c); })) {
    covered_.emplace(text->galley.get(), Covered{text->galley, frame_});
    return true;
  }
  for (char32_t c : own) {
    if (chars.size() > 255) return false;
    if (std::find(chars.begin(), chars.end(), c) == chars.end()) chars.push_back(c);
  }
  return false;
}

bool CjkFontPlugin::scan_list(const ShapeList& list, ui::Fonts& fonts,
                              std::vector<char32_t>& chars) {
  if (const auto it = covered_lists_.find(list.get()); it != covered_lists_.end()) {
    it->second.shown = frame_;
    return true;
  }
  bool all = true;
  for (const ui::ClippedShape& s : *list) {
    // Passed by here as in the frame's own list.
    if (const auto* t = std::get_if<ui::shape::TextShape>(&s.shape.v)) {
      if (t->ascii || !t->galley || t->galley->ascii) continue;
    } else if (!std::holds_alternative<std::vector<ui::Shape>>(s.shape.v) &&
               !std::holds_alternative<ui::shape::KeptShapes>(s.shape.v)) {
      continue;
    }
    all = scan(s.shape, fonts, chars) && all;
  }
  if (all) covered_lists_.emplace(list.get(), CoveredList{list, frame_});
  return all;
}

void CjkFontPlugin::output_hook(ui::Context& ctx, ui::FullOutput& output) {
  if (state.exhausted() || output.ascii_text_only) return;
  const auto fonts = ctx.fonts();
  // The caches answer for one Fonts object: once the context has another, a character may have
  // gained or lost its glyph. It is held weakly, so the old fonts are not kept alive from here.
  if (covered_fonts_.lock() != fonts) {
    covered_.clear();
    covered_lists_.clear();
    covered_fonts_ = fonts;
  }
  ++frame_;
  std::vector<char32_t> chars;
  for (const ui::ClippedShape& s : output.shapes) {
    // Most shapes are no texts and most texts are ASCII: passed by here, without a call.
    if (const auto* t = std::get_if<ui::shape::TextShape>(&s.shape.v)) {
      if (t->ascii || !t->galley || t->galley->ascii) continue;
    } else if (!std::holds_alternative<std::vector<ui::Shape>>(s.shape.v) &&
               !std::holds_alternative<ui::shape::KeptShapes>(s.shape.v)) {
      continue;
    }
    scan(s.shape, *fonts, chars);
  }
  // Texts and lists no longer shown are let go.
  std::erase_if(covered_, [&](const auto& kv) { return kv.second.shown != frame_; });
  std::erase_if(covered_lists_, [&](const auto& kv) { return kv.second.shown != frame_; });
  if (chars.empty()) return;
  const auto missing = std::find_if(chars.begin(), chars.end(),
                                    [&](char32_t c) { return !fonts->has_glyph(kProbe, c); });
  if (missing == chars.end()) return;
  // One character decides per frame. If the font it brings lacks the character after all, the next
  // frame finds it missing again and moves on to the next untried script.
  std::optional<NewFont> font = state.next_font(cjk::classify(*missing));
  if (!font) {
    if (!state.exhausted()) ctx.request_repaint();
    return;
  }
  ui::FontDefinitions defs = ctx.font_definitions();
  std::optional<VerticalMetrics> ui_metrics;
  if (const auto it = defs.font_data.find("Inter"); it != defs.font_data.end() && it->second.bytes)
    ui_metrics = vertical_metrics(*it->second.bytes, it->second.index);
  const float offset = fallback_offset(ui_metrics, vertical_metrics(*font->bytes, font->face));
  ui::FontData data;
  data.bytes = font->bytes;
  data.index = font->face;
  data.tweak = {1.0f, offset, 0.0f};
  // This copies from data, so it must come before the move into added_, which keeps the unscaled
  // font for add_fallbacks.
  place(defs, font->name, data);
  added_.emplace_back(font->name, std::move(data));
  ctx.set_fonts(std::move(defs));
  ctx.request_repaint();
}

void CjkFontPlugin::add_fallbacks(ui::FontDefinitions& defs) const {
  // In the order they were added, so that they keep their priority among themselves; those the
  // definitions have already are not listed a second time.
  for (const auto& [name, data] : added_)
    if (!defs.font_data.contains(name)) place(defs, name, data);
}

void install_with(ui::Context& ctx, Sources sources) {
  if (ctx.has_plugin<CjkFontPlugin>()) return;
  ctx.add_plugin(std::make_shared<CjkFontPlugin>(std::move(sources)));
}

void keep_fallbacks(ui::Context& ctx, ui::FontDefinitions& defs) {
  (void)ctx.with_plugin<CjkFontPlugin>([&](CjkFontPlugin& p) { p.add_fallbacks(defs); });
}

}  // namespace corvanthel_ui::cjk_fonts

namespace corvanthel_ui::missing_char {

void collect(const corvanthel_uikit::Shape& shape, std::vector<char32_t>& chars) {
  namespace ui = corvanthel_uikit;
  if (const auto* list = std::get_if<std::vector<ui::Shape>>(&shape.v)) {
    for (const ui::Shape& s : *list) collect(s, chars);
    return;
  }
  const auto* text = std::get_if<ui::shape::TextShape>(&shape.v);
  if (!text || !text->galley || text->ascii) return;
  if (text->galley->ascii) return;
  const std::string& s = text->galley->text;
  for (std::size_t i = 0; i < s.size();) {
    // The ASCII characters of a text that has others (a "…" after a label) are none of the
    // scripts looked for.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t skip = 1;
    const std::size_t len = corvanthel_base::utf8_sequence(s, i, skip);
    if (len == 0) {
      i += skip;
      continue;
    }
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    // The mask keeps the first byte's payload, then each further byte adds six bits. For E3 81 82,
    // of length 3: E3 & 0F = 3, then 3 << 6 | 1 = C1, then C1 << 6 | 2 = 3042, all in hex.
    char32_t c = len == 1 ? byte(0) : byte(0) & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = c << 6 | (byte(k) & 0x3F);
    i += len;
    if (corvanthel_text::cjk::classify(c) == corvanthel_text::cjk::CjkClass::None) continue;
    if (chars.size() > 255) return;
    if (std::find(chars.begin(), chars.end(), c) == chars.end()) chars.push_back(c);
  }
}

}  // namespace corvanthel_ui::missing_char
