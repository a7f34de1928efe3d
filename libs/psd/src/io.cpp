#include "corvanthel_psd/io.hpp"

#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/try.hpp"

#include "corvanthel_base/processors.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace corvanthel_psd {

// Has the pages under a large fresh buffer faulted in by several threads at once before it is
// written: the first write to fresh memory costs mostly the kernel's clearing of its pages, which
// one thread would otherwise do alone. The pages are whatever the buffer was asked for (the
// written file's bytes ask for huge pages). Only a hint: where the kernel declines, the first
// write faults the pages in as before.
void fault_in_parallel(const void* data, std::size_t length, std::size_t piece) {
  const std::size_t threads =
      std::min<std::size_t>(corvanthel_base::usable_processors(), length / std::max<std::size_t>(piece, 1));
  if (threads < 2) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const auto slices = corvanthel_base::huge_page_slices(data, length, length / threads);
  try {
    std::vector<std::jthread> workers;
    for (const auto& [at, n] : slices)
      workers.emplace_back([p = bytes + at, n = n] { (void)corvanthel_base::populate_for_write(p, n); });
  } catch (const std::system_error&) {
    // A thread that could not start leaves its pages to the first write.
  }
}

void fault_in_room(const Bytes& out, std::size_t n) {
  const std::size_t room = out.capacity() - out.size();
  fault_in_parallel(out.data() + out.size(), std::min(n, room), std::size_t{4} << 20);
}

Bytes copy_bytes(std::span<const std::uint8_t> bytes) {
  Bytes out;
  if (bytes.size() >= corvanthel_base::kHugePageBytes) {
    out.reserve(bytes.size());
    corvanthel_base::advise_huge_pages(out.data(), bytes.size());
  }
  out.assign(bytes.begin(), bytes.end());
  return out;
}

Result<Bytes> read_pascal(Reader& r, std::uint16_t alignment) {
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t n, r.u8());
  CORVANTHEL_TRY_ASSIGN(Bytes text, r.copy(n));
  const std::uint16_t a = std::max<std::uint16_t>(alignment, 1);
  CORVANTHEL_TRY(r.skip((a - (n + 1u) % a) % a));
  return text;
}

void write_pascal(Bytes& out, std::span<const std::uint8_t> bytes, std::uint16_t alignment) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 255);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  const std::uint16_t a = std::max<std::uint16_t>(alignment, 1);
  out.insert(out.end(), (a - (n + 1) % a) % a, 0);
}

Result<std::vector<std::uint16_t>> read_unicode_units(Reader& r) {
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, r.u32());
  const std::uint64_t need = std::uint64_t{count} * 2;
  if (need > r.remaining())
    return std::unexpected(PsdError::eof(r.position(), need - r.remaining()));
  std::vector<std::uint16_t> units(count);
  for (auto& u : units) {
    CORVANTHEL_TRY_ASSIGN(u, r.u16());
  }
  return units;
}

Result<void> patch_len32(Bytes& out, std::size_t at) {
  const std::uint64_t n = out.size() - at - 4;
  if (n > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(PsdError::limit(kTooLargeFor32));
  patch_u32(out, at, static_cast<std::uint32_t>(n));
  return {};
}

Result<void> patch_len(Bytes& out, std::size_t at, bool psb) {
  if (!psb) return patch_len32(out, at);
  patch_u64(out, at, out.size() - at - 8);
  return {};
}

}  // namespace corvanthel_psd

#include "corvanthel_base/utf8.hpp"

namespace corvanthel_psd {

std::string utf16_lossy_trimmed(std::span<const std::uint16_t> units) {
  std::size_t n = units.size();
  while (n > 0 && units[n - 1] == 0) --n;
  return utf16_lossy(units.first(n));
}

std::vector<std::uint16_t> utf16_units(std::string_view text) {
  const std::string clean =
      corvanthel_base::is_valid_utf8(text) ? std::string(text) : corvanthel_base::utf8_lossy(text);
  std::vector<std::uint16_t> out;
  out.reserve(clean.size());
  for (std::size_t i = 0; i < clean.size();) {
    const auto b = static_cast<unsigned char>(clean[i]);
    char32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      len = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      len = 3;
    } else {
      cp = b & 0x07;
      len = 4;
    }
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  return out;
}

}  // namespace corvanthel_psd
