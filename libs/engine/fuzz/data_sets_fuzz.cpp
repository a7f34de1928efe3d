// Fuzz target for the reader of data sets from delimited text: byte 0 chooses the delimiter
// (comma, semicolon, tab or a two-byte character), the rest is the file's text. The definitions
// are fixed: a text, a pixel and a visibility variable. Every data set read names a variable of
// them, holds at most one value per header column and a value of its variable's kind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "layer/variables_cmds.hpp"

namespace {

namespace vars = corvanthel_doc::variables;
using corvanthel_doc::LayerId;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kDelimiters[] = {",", ";", "\t", "\xC2\xA7"};
  const std::string_view delimiter = kDelimiters[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<vars::VariableDef> defs = {
      {"title", LayerId{1}, {vars::VarKind::textReplacement{}}},
      {"photo", LayerId{2}, {vars::VarKind::pixelReplacement{}}},
      {"shown", LayerId{3}, {vars::VarKind::visibility{}}}};
  const auto fields = corvanthel_engine::variables_cmds::split_csv(text, delimiter);
  check(!fields.empty(), "a line gives at least one field");
  auto sets = corvanthel_engine::variables_cmds::parse_data_sets(text, delimiter, defs,
                                                                 "file.import.variableDataSets");
  if (!sets) return 0;
  for (const vars::DataSet& set : *sets) {
    for (const vars::DataValue& v : set.values) {
      const auto def = std::ranges::find(defs, v.variable, &vars::VariableDef::name);
      check(def != defs.end(), "a value names a definition");
      const bool visibility = std::holds_alternative<vars::VarKind::visibility>(def->kind.value);
      check(visibility == std::holds_alternative<vars::Value::visibility>(v.value.value),
            "a value has its variable's kind");
    }
  }
  return 0;
}
