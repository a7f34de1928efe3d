// Text and run edits of a text layer: replacing a byte range, or many at once, with the runs kept
// consistent, styling characters and paragraphs over a range, and the conversions between
// character positions and byte offsets.
#include <algorithm>

#include "core/common_params.hpp"
#include "corvanthel_text/layout.hpp"
#include "type/type_cmds.hpp"

namespace corvanthel_engine::type_cmds {

namespace {

bool is_lead(char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }

// The new run lengths after bytes [s, e) became `k` bytes: each run loses its overlap with the
// range, and the run holding the character before `s` (run 0 at the very start) receives `k`.
template <typename Run, typename Style>
std::vector<Run> replaced_runs(const std::vector<std::pair<std::size_t, Style>>& runs,
                               std::size_t s, std::size_t e, std::size_t k) {
  std::size_t receiving = 0;
  if (s > 0) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::size_t end = at + runs[i].first;
      if (at < s && s <= end) {
        receiving = i;
        break;
      }
      at = end;
    }
  }
  std::vector<Run> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t r0 = at, r1 = at + runs[i].first;
    at = r1;
    const std::size_t lo = std::max(r0, s), hi = std::min(r1, e);
    const std::size_t overlap = hi > lo ? hi - lo : 0;
    push_merge(out, runs[i].first - overlap + (i == receiving ? k : 0), runs[i].second);
  }
  return out;
}

// Gives the edited layer its new runs (a run over the whole text in the style of the first old
// run when an edit left none) and its summary.
void install_runs(text::TextLayer& layer,
                  const std::vector<std::pair<std::size_t, text::CharStyle>>& chars,
                  const std::vector<std::pair<std::size_t, text::ParagraphStyle>>& paras,
                  std::vector<text::TextRun> new_chars, std::vector<text::ParagraphRun> new_paras) {
  if (new_chars.empty())
    new_chars.push_back(
        {layer.text.size(), chars.empty() ? text::CharStyle{} : chars.front().second});
  if (new_paras.empty())
    new_paras.push_back(
        {layer.text.size(), paras.empty() ? text::ParagraphStyle{} : paras.front().second});
  layer.runs = std::move(new_chars);
  layer.paragraphs = std::move(new_paras);
  layer.sync_summary();
}

// The runs after every range of `ranges` became `k` bytes: kept bytes keep their style, and each
// replacement takes the style of the byte before its range (of the first run at the very start),
// as replacing the ranges one by one from the last does.
template <typename Run, typename Style>
std::vector<Run> runs_after(const std::vector<std::pair<std::size_t, Style>>& runs,
                            const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
                            std::size_t length, std::size_t k) {
  std::vector<Run> out;
  if (runs.empty()) return out;
  // One cursor through the runs for the kept bytes, one for the styles before the ranges; both
  // only move forward.
  std::size_t emit = 0, emit_start = 0;
  const auto keep = [&](std::size_t from, std::size_t to) {
    while (from < to && emit < runs.size()) {
      const std::size_t run_end = emit_start + runs[emit].first;
      if (run_end <= from) {
        emit_start = run_end;
        ++emit;
        continue;
      }
      const std::size_t piece = std::min(run_end, to) - from;
      push_merge(out, piece, runs[emit].second);
      from += piece;
    }
  };
  std::size_t look = 0, look_start = 0;
  const auto style_before = [&](std::size_t s) -> const Style& {
    if (s == 0) return runs.front().second;
    while (look + 1 < runs.size() && look_start + runs[look].first < s) {
      look_start += runs[look].first;
      ++look;
    }
    return runs[look].second;
  };
  std::size_t at = 0;
  for (const auto& [s, e] : ranges) {
    keep(at, s);
    push_merge(out, k, style_before(s));
    at = e;
  }
  keep(at, length);
  return out;
}

}  // namespace

std::size_t byte_of_char(std::string_view text, std::size_t index) {
  std::size_t n = 0;
  for (std::size_t b = 0; b < text.size(); ++b) {
    if (!is_lead(text[b])) continue;
    if (n == index) return b;
    ++n;
  }
  return text.size();
}

std::size_t chars_before(std::string_view text, std::size_t byte) {
  const std::size_t end = std::min(byte, text.size());
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), is_lead));
}

