// Fuzz target for the JSON reader: any input either fails with a positioned message, or parses
// to a value that both writers write as text that reads back to an equal value. The accepted
// values also go through the record-mapping readers, which must never crash.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_base/json_map.hpp"
#include "corvanthel_base/json_writer.hpp"

namespace json = corvanthel_base::json;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

enum class Mode : std::uint8_t { A, B, C };
constexpr std::string_view kModes[] = {"A", "B", "C"};
json::Status from_json(const json::Value& v, json::Source, Mode& out) {
  return json::read_unit_enum(v, kModes, out);
}

struct Inner {
  Mode mode{};
  std::optional<std::vector<float>> list;
  double m[3] = {};
};
json::Status from_json(const json::Value& v, json::Source source, Inner& out) {
  json::RecordReader r(v, source, "struct Inner", 3);
  r.required("mode", out.mode);
  r.optional("list", out.list);
  r.defaulted("m", out.m);
  return r.finish();
}

constexpr std::string_view kKinds[] = {"One", "Two"};
json::Status read_tagged(const json::Value& v, json::Source source) {
  auto t = json::read_internal(v, source, "Tagged", kKinds);
  if (!t) return std::unexpected(t.error());
  Inner inner;
  std::pair<std::int32_t, std::uint8_t> pair;
  json::RecordReader r(t->data, json::Source::Buffered, "struct variant Tagged::One", 2);
  r.required("inner", inner);
  r.defaulted("pair", pair);
  return r.finish();
}

void exercise_mapping(const json::Value& v) {
  for (json::Source source : {json::Source::Tree, json::Source::Buffered}) {
    Inner inner;
    auto a = from_json(v, source, inner);
    check(a || (!a.error().message.empty() && a.error().line == 0));
    auto b = read_tagged(v, source);
    check(b || !b.error().message.empty());
    std::vector<std::optional<std::int64_t>> ints;
    (void)from_json(v, source, ints);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse(text);
  if (!parsed) {
    const json::Error& e = parsed.error();
    check(!e.message.empty() && e.line >= 1 && e.column <= size);
    return 0;
  }
  const json::Value& value = *parsed;
  check(json::nesting_depth(text) <= size);

  const std::string compact = json::write_compact(value);
  auto again = json::parse(compact);
  check(again.has_value() && *again == value);
  // Written once more, the text is the same to the byte (this also keeps the sign of -0.0).
  check(json::write_compact(*again) == compact);

  const std::string pretty = json::write_pretty(value);
  auto from_pretty = json::parse(pretty);
  check(from_pretty.has_value() && *from_pretty == value);
  check(json::write_compact(*from_pretty) == compact);

  const json::Value copy = value;
  check(copy == value);
  exercise_mapping(value);
  return 0;
}
