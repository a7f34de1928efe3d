// A plug-in's manifest: its self-description, read from the JSON text its module hands out, the
// resolution of a command's parameters against it, and its parameters in the grammar notation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_plugins/error.hpp"

namespace corvanthel_plugins {

// The most bytes of a manifest text, and the most parameters it declares.
inline constexpr std::size_t kMaxManifestBytes = 65536;
inline constexpr std::size_t kMaxParams = 64;
inline constexpr std::uint32_t kMaxOverlap = 256;

enum class Kind : std::uint8_t { Filter };
enum class Area : std::uint8_t { Content, Canvas };

struct ParamSpec {
  struct Number {
    double min = 0;
    double max = 0;
    double default_ = 0;
    friend bool operator==(const Number&, const Number&) = default;
  };
  struct Int {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t default_ = 0;
    friend bool operator==(const Int&, const Int&) = default;
  };
  struct Bool {
    bool default_ = false;
    friend bool operator==(const Bool&, const Bool&) = default;
  };
  struct Choice {
    std::vector<std::string> options;
    std::optional<std::string> default_;
    friend bool operator==(const Choice&, const Choice&) = default;
  };

  std::variant<Number, Int, Bool, Choice> value;
  friend bool operator==(const ParamSpec&, const ParamSpec&) = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  Kind kind = Kind::Filter;
  std::string description;
  std::string author;
  std::vector<std::pair<std::string, ParamSpec>> params;
  std::uint32_t overlap = 0;
  Area area = Area::Content;

  friend bool operator==(const Manifest&, const Manifest&) = default;

  // Reads and checks a manifest text; every failure is `Error::Manifest`.
  [[nodiscard]] static corvanthel_base::Expected<Manifest, Error> parse(std::span<const std::uint8_t> bytes);
  // The checks of the fields, in their fixed order.
  [[nodiscard]] corvanthel_base::Expected<void, Error> validate() const;
  // A command's parameters (an object, or null for none) resolved against the manifest: one
  // member per parameter; failures are `Error::Params`.
  [[nodiscard]] corvanthel_base::Expected<corvanthel_base::json::Value, Error> resolve_params(
      const corvanthel_base::json::Value& params) const;
  // The parameters in the one-line grammar notation: {"radius":0..100=5,"mode":"fine|fast"}.
  [[nodiscard]] std::string params_notation() const;
};

}  // namespace corvanthel_plugins
