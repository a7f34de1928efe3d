/*
 * Keeps a collection of font faces, read with FreeType from built-in data, registered data and the
 * system's font folders, and grouped into families that are looked up by lowercase name.
 * `Impl::add` files new faces, after which the caller empties `resolved` and calls
 * `refresh_generics`. Lookups go through `Impl::find` to a family and through `Impl::closest` to a
 * face, whose bytes are fetched when needed. `loaded_face` goes one step further and keeps faces
 * open for FreeType and HarfBuzz. `resolve_postscript` and `postscript_of` translate between
 * PostScript names and family, weight and slant.
 */
#include "corvanthel_text/fonts.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "builtin_fonts.hpp"
#include "corvanthel_base/read_file.hpp"
#include "corvanthel_base/utf8.hpp"
#include "font_text.hpp"
#include "ft.hpp"
#include "loaded_face.hpp"

#include FT_MULTIPLE_MASTERS_H
#include FT_TRUETYPE_TABLES_H

namespace corvanthel_text::fonts {

namespace {

// Numbers both font sources and generations, across all databases in the process, so no two of
// them share a value.
std::atomic<std::uint64_t> g_next_data_id{1};

std::string remove_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

std::string lowercase(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Guessing from a PostScript name

ResolvedFont guess_from_postscript(std::string_view name) {
  // `ExampleSansPro-BoldIt` gives the family `Example Sans Pro`, weight 700 and italic. The split
  // is at the first hyphen, and a name without one keeps the default weight.
  ResolvedFont out;
  const std::size_t hyphen = name.find('-');
  const std::string_view base = name.substr(0, hyphen);
  const std::string_view style_part =
      hyphen == std::string_view::npos ? std::string_view() : name.substr(hyphen + 1);

  std::string_view trimmed = base;
  // Suffixes are tried in this order, one after the other, so `NamePSMT` loses `MT` and then `PS`.
  for (std::string_view suffix : {"MT", "PS", "Std", "Pro"})
    while (trimmed.ends_with(suffix)) trimmed.remove_suffix(suffix.size());

  // Split at case changes.
  std::vector<UChar32> cps;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(trimmed.size());) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(trimmed.data()), i,
            static_cast<std::int32_t>(trimmed.size()), c);
    cps.push_back(c < 0 ? 0xFFFD : c);
  }
  std::string spaced;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (i > 0 && u_isupper(cps[i])) {
      // A space goes before a capital after a small letter and before the last capital of a run
      // that leads into a small one: `ABCFont` becomes `ABC Font`, while `ABC` stays whole.
      const bool after_lower = u_islower(cps[i - 1]);
      const bool before_lower =
          u_isupper(cps[i - 1]) && i + 1 < cps.size() && u_islower(cps[i + 1]);
      if (after_lower || before_lower) spaced += ' ';
    }
    corvanthel_base::append_utf8(spaced, static_cast<char32_t>(cps[i]));
  }
  // `Pro` and `Std` return as words of the family name, while `MT` and `PS` stay dropped.
  if (base.size() > 2 && base.ends_with("Pro"))
    spaced += " Pro";
  else if (base.size() > 2 && base.ends_with("Std"))
    spaced += " Std";
  out.family = std::string(corvanthel_base::trim_unicode_whitespace(spaced));

  const std::string style = ascii_lower(style_part);
  auto has = [&](std::string_view w) { return style.find(w) != std::string::npos; };
  // Longer words come before the words they contain: `extralight` before `light`, and `semibold`
  // and `extrabold` before `bold`, which would otherwise match first. Without a match the default
  // weight stays.
  if (has("thin") || has("hairline"))
    out.weight = 100;
  else if (has("extralight") || has("ultralight"))
    out.weight = 200;
  else if (has("light"))
    out.weight = 300;
  else if (has("medium"))
    out.weight = 500;
  else if (has("semibold") || has("demibold") || has("demi"))
    out.weight = 600;
  else if (has("extrabold") || has("ultrabold") || has("heavy"))
    out.weight = 800;
  else if (has("black"))
    out.weight = 900;
  else if (has("bold"))
    out.weight = 700;
  // The short `it` counts only at the end, as in `boldit`; elsewhere it could be part of another
  // word.
  out.italic = has("italic") || style.ends_with("it") || has("oblique");
  return out;
}

