// Replacing many byte ranges of a text layer in one pass.
#include <algorithm>

#include "type/type_cmds.hpp"

namespace corvanthel_engine::type_cmds {

namespace {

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

}  // namespace corvanthel_engine::type_cmds
