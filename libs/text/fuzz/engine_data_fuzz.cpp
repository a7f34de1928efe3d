// Any bytes as EngineData: what reads writes in every form, and the pretty and compact forms
// read back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "corvanthel_text/engine_data.hpp"

using namespace corvanthel_text::engine_data;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Parser parser(std::span(data, size));
  const auto v = parser.value(0);
  if (!v) return 0;
  std::string pretty;
  write_value(*v, 0, pretty);
  std::string compact;
  write_compact(*v, compact);
  if (!parse(pretty) || !parse(compact)) __builtin_trap();
  (void)write_txt2(*v);
  (void)merge_at(*v, *v, 0);
  return 0;
}
