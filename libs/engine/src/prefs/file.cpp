// The preferences file: its text and its atomic replacement.
#include "corvanthel_engine/prefs_file.hpp"

#include <cstdint>
#include <span>

#include "corvanthel_format/atomic.hpp"

namespace corvanthel_engine::prefs {

// The written JSON with a line end added, so the file closes with a full line.
std::string prefs_file_text(const corvanthel_base::json::Value& value) {
  std::string text = corvanthel_base::json::write_pretty(value);
  text += '\n';
  return text;
}

corvanthel_base::Expected<void, EngineError> write_prefs_file(
    const std::filesystem::path& path, const corvanthel_base::json::Value& value) {
  const std::string text = prefs_file_text(value);
  corvanthel_format::atomic::RealFs fs;
  // A view of `text`, not a copy, so `text` has to live until the write is done.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // A failed write comes back as an engine error carrying the writer's own text.
  if (auto written = corvanthel_format::atomic::atomic_write_with(fs, 0, 0, path, bytes); !written)
    return std::unexpected(EngineError::failed(to_string(written.error())));
  return {};
}

}  // namespace corvanthel_engine::prefs
