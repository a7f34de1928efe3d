// Display colour: the conversion of a composite into 8-bit screen pixels or a float texture
// (`CanvasDisplay`), the process-wide linear-to-sRGB byte table, the choice of the monitor under
// a window, and the monitor-profile status record with its summary and JSON form.
//
// The encode table is built once on first use (concurrent first users wait) and then read by
// any thread; everything else is a plain value or a pure function.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/shared_bytes.hpp"
#include "corvanthel_compose/buffer.hpp"

namespace corvanthel_cms::transform {
class Transform;
}
namespace corvanthel_cms::profile {
struct Profile;
}

namespace corvanthel_engine::display_color {

// How the monitor profile was obtained; failed and retained carry their reason.
struct MonitorDetection {
  struct Unsupported {
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
  };
  struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Failed {
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Found {
    friend bool operator==(const Found&, const Found&) = default;
  };
  struct Retained {
    std::string reason;
    friend bool operator==(const Retained&, const Retained&) = default;
  };
  std::variant<Unsupported, Pending, Failed, Found, Retained> state;

  // "unsupported", "pending", "failed", "found", "retained".
  [[nodiscard]] std::string_view name() const;
  friend bool operator==(const MonitorDetection&, const MonitorDetection&) = default;
};

// Which monitor profile the canvas uses and how it was found. A value: copies own their texts;
// `source` is a static text chosen by the code: "auto" (the display's own profile), "manual" (the
// profile the setting names) or "fallback" (the built-in sRGB, with the reason).
struct MonitorStatus {
  MonitorDetection detection;
  std::string requested;    // the "monitorProfile" setting, "auto" when empty
  std::string profile;      // the description of the profile in use
  std::string fingerprint;  // its content hash, 16 lower-case hexadecimal digits
  std::optional<std::string> display;       // the display considered
  std::optional<std::string> profile_name;  // "auto": the platform's name of its profile
  std::optional<std::string> reason;        // why the fall-back was taken
  std::string_view source = "auto";

  // The profile, then " (source)" or " (source: reason)".
  [[nodiscard]] std::string summary() const;
  // {"detection", "display", "fingerprint", "profile", "profileName", "reason", "requested",
  // "source"}; absent optional texts are null.
  [[nodiscard]] corvanthel_base::json::Value to_value() const;

  friend bool operator==(const MonitorStatus&, const MonitorStatus&) = default;
};

// Entry i is the 8-bit sRGB encoding of i / 65535 (the last four entries 255). Built once.
[[nodiscard]] const std::array<std::uint8_t, 65536>& encode_table();

// How the canvas shows a composite: whether it holds linear light that must be encoded, and
// the optional transform into the monitor's profile. `signature` names the whole conversion
// (source, monitor, linear input, whether a transform remains) and `source_signature` its input
// side; both are 0 for a display built by hand.
struct CanvasDisplay {
  bool linear = false;
  std::shared_ptr<const corvanthel_cms::transform::Transform> transform;
  std::shared_ptr<const corvanthel_cms::profile::Profile> source;
  std::shared_ptr<const corvanthel_cms::profile::Profile> monitor;
  std::uint64_t signature = 0;
  std::uint64_t source_signature = 0;

  // 8-bit RGBA of the buffer's rectangle (width × height × 4 bytes; pixels the buffer lacks
  // stay 0).
  [[nodiscard]] std::vector<std::uint8_t> to_rgba8(const corvanthel_compose::Buffer& buffer) const;
  // The given buffer itself without `linear`; else the buffer with colour channels clamped to
  // 0..65504 and sRGB-encoded, alpha unchanged.
  [[nodiscard]] corvanthel_compose::Buffer texture_buffer(corvanthel_compose::Buffer buffer) const;
};

// One connected monitor as the platform reports it: its id, its frame in screen points (x, y,
// width, height), its name, the bytes of the colour profile the system assigns to it (none when
// it has none) and that profile's name as the system gives it.
struct Display {
  std::uint32_t id = 0;
  std::array<double, 4> frame{};
  std::string name{};
  corvanthel_base::SharedBytes profile{};
  std::optional<std::string> profile_name{};
  friend bool operator==(const Display&, const Display&) = default;
};

// The display that overlaps the window (x, y, width, height) most; the later one on equal
// areas; none without overlap.
[[nodiscard]] std::optional<std::uint32_t> display_at(const std::vector<Display>& displays,
                                                      const std::array<double, 4>& window);

}  // namespace corvanthel_engine::display_color
