// Display colour: the encode table, canvas conversion for the screen, monitor choice and the
// monitor status record.
#include "corvanthel_engine/display_color.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "corvanthel_cms/transform.hpp"

namespace corvanthel_engine::display_color {

namespace {

namespace json = corvanthel_base::json;

// Bytes converted through the monitor transform at a time, so the scratch copy stays bounded.
constexpr std::size_t kChunkBytes = 4194304;

json::Value text_or_null(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value{}; }

std::uint8_t alpha_byte(float a) {
  // NaN passes through clamp, and converting it to an integer is undefined, so it becomes
  // transparent here. Otherwise the value rounds to nearest: 0.5 gives 127.5 + 0.5, which is 128.
  if (std::isnan(a)) return 0;
  return static_cast<std::uint8_t>(std::min(std::trunc(std::clamp(a, 0.0f, 1.0f) * 255.0f + 0.5f), 255.0f));
}

// There is no upper limit here: an input of 4.0 gives about 1.82, so callers that need at most 1
// must clamp.
float srgb_encode(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f; }

}  // namespace

std::string_view MonitorDetection::name() const {
  // The names are indexed by the variant's active alternative, so they must stay in the order in
  // which the alternatives of state are declared.
  static constexpr std::string_view kNames[] = {"unsupported", "pending", "failed", "found", "retained"};
  return kNames[state.index()];
}

std::string MonitorStatus::summary() const {
  if (reason) return profile + " (" + std::string(source) + ": " + *reason + ")";
  return profile + " (" + std::string(source) + ")";
}

json::Value MonitorStatus::to_value() const {
  json::Object detection_json{{"state", json::Value(detection.name())}};
  // Only the failed and retained states carry a reason. It goes inside the detection object, apart
  // from the top-level reason, which belongs to the status itself.
  if (const auto* f = std::get_if<MonitorDetection::Failed>(&detection.state))
    detection_json.insert_or_assign("reason", json::Value(f->reason));
  if (const auto* r = std::get_if<MonitorDetection::Retained>(&detection.state))
    detection_json.insert_or_assign("reason", json::Value(r->reason));
  return json::Object{{"detection", json::Value(std::move(detection_json))},
                      {"display", text_or_null(display)},
                      {"fingerprint", json::Value(fingerprint)},
                      {"profile", json::Value(profile)},
                      {"profileName", text_or_null(profile_name)},
                      {"reason", text_or_null(reason)},
                      {"requested", json::Value(requested)},
                      {"source", json::Value(source)}};
}

// Maps a linear value scaled to 0..65535 to its sRGB byte. Entry 100 lies on the straight part of
// the curve and gives 5; entry 32768 lies on the power part and gives 188.
const std::array<std::uint8_t, 65536>& encode_table() {
  // Built by the first caller while concurrent callers wait, read-only afterwards.
  static const std::array<std::uint8_t, 65536> table = [] {
    std::array<std::uint8_t, 65536> t{};
    const float exponent = 0.41666666f;
    for (std::size_t i = 0; i < 65532; i += 4) {
      for (std::size_t k = i; k < i + 4; ++k) {
        const float v = static_cast<float>(k) / 65535.0f;
        const float e = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, exponent) - 0.055f;
        t[k] = static_cast<std::uint8_t>(std::min(std::trunc(e * 255.0f + 0.5f), 255.0f));
      }
    }
    // The loop above stops at 65532, so the top four entries are filled here; the formula would
    // round to 255 for them as well.
    for (std::size_t k = 65532; k < 65536; ++k) t[k] = 255;
    return t;
  }();
  return table;
}

std::vector<std::uint8_t> CanvasDisplay::to_rgba8(const corvanthel_compose::Buffer& buffer) const {
  std::vector<std::uint8_t> out;
  if (linear) {
    const auto& table = encode_table();
    const std::size_t count = buffer.width() * buffer.height();
    // Zero filling decides what missing data looks like: pixels the buffer does not hold stay
    // transparent black, and a NaN colour channel stays 0.
    out.assign(count * 4, 0);
    const std::size_t n = std::min(count, buffer.pixels.size());
    for (std::size_t i = 0; i < n; ++i) {
      const auto& px = buffer.pixels[i];
      for (std::size_t c = 0; c < 3; ++c) {
        const float v = px[c];
        if (std::isnan(v)) continue;
        // Clamping first keeps the index within the table, infinities included: 0.5 becomes 32768
        // and 1.0 becomes 65535.
        const std::size_t index = static_cast<std::size_t>(std::trunc(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f));
        out[i * 4 + c] = index < table.size() ? table[index] : 255;
      }
      // Alpha is coverage, not light, so it is scaled without the sRGB curve.
      out[i * 4 + 3] = alpha_byte(px[3]);
    }
  } else {
    out = buffer.to_rgba8();
  }
  // The monitor transform works on the encoded bytes, so it has to come after either branch above.
  // The chunk size is a multiple of four, so no pixel is split between chunks, and the source is
  // copied because the result overwrites the same range.
  if (transform) {
    std::vector<std::uint8_t> scratch;
    for (std::size_t at = 0; at < out.size(); at += kChunkBytes) {
      const std::size_t len = std::min(kChunkBytes, out.size() - at);
      scratch.assign(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + len));
      transform->convert_u8(scratch, 4, std::span<std::uint8_t>(out).subspan(at, len), 4, true);
    }
  }
  return out;
}

corvanthel_compose::Buffer CanvasDisplay::texture_buffer(corvanthel_compose::Buffer buffer) const {
  if (!linear) return buffer;
  corvanthel_compose::Buffer out = std::move(buffer);
  // Colours above 1 stay above 1 after encoding instead of being cut to white; negative values and
  // NaN become 0, and alpha is left alone. The monitor transform is not applied on this path.
  for (auto& px : out.pixels)
    for (std::size_t c = 0; c < 3; ++c) px[c] = srgb_encode(std::isnan(px[c]) ? 0.0f : std::clamp(px[c], 0.0f, 65504.0f));
  return out;
}

// Picks the display that shares the largest area with the window, both given as x, y, width,
// height. A window spanning x 1800 to 2200 over two displays that meet at 1920 overlaps them by
// 120 and 280 columns, so the second wins. Without any overlap the result is empty.
std::optional<std::uint32_t> display_at(const std::vector<Display>& displays, const std::array<double, 4>& window) {
  std::optional<std::uint32_t> best;
  double best_area = 0.0;
  for (const Display& d : displays) {
    const double w = std::min(d.frame[0] + d.frame[2], window[0] + window[2]) - std::max(d.frame[0], window[0]);
    const double h = std::min(d.frame[1] + d.frame[3], window[1] + window[3]) - std::max(d.frame[1], window[1]);
    const double area = w > 0.0 && h > 0.0 ? w * h : 0.0;
    // On equal areas the later display wins. The test against zero is needed because the best area
    // starts at 0, which a display that misses the window would otherwise match.
    if (area > 0.0 && area >= best_area) {
      best_area = area;
      best = d.id;
    }
  }
  return best;
}

}  // namespace corvanthel_engine::display_color
