/*
 * Joins font lookup, layout and PSD output behind `TextEngine`, and keeps one process-wide engine
 * next to its mutex. `tysh` completes missing PostScript names before the layer is written, and
 * `pair_kerning` lays the text out twice to find what kerning did between two characters. Code
 * that calls `shared_engine` has to hold `shared_lock` itself, while `shared` hands out the lock
 * and the engine together.
 */
#include "corvanthel_text/engine.hpp"

#include <cmath>
#include <cstdlib>

#include "corvanthel_text/psd.hpp"

namespace corvanthel_text {

namespace T = corvanthel_doc::text;

TextEngine TextEngine::with_system_fonts() {
  TextEngine e;
  e.fonts.load_system_fonts();
  return e;
}

namespace {

struct Shared {
  std::mutex lock;
  TextEngine engine;
  Shared() {
    // Only the variable's presence counts, not its value.
    if (std::getenv("CORVANTHEL_NO_SYSTEM_FONTS") == nullptr) engine.fonts.load_system_fonts();
  }
};

Shared& shared_state() {
  static Shared* const state = new Shared();  // lives until the process exits
  return *state;
}

// The x of the first cluster that starts at `a` and of the first that starts at `b`, on one
// line, the first left-to-right: their difference.
std::optional<float> measure(const layout::TextLayout& l, std::size_t a, std::size_t b) {
  const layout::ClusterInfo* ca = nullptr;
  const layout::ClusterInfo* cb = nullptr;
  for (const auto& c : l.clusters) {
    if (!ca && c.start == a) ca = &c;
    if (!cb && c.start == b) cb = &c;
  }
  if (!ca || !cb || ca->line != cb->line || ca->rtl) return std::nullopt;
  return cb->x - ca->x;
}

bool is_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::mutex& shared_lock() { return shared_state().lock; }
TextEngine& shared_engine() { return shared_state().engine; }
SharedGuard shared() { return {std::unique_lock(shared_state().lock), shared_state().engine}; }

std::vector<std::uint8_t> TextEngine::tysh(const T::TextLayer& layer,
                                       const std::optional<std::array<float, 4>>& bounds,
                                       double resolution) {
  const bool all_named = std::all_of(layer.runs.begin(), layer.runs.end(), [](const T::TextRun& r) {
    return r.style.postscript_name.has_value();
  });
  if (all_named) return psd::build_tysh(layer, bounds, static_cast<float>(resolution));
  // The layer is copied only when some run lacks a name.
  T::TextLayer copy = layer;
  for (T::TextRun& r : copy.runs) {
    if (r.style.postscript_name) continue;
    const std::string family = r.style.font_family.empty() ? "Inter" : r.style.font_family;
    // Stays empty when `postscript_of` finds no face close enough.
    r.style.postscript_name = fonts.postscript_of(family, r.style.weight, r.style.italic);
  }
  return psd::build_tysh(copy, bounds, static_cast<float>(resolution));
}

std::optional<float> TextEngine::pair_kerning(const T::TextLayer& layer, std::size_t pos,
                                              float resolution) {
  const std::string& text = layer.text;
  // `pos` has to be the first byte of a character, so continuation bytes (10xxxxxx) are refused.
  if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
    return std::nullopt;
  if (is_break(text[pos])) return std::nullopt;
  std::size_t next = pos + 1;
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
  if (next >= text.size() || is_break(text[next])) return std::nullopt;

  // A pair drawn as one cluster has none starting at `next`, and then there is no answer.
  const auto first = measure(layouter.layout(fonts, layer, resolution), pos, next);
  if (!first) return std::nullopt;

  const auto runs = layer.char_runs();
  std::size_t at = 0;
  std::optional<T::CharStyle> style;
  for (const auto& [len, s] : runs) {
    // The strict comparison passes over empty runs.
    if (at + len > pos) {
      style = s;
      break;
    }
    at += len;
  }
  if (!style) return std::nullopt;
  // Points to pixels: 10 pt at 144 dpi is 20.
  const float size = style->size_pt * (resolution > 0.0f ? resolution / 72.0f : 1.0f);
  if (!(size > 0.0f)) return std::nullopt;

  // The pair's first character as a run of its own without kerning.
  T::TextLayer bare = layer;
  bare.runs.clear();
  at = 0;
  for (const auto& [len, s] : runs) {
    const std::size_t end = at + len;
    auto add = [&](std::size_t a, std::size_t b, const T::CharStyle& st) {
      if (b > a) bare.runs.push_back({b - a, st});
    };
    if (end <= pos || at >= next) {
      add(at, end, s);
    } else {
      // Cuts the run around the character: 5 bytes with `pos` 2 and `next` 3 become runs of 2, 1
      // and 2, so the total length stays the same.
      add(at, pos, s);
      T::CharStyle off = *style;
      off.kerning = T::Kerning::Off;
      off.kern = 0.0f;
      add(pos, next, off);
      add(next, end, s);
    }
    at = end;
  }
  const auto second = measure(layouter.layout(fonts, bare, resolution), pos, next);
  if (!second) return std::nullopt;
  // Thousandths of the font size: 11 against 12 at size 20 gives -50.
  return (*first - *second) / size * 1000.0f;
}

}  // namespace corvanthel_text