// ---------------------------------------------------------------------------------------------
// System folders

std::vector<std::string> system_font_dirs(const cjk::EnvReader& env) {
  // The order matters: `Impl::add` keeps the spelling of a family seen first, and `Impl::closest`
  // prefers the earlier of two equal faces.
  std::vector<std::string> out = {"/System/Library/Fonts", "/Library/Fonts"};
  if (const std::optional<std::string> home = env("HOME"))
    out.push_back((std::filesystem::path(*home) / "Library/Fonts").string());
  return out;
}

std::vector<std::string> system_font_dirs() {
  return system_font_dirs([](std::string_view n) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(n).c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
}

void collect_font_files(const std::string& folder, std::uint32_t depth,
                        std::vector<std::string>& out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path path = it->path();
    std::error_code st_ec;
    // `status` follows symbolic links, so linked folders are entered as well; the depth limit is
    // what ends a loop of links.
    const fs::file_status st = fs::status(path, st_ec);
    if (!st_ec && fs::is_directory(st)) {
      if (depth < 8) collect_font_files(path.string(), depth + 1, out);
      continue;
    }
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") continue;
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    if (!corvanthel_base::is_valid_utf8(ext)) continue;
    const std::string lower = ascii_lower(ext);
    if (lower == "ttf" || lower == "otf" || lower == "ttc" || lower == "otc")
      out.push_back(path.string());
  }
}

std::vector<std::string_view> fallback_candidates(const cjk::ScriptOrder& order) {
  static constexpr std::string_view kHead[] = {
      "Noto Sans",    "Segoe UI",         "DejaVu Sans",     "Geeza Pro",
      "Arial Hebrew", "Noto Sans Arabic", "Noto Sans Hebrew"};
  static constexpr std::string_view kJapanese[] = {"Hiragino Sans",    "Hiragino Kaku Gothic ProN",
                                                   "Yu Gothic",        "Meiryo",
                                                   "Noto Sans CJK JP", "Noto Sans JP",
                                                   "IPAexGothic"};
  static constexpr std::string_view kSimplified[] = {
      "PingFang SC",  "Hiragino Sans GB",    "Microsoft YaHei",   "Noto Sans CJK SC",
      "Noto Sans SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Heiti SC"};
  static constexpr std::string_view kTraditional[] = {"PingFang TC",       "Microsoft JhengHei",
                                                      "Noto Sans CJK TC",  "Noto Sans TC",
                                                      "Hiragino Sans CNS", "Heiti TC"};
  static constexpr std::string_view kKorean[] = {"Apple SD Gothic Neo", "Malgun Gothic",
                                                 "Noto Sans CJK KR",    "Noto Sans KR",
                                                 "NanumGothic",         "UnDotum"};
  static constexpr std::string_view kTail[] = {"Arial Unicode MS", "Apple Color Emoji",
                                               "Segoe UI Emoji", "Noto Color Emoji"};
  // Han characters share code points across these languages but differ in shape, so the script
  // order decides whose fonts come first. Each script present in `order` adds its whole list
  // between the fixed head and tail.
  std::vector<std::string_view> out(std::begin(kHead), std::end(kHead));
  for (cjk::CjkScript s : order) {
    switch (s) {
      case cjk::CjkScript::Japanese:
        out.insert(out.end(), std::begin(kJapanese), std::end(kJapanese));
        break;
      case cjk::CjkScript::SimplifiedChinese:
        out.insert(out.end(), std::begin(kSimplified), std::end(kSimplified));
        break;
      case cjk::CjkScript::TraditionalChinese:
        out.insert(out.end(), std::begin(kTraditional), std::end(kTraditional));
        break;
      case cjk::CjkScript::Korean:
        out.insert(out.end(), std::begin(kKorean), std::end(kKorean));
        break;
    }
  }
  out.insert(out.end(), std::begin(kTail), std::end(kTail));
  return out;
}

