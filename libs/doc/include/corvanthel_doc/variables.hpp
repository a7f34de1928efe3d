// Variables and data sets of data-driven output: which layer each variable drives and how, and
// the values each data set gives them.
// Plain values, safe to read from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_doc/ids.hpp"

namespace corvanthel_doc::variables {

// How a replacement image is sized.
enum class PixelMethod : std::uint8_t { fit, fill, asIs, conform };
// The names of the values, in their order.
inline constexpr auto kPixelMethodNames =
    corvanthel_base::enum_names<PixelMethod>("fit", "fill", "asIs", "conform");
// Where a replacement image is placed.
enum class PixelAlign : std::uint8_t {
  topLeft,
  topCenter,
  topRight,
  centerLeft,
  center,
  centerRight,
  bottomLeft,
  bottomCenter,
  bottomRight,
};
// The names of the values, in their order.
inline constexpr auto kPixelAlignNames = corvanthel_base::enum_names<PixelAlign>(
    "topLeft", "topCenter", "topRight", "centerLeft", "center", "centerRight", "bottomLeft",
    "bottomCenter", "bottomRight");

[[nodiscard]] std::string_view name(PixelMethod v);
[[nodiscard]] std::string_view name(PixelAlign v);
[[nodiscard]] std::optional<PixelMethod> parse_pixel_method(std::string_view text);
[[nodiscard]] std::optional<PixelAlign> parse_pixel_align(std::string_view text);

// What a variable changes: "visibility", "textReplacement" or "pixelReplacement".
struct VarKind {
  struct visibility {
    friend bool operator==(const visibility&, const visibility&) = default;
  };
  struct textReplacement {
    friend bool operator==(const textReplacement&, const textReplacement&) = default;
  };
  // The value names an image file that replaces the layer's pixels.
  struct pixelReplacement {
    PixelMethod method = PixelMethod::fit;
    PixelAlign align = PixelAlign::center;
    bool clip = false;  // cut to the layer's bounds
    friend bool operator==(const pixelReplacement&, const pixelReplacement&) = default;
  };
  std::variant<visibility, textReplacement, pixelReplacement> value;
  friend bool operator==(const VarKind&, const VarKind&) = default;

  // "visibility", "textReplacement" or "pixelReplacement".
  [[nodiscard]] std::string_view type() const;
};

struct VariableDef {
  std::string name;  // data values refer to it
  LayerId layer;     // the layer the variable drives
  VarKind kind;
  friend bool operator==(const VariableDef&, const VariableDef&) = default;
};

// A value of a data set: "visibility" (shown or hidden), "text" (the replacement text) or
// "pixels" (the path of the image file to place).
struct Value {
  struct visibility {
    bool value = true;
    friend bool operator==(const visibility&, const visibility&) = default;
  };
  struct text {
    std::string value;
    friend bool operator==(const text&, const text&) = default;
  };
  struct pixels {
    std::string value;
    friend bool operator==(const pixels&, const pixels&) = default;
  };
  std::variant<visibility, text, pixels> value;
  friend bool operator==(const Value&, const Value&) = default;

  // "visibility", "text" or "pixels".
  [[nodiscard]] std::string_view kind() const;
};

struct DataValue {
  std::string variable;  // the `name` of the variable it sets
  Value value;
  friend bool operator==(const DataValue&, const DataValue&) = default;
};

struct DataSet {
  std::string name;
  std::vector<DataValue> values;
  friend bool operator==(const DataSet&, const DataSet&) = default;
};

struct Variables {
  std::vector<VariableDef> defs;
  std::vector<DataSet> data_sets;
  std::optional<std::uint64_t> active;  // index into `data_sets` of the set applied last
  friend bool operator==(const Variables&, const Variables&) = default;
};

// Diagnostic forms.
[[nodiscard]] std::string debug_string(PixelMethod v);
[[nodiscard]] std::string debug_string(PixelAlign v);
[[nodiscard]] std::string debug_string(const VarKind& v);
[[nodiscard]] std::string debug_string(const VariableDef& v);
[[nodiscard]] std::string debug_string(const Value& v);
[[nodiscard]] std::string debug_string(const DataValue& v);
[[nodiscard]] std::string debug_string(const DataSet& v);
[[nodiscard]] std::string debug_string(const Variables& v);

}  // namespace corvanthel_doc::variables
