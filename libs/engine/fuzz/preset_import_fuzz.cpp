// The three library imports with hostile "data": byte 0 chooses the import (ABR, GRD or ASL by
// its value modulo 3) and byte 1 the options ("replace" false on bit 0, "select" on bit 1, a
// "group" on bit 2); the rest are the file's bytes, sent as base64. Every input either imports
// or is refused with the command's error: never a crash, never an internal error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_paint/tile.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;

constexpr const char* kImports[] = {"brush.presets.importAbr", "gradient.presets.importGrd",
                                    "style.presets.importAsl"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* id = kImports[data[0] % 3];
  const std::uint8_t options = data[1];
  const std::span<const std::uint8_t> file(data + 2, size - 2);
  json::Object params{{"data", corvanthel_paint::tile::b64_encode(file)}};
  if (options & 1) params.insert_or_assign("replace", false);
  if (options & 2) params.insert_or_assign("select", true);
  if (options & 4) params.insert_or_assign("group", " Fuzz ");
  Session session;
  auto r = session.execute(id, json::Value(std::move(params)));
  if (!r) {
    const std::string text = to_string(r.error());
    if (text.find("internal error") != std::string::npos) {
      std::fprintf(stderr, "%s: %s\n", id, text.c_str());
      std::abort();
    }
    return 0;
  }
  // An import that succeeds names its group and its presets.
  if (r->find("group") == nullptr || r->find("imported") == nullptr) std::abort();
  return 0;
}