// ---------------------------------------------------------------------------------------------
// The collection

struct FontDb::Impl {
  struct Source {
    std::uint64_t id = 0;
    // Mutable since const lookups fill it through `bytes_of`; they too have to run under the
    // engine's lock.
    mutable corvanthel_base::SharedBytes bytes;  // loaded on first use for files given by path
    std::string path;
  };
  struct Face {
    std::size_t source = 0;
    // The face's place within its file, not within `Family::faces`; faces that do not open leave
    // gaps.
    std::uint32_t index = 0;
    FaceInfo info;
  };
  struct Family {
    std::string name;
    std::vector<Face> faces;
  };

  std::vector<Source> sources;
  std::vector<Family> families;
  // Lowercase family name to index in `families`. Families are never removed, so indices last, but
  // pointers into the vector may not survive an `add`.
  std::unordered_map<std::string, std::size_t> by_lower;
  std::map<std::string, std::vector<std::size_t>, std::less<>> generics;
  std::vector<std::string> fallback;
  // Answers of `resolve_postscript` by name, guesses included, so it is emptied whenever fonts are
  // added.
  std::unordered_map<std::string, ResolvedFont> resolved;
  bool system_loaded = false;
  std::uint64_t generation = 0;

  // Faces opened for layout, by source and face index, with the face each request gave (which
  // added fonts may change). They live in a FreeType library of their own: the engine's database
  // serves several threads in turn (the interface and import jobs, each under the engine's
  // lock), and the library of the thread that opened a face ends with that thread. The library
  // is declared first so that it outlives its faces.
  std::optional<ft::Library> face_library;
  std::map<std::pair<std::uint64_t, std::uint32_t>, std::unique_ptr<LoadedFace>> loaded;
  std::map<std::tuple<std::string, std::uint16_t, bool>, LoadedFace*, std::less<>> loaded_for;

  const Family* find(std::string_view name) const {
    const auto it = by_lower.find(lowercase(name));
    return it == by_lower.end() ? nullptr : &families[it->second];
  }

  corvanthel_base::SharedBytes bytes_of(const Source& s) const {
    // A file is read once and then kept. A failed read is not remembered, so the next call tries
    // again.
    if (!s.bytes && !s.path.empty()) {
      auto read = corvanthel_base::read_regular_file(s.path);
      if (!read) return nullptr;
      s.bytes = corvanthel_base::share_bytes(std::move(*read));
    }
    return s.bytes;
  }

  FaceSource source_of(const Face& f) const {
    const Source& s = sources[f.source];
    return {s.id, bytes_of(s), f.index};
  }

  // Files every readable face of `bytes` under its family; the families that received faces,
  // in order of first appearance.
  std::vector<std::size_t> add(Source source, std::span<const std::uint8_t> bytes) {
    // `bytes` is passed apart from `source` because a system font's source holds only a path at
    // this point.
    std::vector<std::size_t> touched;
    const std::uint32_t count = ft::Face::count(bytes);
    std::vector<Face> parsed;
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::optional<ft::Face> face = ft::Face::open(bytes, i);
      if (!face) continue;
      std::optional<std::string> family = ft::family(face->get());
      if (!family) continue;
      Face f;
      f.index = i;
      f.info = {*family, ft::axes(face->get()), ft::weight(face->get()), ft::italic(face->get())};
      parsed.push_back(std::move(f));
      names.push_back(std::move(*family));
    }
    // With nothing readable the source is not stored and the caches stay valid.
    if (parsed.empty()) return touched;
    // A new face may suit an earlier request better. `loaded` can stay, since a source id and face
    // index still mean the same face.
    loaded_for.clear();
    const std::size_t source_index = sources.size();
    sources.push_back(std::move(source));
    for (std::size_t k = 0; k < parsed.size(); ++k) {
      const std::string key = lowercase(names[k]);
      auto it = by_lower.find(key);
      if (it == by_lower.end()) {
        it = by_lower.emplace(key, families.size()).first;
        families.push_back({names[k], {}});
      }
      Family& fam = families[it->second];
      parsed[k].source = source_index;
      // The face takes the family's first spelling, so a file naming itself `inter` is listed
      // under an existing `Inter`.
      parsed[k].info.family = fam.name;
      fam.faces.push_back(std::move(parsed[k]));
      if (std::find(touched.begin(), touched.end(), it->second) == touched.end())
        touched.push_back(it->second);
    }
    return touched;
  }

  // The score is the distance in weight, plus 10000 for the wrong slant, so slant goes first: for
  // 700 italic, a 400 italic scores 300 and beats a 700 upright at 10000. Ties go to the face
  // added first, and only an empty family gives null.
  const Face* closest(const Family& fam, std::uint16_t weight, bool italic) const {
    const Face* best = nullptr;
    std::uint64_t best_score = 0;
    for (const Face& f : fam.faces) {
      std::uint64_t score = static_cast<std::uint64_t>(std::abs(f.info.weight - weight));
      if (f.info.italic != italic) score += 10000;
      if (!best || score < best_score) {
        best = &f;
        best_score = score;
      }
    }
    return best;
  }
};

