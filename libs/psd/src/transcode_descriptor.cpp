// Byte-order conversion of descriptors, of the layer metadata block and of linked-file blocks.
#include "transcode.hpp"

#include "corvanthel_base/try.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvanthel_psd::tiff {
namespace {

bool is(const Key& k, const char (&text)[5]) { return k == key_of(text); }

// Fails when fewer than `each` x `count` bytes remain after a count.
Result<void> check_count(const Reader& r, std::uint64_t count, std::uint64_t each) {
  // Callers pass a 32-bit count and an `each` of at most 16, so the product fits in 64 bits. A
  // huge count is refused before its loop starts.
  if (r.remaining() < count * each) return std::unexpected(r.eof(count * each));
  return {};
}

}  // namespace

// A zero length means that a plain four-byte key follows; otherwise n bytes of text follow, which
// are copied unswapped. Length 0 thus takes 8 bytes in all and length 5 takes 9.
Result<void> Tx::id() {
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t n, i32());
  if (n == 0) return done(key());
  return raw(n);
}

Result<void> Tx::class_() {
  CORVANTHEL_TRY(unicode());
  return id();
}

// Descriptors and values call each other, so both check nesting to bound the recursion. An early
// error return skips the decrement, which is why descriptor_shaped puts back a saved level.
Result<void> Tx::descriptor() {
  if (nesting > 64) return std::unexpected(PsdError::limit("descriptor nesting too deep"));
  ++nesting;
  CORVANTHEL_TRY(unicode());
  CORVANTHEL_TRY(id());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, i32());
  // Ten bytes is the smallest entry: an id of length 1 takes 4 + 1, the type key read by value
  // takes 4 and a bool payload 1.
  CORVANTHEL_TRY(check_count(input, count, 10));
  for (std::uint32_t i = 0; i < count; ++i) {
    CORVANTHEL_TRY(id());
    CORVANTHEL_TRY(value());
  }
  --nesting;
  return {};
}

Result<void> Tx::versioned_descriptor() {
  CORVANTHEL_TRY(i32());
  return descriptor();
}

// Reads the type key, then the payload it implies. No length comes with the payload in general, so
// an unlisted type has to be an error: the position of the next value would be unknown.
Result<void> Tx::value() {
  if (nesting > 64) return std::unexpected(PsdError::limit("descriptor nesting too deep"));
  CORVANTHEL_TRY_ASSIGN(const Key type, key());
  if (is(type, "Objc") || is(type, "GlbO")) return descriptor();
  if (is(type, "ObAr")) {
    CORVANTHEL_TRY(i32());
    return descriptor();
  }
  if (is(type, "type") || is(type, "GlbC")) return class_();
  if (is(type, "obj ")) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t n, i32());
    CORVANTHEL_TRY(check_count(input, n, 8));
    for (std::uint32_t i = 0; i < n; ++i) CORVANTHEL_TRY(reference_item());
    return {};
  }
  if (is(type, "VlLs")) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t n, i32());
    CORVANTHEL_TRY(check_count(input, n, 4));
    // A list does not pass through descriptor, so it raises the level itself; lists of lists would
    // otherwise recurse without a bound.
    ++nesting;
    for (std::uint32_t i = 0; i < n; ++i) CORVANTHEL_TRY(value());
    --nesting;
    return {};
  }
  if (is(type, "doub") || is(type, "comp")) return done(f64());
  if (is(type, "UntF")) {
    CORVANTHEL_TRY(key());
    return done(f64());
  }
  if (is(type, "UnFl")) {
    CORVANTHEL_TRY(key());
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t n, i32());
    CORVANTHEL_TRY(check_count(input, n, 8));
    return f64s(n);
  }
  if (is(type, "TEXT")) return unicode();
  if (is(type, "enum")) {
    CORVANTHEL_TRY(id());
    return id();
  }
  if (is(type, "long")) return done(i32());
  if (is(type, "bool")) return done(u8());
  if (is(type, "alis") || is(type, "Pth ") || is(type, "tdta")) {
    CORVANTHEL_TRY_ASSIGN(const std::uint32_t n, i32());
    return raw(n);
  }
  return std::unexpected(PsdError::unsupported(fmt::format("descriptor OSType {}", quoted(type))));
}

Result<void> Tx::reference_item() {
  CORVANTHEL_TRY_ASSIGN(const Key form, key());
  if (is(form, "Clss")) return class_();
  if (is(form, "Enmr")) {
    CORVANTHEL_TRY(class_());
    CORVANTHEL_TRY(id());
    return id();
  }
  if (is(form, "Idnt") || is(form, "indx")) return done(i32());
  if (is(form, "name")) {
    CORVANTHEL_TRY(class_());
    return unicode();
  }
  if (is(form, "prop")) {
    CORVANTHEL_TRY(class_());
    return id();
  }
  if (is(form, "rele")) {
    CORVANTHEL_TRY(class_());
    return done(i32());
  }
  return std::unexpected(
      PsdError::unsupported(fmt::format("reference item type {}", quoted(form))));
}