void replace_text(text::TextLayer& layer, std::size_t start, std::size_t end,
                  std::string_view replacement) {
  const std::string inserted = norm_text(replacement);
  const std::size_t len = layer.text.size();
  const std::size_t s = std::min(start, len);
  const std::size_t e = std::max(std::min(end, len), s);
  const auto chars = layer.char_runs();
  const auto paras = layer.paragraph_runs();
  auto new_chars = replaced_runs<text::TextRun>(chars, s, e, inserted.size());
  auto new_paras = replaced_runs<text::ParagraphRun>(paras, s, e, inserted.size());
  layer.text.replace(s, e - s, inserted);
  install_runs(layer, chars, paras, std::move(new_chars), std::move(new_paras));
}

void replace_ranges(text::TextLayer& layer, std::vector<std::pair<std::size_t, std::size_t>> ranges,
                    std::string_view replacement) {
  const std::string inserted = norm_text(replacement);
  const std::size_t len = layer.text.size();
  // Clamped to the text, in order; a range that overlaps the one before starts at its end.
  std::sort(ranges.begin(), ranges.end());
  std::size_t floor = 0;
  for (auto& [s, e] : ranges) {
    s = std::max(std::min(s, len), floor);
    e = std::max(std::min(e, len), s);
    floor = e;
  }
  std::string next;
  next.reserve(len + ranges.size() * inserted.size());
  std::size_t at = 0;
  for (const auto& [s, e] : ranges) {
    next.append(layer.text, at, s - at);
    next += inserted;
    at = e;
  }
  next.append(layer.text, at, std::string::npos);
  const auto chars = layer.char_runs();
  const auto paras = layer.paragraph_runs();
  auto new_chars = runs_after<text::TextRun>(chars, ranges, len, inserted.size());
  auto new_paras = runs_after<text::ParagraphRun>(paras, ranges, len, inserted.size());
  layer.text = std::move(next);
  install_runs(layer, chars, paras, std::move(new_chars), std::move(new_paras));
}

void style_range(text::TextLayer& layer, std::size_t start, std::size_t end,
                 const std::function<void(text::CharStyle&)>& change) {
  const auto runs = layer.char_runs();
  std::vector<text::TextRun> out;
  if (layer.text.empty()) {
    text::CharStyle style = runs.empty() ? text::CharStyle{} : runs.front().second;
    change(style);
    out.push_back({0, std::move(style)});
  } else {
    std::size_t at = 0;
    for (const auto& [len, style] : runs) {
      const std::size_t r0 = at, r1 = at + len;
      at = r1;
      const std::size_t h = std::clamp(start, r0, r1);
      const std::size_t m = std::clamp(std::max(end, start), r0, r1);
      push_merge(out, h - r0, style);
      if (m > h) {
        text::CharStyle changed = style;
        change(changed);
        push_merge(out, m - h, changed);
      }
      push_merge(out, r1 - m, style);
    }
  }
  layer.runs = std::move(out);
  layer.sync_summary();
}

void style_paragraphs(text::TextLayer& layer, std::size_t start, std::size_t end,
                      const std::function<void(text::ParagraphStyle&)>& change) {
  const auto runs = layer.paragraph_runs();
  const auto paragraphs = corvanthel_text::layout::split_paragraphs(layer.text);
  const std::size_t len = layer.text.size();
  std::vector<text::ParagraphRun> out;
  std::optional<text::ParagraphStyle> first;
  std::size_t run = 0, run_start = 0;
  for (std::size_t p = 0; p < paragraphs.size(); ++p) {
    const auto [p0, p1] = paragraphs[p];
    // The style of the last run starting at or before the paragraph.
    while (run + 1 < runs.size() && run_start + runs[run].first <= p0) {
      run_start += runs[run].first;
      ++run;
    }
    text::ParagraphStyle style = runs.empty() ? text::ParagraphStyle{} : runs[run].second;
    const bool hit =
        start < end ? (p0 < end && start < p1)
                    : ((p0 <= start && start < p1) || (start == len && p + 1 == paragraphs.size()));
    if (hit) change(style);
    if (!first) first = style;
    push_merge(out, p1 - p0, style);
  }
  if (out.empty()) out.push_back({0, first.value_or(text::ParagraphStyle{})});
  layer.paragraphs = std::move(out);
}

std::pair<std::size_t, std::size_t> range_param(std::string_view text, const json::Value& params) {
  const json::Value* r = params::value_of(params, params::common::kRange);
  if (!r || !r->is_array() || r->as_array().size() != 2) return {0, text.size()};
  const auto& a = r->as_array();
  const std::size_t s = a[0].kind() == json::Kind::UInt ? a[0].as_uint() : 0;
  const std::size_t e = a[1].kind() == json::Kind::UInt ? a[1].as_uint() : s;
  return {byte_of_char(text, std::min(s, e)), byte_of_char(text, std::max(s, e))};
}

}  // namespace corvanthel_engine::type_cmds
