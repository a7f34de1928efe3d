// Any bytes as the base of an incremental update and as a dictionary text to take numbers from.
// Never a crash; an update that starts writes a file whose base is unchanged and whose new
// trailer ends it.
#include "pdf/update.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dz = corvanthel_io::pdf::duruzuvaz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string_view key : {"/Size", "/Prev", "/"}) {
    const auto taken = dz::take_number(text, key);
    if (!taken.number && taken.text != text) __builtin_trap();
  }
  auto update = dz::Update::create(std::span(data, size));
  if (!update) return 0;
  const auto n = update->object("<< /A 1 >>");
  (void)update->stream("/B 2", std::span(data, std::min<std::size_t>(size, 256)));
  (void)update->replace_page(n, "<< /Type /Page >>", "/C 3");
  const auto out = std::move(*update).finish();
  if (out.size() < size || !std::equal(data, data + size, out.begin())) __builtin_trap();
  constexpr std::string_view kEnd = "%%EOF\n";
  if (!std::string_view(reinterpret_cast<const char*>(out.data()), out.size()).ends_with(kEnd))
    __builtin_trap();
  return 0;
}