FontDb::FontDb() : impl_(std::make_unique<Impl>()) {
  // Built-in fonts go in first and so win ties against system faces of the same family.
  for (std::span<const std::uint8_t> font : builtin_fonts())
    (void)register_font_data(std::vector<std::uint8_t>(font.begin(), font.end()));
  refresh_generics();
}

FontDb::~FontDb() = default;
FontDb::FontDb(FontDb&&) noexcept = default;
FontDb& FontDb::operator=(FontDb&&) noexcept = default;

void FontDb::load_system_fonts() {
  if (impl_->system_loaded) return;
  // Set before the scan and never reset, so later calls do nothing even if files have since been
  // added.
  impl_->system_loaded = true;
  std::vector<std::string> paths;
  for (const std::string& dir : system_font_dirs()) collect_font_files(dir, 0, paths);
  if (std::optional<std::string> pingfang = cjk::mac_pingfang()) paths.push_back(*pingfang);
  for (const std::string& path : paths) {
    const auto bytes = corvanthel_base::read_regular_file(path);
    if (!bytes) continue;
    // Keeps the path alone; the bytes read here are dropped after the scan and `bytes_of` reads
    // the file again when a face is needed, so not every installed font stays in memory.
    Impl::Source source{g_next_data_id.fetch_add(1), nullptr, path};
    (void)impl_->add(std::move(source), *bytes);
  }
  impl_->resolved.clear();
  refresh_generics();
}

std::vector<std::string> FontDb::register_font_data(std::vector<std::uint8_t> data) {
  Impl::Source source{
      g_next_data_id.fetch_add(1), corvanthel_base::share_bytes(std::move(data)), {}};
  // Shares ownership of the data, which `add` still reads through the span after `source` has been
  // moved away.
  const corvanthel_base::SharedBytes bytes = source.bytes;
  std::vector<std::string> names;
  for (std::size_t fam : impl_->add(std::move(source), *bytes)) {
    const std::string& n = impl_->families[fam].name;
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const bool ha = a.starts_with('.');
    const bool hb = b.starts_with('.');
    if (ha != hb) return !ha;
    return lowercase(a) < lowercase(b);
  });
  impl_->resolved.clear();
  refresh_generics();
  return names;
}

void FontDb::refresh_generics() {
  auto fill = [&](std::string_view family, std::initializer_list<std::string_view> generics) {
    const auto it = impl_->by_lower.find(lowercase(family));
    if (it == impl_->by_lower.end()) return;
    for (std::string_view g : generics) {
      std::vector<std::size_t>& list = impl_->generics[std::string(g)];
      if (list.empty()) list.push_back(it->second);
    }
  };
  fill("Inter", {"sans-serif", "serif", "system-ui", "ui-sans-serif"});
  fill("JetBrains Mono", {"monospace", "ui-monospace"});
  // Rebuilt from nothing, as a font just added may belong before those already listed.
  impl_->fallback.clear();
  for (std::string_view name : fallback_candidates(cjk::script_order(cjk::ui_locale())))
    if (impl_->find(name)) impl_->fallback.emplace_back(name);
  impl_->generation = g_next_data_id.fetch_add(1);
}

