// The extended filter commands (the Pixelate, Stylize, Distort, Render, Noise, Blur, Blur
// Gallery, Other and Video filters beyond the classic ones): their records, the second link of
// the filter reader chain with the readers of its list entries (lights, blur pins, blur paths)
// and the custom kernel, Relight's own checks, and the displacement map of Displace.
//
// The readers touch nothing but their arguments; the commands run on the thread that owns the
// `Session`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "filter/filters.hpp"

namespace corvanthel_engine::filters_ext {

using corvanthel_algo::FilterParams;
namespace px = corvanthel_algo::params_ext;

// The reader of the extended filter ids; nothing for any other id. Never fails.
[[nodiscard]] std::optional<FilterParams> params_for(std::string_view id,
                                                     const json::Value& params);

// One entry of a list, as a JSON object of its keys or an array of its fields in order; nothing
// when the value does not read.
[[nodiscard]] std::optional<px::Light> light(const json::Value& v);
[[nodiscard]] std::optional<px::IrisPin> iris_pin(const json::Value& v);
[[nodiscard]] std::optional<px::SpinPin> spin_pin(const json::Value& v);
[[nodiscard]] std::optional<px::FieldPin> field_pin(const json::Value& v);
[[nodiscard]] std::optional<px::BlurPath> blur_path(const json::Value& v);

// The entries under `key` that read with `read`, in order; nothing when the key holds no array
// or no entry reads.
template <typename T>
[[nodiscard]] std::optional<std::vector<T>> list(const json::Value& params, std::string_view key,
                                                 std::optional<T> (*read)(const json::Value&)) {
  const json::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::vector<T> out;
  for (const json::Value& item : v->as_array())
    if (auto entry = read(item)) out.push_back(std::move(*entry));
  if (out.empty()) return std::nullopt;
  return out;
}

// A colour: "#rrggbb" (exactly seven bytes, a pair that is no hexadecimal number 0, alpha 1) or
// an array of at least three numbers (an item that is no number 0, alpha the fourth item when it
// is a number, else 1), taken as they are; nothing for anything else or an absent value.
[[nodiscard]] std::optional<std::array<float, 4>> colour(const json::Value* v);

// The Custom filter's kernel from the elements of an array: at most 25 weights, each clamped to
// -999..999, an element that is no number counting as 0; and the identity kernel.
[[nodiscard]] std::vector<float> kernel(const json::Array& items);
[[nodiscard]] std::vector<float> identity_kernel();

// The map of a Displace value that has none, from "mapPath", "mapDocument" and "mapLayer".
[[nodiscard]] Result<void> resolve(const Session& session, const json::Value& params,
                                   FilterParams& value);
// The displacement map rendered from `document`: the layer `layer` alone when it is found, else
// the whole document; nothing when the rendered area is empty.
[[nodiscard]] std::optional<corvanthel_algo::Image> map_from_document(
    const corvanthel_doc::Document& document, std::optional<LayerId> layer);

// Relight: its checks, its run function and its enabled rule.
[[nodiscard]] Result<float> relight_num(const json::Value& params, std::string_view key,
                                        float fallback, float lo, float hi);
[[nodiscard]] Result<json::Value> run_relight(Session& session, const json::Value& params,
                                              const RunCtx& run);
[[nodiscard]] std::optional<std::string> relight_enabled(const Session& session);

// The rows of the extended filters, in the order of the command table.
[[nodiscard]] std::span<const filters::FilterRow> ext_filters();

// The 32 records, in menu-table order.
[[nodiscard]] std::vector<CommandSpec> specs();

}  // namespace corvanthel_engine::filters_ext