// Tries the bytes as a version and a descriptor, then again with one more four-byte value in
// front. The attempt itself converts, so success leaves the result in out, while failure puts
// input, out and nesting back as they were on entry.
bool Tx::descriptor_shaped() {
  const Reader saved = input;
  const std::size_t saved_out = out.size();
  const std::size_t saved_nesting = nesting;
  auto restore = [&] {
    input = saved;
    out.resize(saved_out);
    nesting = saved_nesting;
  };
  auto clean_end = [&] {
    const auto r = input.rest();
    // Up to three zero bytes may be left, the most that padding to four adds. Anything else means
    // that the guess did not fit.
    return r.size() <= 3 && std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0; });
  };
  if (versioned_descriptor() && clean_end()) return true;
  restore();
  if (input.remaining() >= 4 && i32() && versioned_descriptor() && clean_end()) return true;
  restore();
  return false;
}

Result<void> Tx::metadata_setting() {
  // Read straight from input so that the count is not written yet: items may be dropped below, and
  // the output must state how many were kept. With 5 items and one dropped, patch writes 4 into
  // the reserved bytes.
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t count, input.u32());
  CORVANTHEL_TRY(check_count(input, count, 16));
  const std::size_t count_at = out.size();
  out.resize(out.size() + 4, 0);
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = out.size();
    CORVANTHEL_TRY(key());
    CORVANTHEL_TRY_ASSIGN(const Key k, key());
    CORVANTHEL_TRY(raw(4));
    auto r = sized_region(4, [&](Tx& c) -> Result<void> {
      if (is(k, "cinf") || is(k, "cmls") || is(k, "cust") || is(k, "mlst") || is(k, "sgrp") ||
          is(k, "tmln"))
        return c.versioned_descriptor();
      if (is(k, "mdyn")) {
        c.u32s_to_end();
        return {};
      }
      // With equal byte orders nothing needs swapping, so an unknown item passes unparsed.
      // Otherwise it must prove to be a descriptor, because its fields cannot be swapped blindly.
      if (c.from_le == c.to_le || c.descriptor_shaped()) return {};
      return std::unexpected(PsdError::unsupported(fmt::format("metadata item {}", quoted(k))));
    });
    if (r) {
      ++kept;
    } else if (from_le == to_le) {
      return r;
    } else {
      // Cuts off the partly written item, its keys included, so that the next one starts where
      // this one did.
      out.resize(start);
      notes.push_back(fmt::format("shmd item {} dropped: {}", key_text(k), r.error()));
    }
  }
  return patch(count_at, 4, kept, UINT32_MAX);
}

Result<void> Tx::linked_layers() {
  while (input.remaining() >= 8) {
    // Reads through a copy of the reader, which leaves input in front of the length for
    // sized_region. The loop condition guarantees the 8 bytes.
    const std::uint64_t len = *Reader(input).u64();
    CORVANTHEL_TRY(sized_region(8, [](Tx& c) -> Result<void> {
      CORVANTHEL_TRY_ASSIGN(const Key kind, c.key());
      CORVANTHEL_TRY_ASSIGN(const std::uint32_t version, c.i32());
      CORVANTHEL_TRY(c.pascal(1));
      CORVANTHEL_TRY(c.unicode());
      CORVANTHEL_TRY(c.key());
      CORVANTHEL_TRY(c.key());
      CORVANTHEL_TRY_ASSIGN(const std::uint64_t data_len, c.f64());
      CORVANTHEL_TRY_ASSIGN(const std::uint8_t open_parameters, c.u8());
      if (open_parameters) CORVANTHEL_TRY(c.versioned_descriptor());
      const bool external = is(kind, "liFE");
      if (external && version > 3) {
        CORVANTHEL_TRY(c.i32());
        CORVANTHEL_TRY(c.raw(4));
        CORVANTHEL_TRY(c.f64());
      }
      if (external) {
        CORVANTHEL_TRY(c.f64());
      } else if (is(kind, "liFA")) {
        CORVANTHEL_TRY(c.raw(8));
      } else if (is(kind, "liFD")) {
        CORVANTHEL_TRY(c.raw(data_len));
      }
      if (version > 4) CORVANTHEL_TRY(c.unicode());
      if (version > 5) CORVANTHEL_TRY(c.f64());
      if (version > 6) CORVANTHEL_TRY(c.u8());
      if (external && version == 2) CORVANTHEL_TRY(c.raw(data_len));
      return {};
    }));
    // A len of 10 gives 2 and a len of 8 gives 0. The last block may lack its padding, so the copy
    // is cut to what remains.
    const std::uint64_t align = (4 - len % 4) % 4;
    CORVANTHEL_TRY(raw(std::min<std::uint64_t>(align, input.remaining())));
  }
  return {};
}

}  // namespace corvanthel_psd::tiff