std::uint64_t FontDb::generation() const { return impl_->generation; }

std::vector<std::string> FontDb::families() const {
  std::vector<std::pair<std::string, std::string>> keyed;
  // Dot names are hidden here, and therefore `resolve_postscript`, which walks this list, does not
  // search them either.
  for (const Impl::Family& f : impl_->families)
    if (!f.name.starts_with('.')) keyed.emplace_back(lowercase(f.name), f.name);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [key, name] : keyed)
    if (out.empty() || out.back() != name) out.push_back(std::move(name));
  return out;
}

std::vector<FaceInfo> FontDb::faces(std::string_view family) const {
  std::vector<FaceInfo> out;
  if (const Impl::Family* fam = impl_->find(family))
    for (const Impl::Face& f : fam->faces) out.push_back(f.info);
  return out;
}

std::vector<std::pair<FaceInfo, FaceSource>> FontDb::face_sources(std::string_view family) const {
  std::vector<std::pair<FaceInfo, FaceSource>> out;
  if (const Impl::Family* fam = impl_->find(family))
    for (const Impl::Face& f : fam->faces) out.emplace_back(f.info, impl_->source_of(f));
  return out;
}

// The source comes back even if its file can no longer be read; its `bytes` are null then.
std::optional<FaceSource> FontDb::closest_face(std::string_view family, std::uint16_t weight,
                                               bool italic) const {
  const Impl::Family* fam = impl_->find(family);
  if (!fam) return std::nullopt;
  const Impl::Face* f = impl_->closest(*fam, weight, italic);
  if (!f) return std::nullopt;
  return impl_->source_of(*f);
}

std::vector<char32_t> FontDb::charmap(std::string_view family, std::uint16_t weight, bool italic) {
  std::vector<char32_t> out;
  LoadedFace* loaded = loaded_face(family, weight, italic);
  if (!loaded || !loaded->ft || !(*loaded->ft)->charmap) return out;
  ft::Face* face = &*loaded->ft;
  FT_UInt glyph = 0;
  FT_ULong c = FT_Get_First_Char(face->get(), &glyph);
  // Glyph 0 marks the end of the walk; the character code cannot, as 0 is a legal code.
  while (glyph != 0) {
    // Left out are surrogates and codes past U+10FFFF, controls, white space other than the plain
    // space, and variation selectors (U+FE00 to U+FE0F), which only alter the character before
    // them.
    const bool valid = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    const bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    const bool space =
        c != 0x20 && corvanthel_base::is_unicode_whitespace(static_cast<char32_t>(c));
    const bool selector = c >= 0xFE00 && c <= 0xFE0F;
    if (valid && !control && !space && !selector) out.push_back(static_cast<char32_t>(c));
    c = FT_Get_Next_Char(face->get(), c, &glyph);
  }
  // FreeType walks most character maps in ascending order already.
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

const std::vector<std::string>& FontDb::fallback() const { return impl_->fallback; }

std::vector<std::string> FontDb::generic(std::string_view name) const {
  std::vector<std::string> out;
  const auto it = impl_->generics.find(name);
  if (it != impl_->generics.end())
    for (std::size_t f : it->second) out.push_back(impl_->families[f].name);
  return out;
}

bool FontDb::has_family(std::string_view family) const { return impl_->find(family) != nullptr; }

std::size_t FontDb::resolved_cache_size() const { return impl_->resolved.size(); }

void LoadedFace::read_metrics() {
  FT_Face f = ft->get();
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f, FT_SFNT_HHEA));
  metrics.ascent = f->ascender;
  metrics.descent = f->descender;
  // The `hhea` values replace FreeType's own unless both are zero, which is taken as an unset
  // table.
  if (hhea && (hhea->Ascender != 0 || hhea->Descender != 0)) {
    metrics.ascent = hhea->Ascender;
    metrics.descent = hhea->Descender;
  }
  metrics.underline_position = static_cast<float>(f->underline_position);
  metrics.underline_thickness = static_cast<float>(f->underline_thickness);
  // FreeType marks a missing OS/2 table with version 0xFFFF.
  metrics.strikeout = os2 && os2->version != 0xFFFF;
  if (metrics.strikeout) {
    metrics.strikeout_position = static_cast<float>(os2->yStrikeoutPosition);
    metrics.strikeout_size = static_cast<float>(os2->yStrikeoutSize);
  }
}

