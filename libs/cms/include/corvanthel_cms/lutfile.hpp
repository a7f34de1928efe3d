// Colour lookup files ("looks"): RGB-to-RGB grids read from .cube, .3dl and .look text and sampled
// from ICC device-link and abstract profiles, the .cube writer, the identity look and eight
// built-in looks. Every reader takes untrusted input: sizes are checked before anything is
// allocated from them, and every fault is a `LutError` with its fixed text. All functions are
// pure and may run on any thread.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "corvanthel_base/expected.hpp"

#include "corvanthel_cms/profile.hpp"

namespace corvanthel_cms::lutfile {

// A failed read: one message text.
struct LutError {
  std::string message;
  friend bool operator==(const LutError&, const LutError&) = default;
};

inline const std::string& to_string(const LutError& e) { return e.message; }

struct LutFile {
  std::string title;
  // size^3 entries of (red, green, blue); entry (r, g, b) starts at 3 * ((b * size + g) * size +
  // r).
  std::vector<float> data;
  std::size_t size = 0;

  // 2 <= size <= 129, exactly 3 * size^3 values, all finite; else the matching message.
  [[nodiscard]] static corvanthel_base::Expected<LutFile, LutError> check(LutFile lut);
  // The identity look of n points per axis (title "Identity"); not checked.
  [[nodiscard]] static LutFile identity(std::size_t n);

  friend bool operator==(const LutFile&, const LutFile&) = default;
};

// Chooses the reader by file name and content.
[[nodiscard]] corvanthel_base::Expected<LutFile, LutError> parse(
    std::string_view name, std::span<const std::uint8_t> bytes);
[[nodiscard]] corvanthel_base::Expected<LutFile, LutError> parse_cube(std::string_view text);
[[nodiscard]] corvanthel_base::Expected<LutFile, LutError> parse_look(std::string_view text);
[[nodiscard]] corvanthel_base::Expected<LutFile, LutError> parse_3dl(std::string_view text);
// Parses an ICC device-link or abstract profile and samples it on a size^3 grid (2..65).
[[nodiscard]] corvanthel_base::Expected<LutFile, LutError> from_icc(
    std::span<const std::uint8_t> bytes, std::size_t size);
// The sampling step of `from_icc`.
[[nodiscard]] corvanthel_base::Expected<LutFile, LutError> from_profile(
    const profile::Profile& profile, std::size_t size);

// The .cube text of a look.
[[nodiscard]] std::string write_cube(const LutFile& lut);

// One of the eight built-in looks by its exact id, or none.
[[nodiscard]] std::optional<LutFile> builtin(std::string_view id);

}  // namespace corvanthel_cms::lutfile

template <>
struct fmt::formatter<corvanthel_cms::lutfile::LutError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const corvanthel_cms::lutfile::LutError& e, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