// Two caches work together: `loaded_for` answers a request, and `loaded` holds one opened face for
// all requests that end at it, such as 400 and 450 in a family with one face. The pointer stays
// good when fonts are added, because `loaded` drops nothing and keeps each face behind its own
// pointer.
LoadedFace* FontDb::loaded_face(std::string_view family, std::uint16_t weight, bool italic) {
  // Holds a view, not a copy; the transparent comparison lets a repeated request be answered
  // without building a string.
  const auto request = std::tuple(family, weight, italic);
  if (const auto it = impl_->loaded_for.find(request); it != impl_->loaded_for.end())
    return it->second;
  LoadedFace* out = nullptr;
  if (const std::optional<FaceSource> src = closest_face(family, weight, italic)) {
    auto& slot = impl_->loaded[std::pair(src->id, src->index)];
    // A slot whose file could not be read or opened stays without `ft` and is not tried again.
    if (!slot) {
      if (!impl_->face_library) impl_->face_library.emplace();
      slot = std::make_unique<LoadedFace>();
      slot->src = *src;
      if (src->bytes)
        slot->ft = ft::Face::open(impl_->face_library->get(), *src->bytes, src->index);
      if (slot->ft) {
        // The blob does not copy the data. `slot->src` shares ownership of it and has to live as
        // long as the HarfBuzz face and font.
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(src->bytes->data()),
                                         static_cast<unsigned>(src->bytes->size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        slot->hb = hb_face_create(blob, src->index);
        hb_blob_destroy(blob);
        slot->font = hb_font_create(slot->hb);
        slot->weight = ft::weight(slot->ft->get());
        slot->italic = ft::italic(slot->ft->get());
        slot->upem = (*slot->ft)->units_per_EM ? (*slot->ft)->units_per_EM : 1000.0f;
        slot->read_metrics();
        slot->read_first_256();
      }
    }
    if (slot->ft) out = slot.get();
  }
  // Failures are cached as null until new fonts clear the map.
  impl_->loaded_for.emplace(std::tuple(std::string(family), weight, italic), out);
  return out;
}

std::size_t FontDb::loaded_face_count() const { return impl_->loaded.size(); }

// ---------------------------------------------------------------------------------------------
// PostScript names

ResolvedFont FontDb::resolve_postscript(std::string_view name) {
  const std::string key(name);
  if (const auto it = impl_->resolved.find(key); it != impl_->resolved.end()) return it->second;
  const ResolvedFont g = guess_from_postscript(name);

  std::optional<ResolvedFont> found;
  // Opening every font would be slow, so only families starting with the guess's first word are
  // checked: `ArialMT` leads to those starting with `arial`.
  const std::string first = lowercase(std::string_view(g.family).substr(0, g.family.find(' ')));
  for (const std::string& candidate : families()) {
    if (!remove_spaces(lowercase(candidate)).starts_with(first)) continue;
    const Impl::Family* fam = impl_->find(candidate);
    if (!fam) continue;
    for (const Impl::Face& f : fam->faces) {
      const FaceSource src = impl_->source_of(f);
      if (!src.bytes) continue;
      std::optional<ft::Face> face = ft::Face::open(*src.bytes, src.index);
      if (!face) continue;
      // Name 6 is the PostScript name, and only an equal one counts as exact.
      if (ft::name(face->get(), 6) != std::optional<std::string>(key)) continue;
      const double w = std::clamp(std::round(static_cast<double>(f.info.weight)), 0.0, 65535.0);
      found = ResolvedFont{candidate, static_cast<std::uint16_t>(w), f.info.italic, true};
      break;
    }
    if (found) break;
  }
  ResolvedFont out = found.value_or(ResolvedFont{g.family, g.weight, g.italic, false});
  // The split into words may differ from the real name: `PingFangSC` is guessed as `Ping Fang SC`,
  // and comparing without spaces finds `PingFang SC`.
  if (!found && !has_family(g.family)) {
    const std::string want = ascii_lower(remove_spaces(g.family));
    for (const std::string& f : families()) {
      if (ascii_lower(remove_spaces(f)) == want) {
        out.family = f;
        break;
      }
    }
  }
  impl_->resolved[key] = out;
  return out;
}

bool FontDb::renders_as_named(std::string_view family,
                              std::optional<std::string_view> postscript_name) {
  // True for an empty family too, as there is no name to miss. Otherwise the PostScript name gets
  // a chance, exactly or through its guessed family.
  if (family.empty() || has_family(family)) return true;
  if (!postscript_name) return false;
  const ResolvedFont r = resolve_postscript(*postscript_name);
  if (r.exact) return true;
  const Impl::Family* fam = impl_->find(r.family);
  return fam != nullptr;
}

std::optional<std::string> FontDb::postscript_of(std::string_view family, std::uint16_t weight,
                                                 bool italic) const {
  const Impl::Family* fam = impl_->find(family);
  if (!fam) return std::nullopt;
  const Impl::Face* f = impl_->closest(*fam, weight, italic);
  // The nearest face may still be a poor match. The slant must agree, and a face without axes may
  // be off by at most 50, so a 400 face serves a request for 450 but not for 500.
  if (!f || f->info.italic != italic) return std::nullopt;
  if (f->info.axes.empty() && std::abs(f->info.weight - weight) > 50.0f) return std::nullopt;
  const FaceSource src = impl_->source_of(*f);
  if (!src.bytes) return std::nullopt;
  std::optional<ft::Face> face = ft::Face::open(*src.bytes, src.index);
  if (!face) return std::nullopt;
  FT_MM_Var* mm = nullptr;
  if (!FT_HAS_MULTIPLE_MASTERS(face->get()) || FT_Get_MM_Var(face->get(), &mm) != 0 || !mm)
    return ft::name(face->get(), 6);
  std::optional<FT_UInt> axis;
  for (FT_UInt i = 0; i < mm->num_axis; ++i)
    if (mm->axis[i].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
      axis = i;
      break;
    }
  std::optional<std::string> out;
  bool decided = false;
  if (axis) {
    for (FT_UInt n = 0; n < mm->num_namedstyles && !decided; ++n) {
      const FT_Var_Named_Style& ns = mm->namedstyle[n];
      if (!ns.coords) continue;
      // Coordinates are 16.16 fixed point: 700 is stored as 45875200.
      if (std::abs(ns.coords[*axis] / 65536.0 - weight) >= 0.5) continue;
      // Set before a name is known: a matching instance without a usable name gives no result, not
      // the default's name.
      decided = true;
      if (ns.psid != 0xFFFF && ns.psid != 0) {
        if (auto ps = ft::name(face->get(), static_cast<std::uint16_t>(ns.psid))) {
          out = ps;
          break;
        }
      }
      // Otherwise the name is built from the family prefix in name 25, or name 6 up to its hyphen,
      // and the instance's own name: `Inter` and `Semi Bold` give `Inter-SemiBold`.
      std::optional<std::string> prefix = ft::name(face->get(), 25);
      if (!prefix) {
        if (auto ps = ft::name(face->get(), 6)) prefix = ps->substr(0, ps->find('-'));
      }
      const std::optional<std::string> sub =
          ft::name(face->get(), static_cast<std::uint16_t>(ns.strid));
      if (prefix && sub) out = *prefix + "-" + remove_spaces(*sub);
    }
    // Without a matching instance, name 6 fits only the default weight.
    if (!decided && std::abs(mm->axis[*axis].def / 65536.0 - weight) < 0.5)
      out = ft::name(face->get(), 6);
  } else {
    out = ft::name(face->get(), 6);
  }
  // Frees what `FT_Get_MM_Var` allocated, so no code between the two may return early.
  FT_Done_MM_Var(ft::library(), mm);
  return out;
}

}  // namespace corvanthel_text::fonts
