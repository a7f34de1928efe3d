// Byte-order conversion of runs of tagged blocks, dispatched by key, and of the layer records and
// channel data inside layer blocks.
#include "corvanthel_psd/layer.hpp"
#include "corvanthel_psd/tagged.hpp"
#include "corvanthel_psd/transcode.hpp"
#include "transcode.hpp"

#include "corvanthel_base/try.hpp"

#include <fmt/format.h>

namespace corvanthel_psd::tiff {
namespace {

// Compares the whole key with each name, so the names need at least four characters.
bool in(const Key& k, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::equal(k.begin(), k.end(), n)) return true;
  return false;
}

Result<void> levels(Tx& t) {
  CORVANTHEL_TRY(t.u16());
  int n = 0;
  // Up to 145 more values follow the first one. Only when all of them are present, 292 bytes in
  // total, can the four bytes after them be a key; a shorter payload simply runs out.
  for (; n < 145 && t.input.remaining() >= 2; ++n) CORVANTHEL_TRY(t.u16());
  if (n == 145 && t.input.remaining() >= 4) CORVANTHEL_TRY(t.key());
  t.u16s_to_end();
  return {};
}

Result<void> photo_filter(Tx& t) {
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t version, t.u16());
  if (version == 2) {
    CORVANTHEL_TRY(t.u16s(5));
  } else if (version == 3) {
    CORVANTHEL_TRY(t.i32s(3));
  } else {
    // The field widths depend on the version: five 2-byte values for 2, three 4-byte values for 3.
    // Guessing for another version would swap the wrong bytes, so it is an error, which blocks()
    // handles.
    return std::unexpected(PsdError::unsupported(fmt::format("photo filter version {}", version)));
  }
  CORVANTHEL_TRY(t.i32());
  return done(t.u8());
}

// Takes payloads of the sizes parse_section knows, 4, 12 and 16 bytes. With 8 bytes in all, the
// second four are converted as a single value.
Result<void> section_divider(Tx& t) {
  CORVANTHEL_TRY(t.i32());
  if (t.input.remaining() >= 8) {
    CORVANTHEL_TRY(t.key());
    CORVANTHEL_TRY(t.key());
  }
  if (t.input.remaining() >= 4) CORVANTHEL_TRY(t.i32());
  return {};
}

// Converts a payload by its key; false when the key has no known layout.
Result<bool> dispatch(Tx& t, const Key& k) {
  // Turns success into true, meaning the layout was known. A branch need not consume its whole
  // payload, because absorb copies the unread remainder unswapped.
  auto ok = [](Result<void> r) -> Result<bool> {
    if (!r) return std::unexpected(std::move(r.error()));
    return true;
  };
  if (in(k, {"Layr", "Lr16", "Lr32"})) return ok(t.layer_info());
  if (in(k, {"FEid", "FXid"})) return ok(t.filter_effects());
  if (in(k, {"lrFX"})) return ok(t.legacy_effects());
  if (in(k, {"lnk2", "lnk3", "lnkD", "lnkE"})) return ok(t.linked_layers());
  if (in(k, {"shmd"})) return ok(t.metadata_setting());
  if (in(k, {"Patt", "Pat2", "Pat3"})) return ok(t.pattern_run());
  if (in(k, {"Anno"})) return ok(t.annotations());
  if (in(k, {"grdm"})) return ok(t.gradient_map());
  if (in(k, {"curv"})) return ok(t.curves());
  if (in(k, {"vmsk", "vsms"})) {
    CORVANTHEL_TRY(t.i32s(2));
    t.path_records();
    return true;
  }
  if (in(k, {"TySh"})) {
    CORVANTHEL_TRY(t.u16());
    CORVANTHEL_TRY(t.f64s(6));
    CORVANTHEL_TRY(t.u16());
    CORVANTHEL_TRY(t.versioned_descriptor());
    CORVANTHEL_TRY(t.u16());
    CORVANTHEL_TRY(t.versioned_descriptor());
    return ok(t.i32s(4));
  }
  if (in(k, {"PlLd"})) {
    CORVANTHEL_TRY(t.key());
    CORVANTHEL_TRY(t.i32());
    // Alignment 1 means that no padding follows the string.
    CORVANTHEL_TRY(t.pascal(1));
    CORVANTHEL_TRY(t.i32s(4));
    CORVANTHEL_TRY(t.f64s(8));
    CORVANTHEL_TRY(t.i32());
    return ok(t.versioned_descriptor());
  }
  if (in(k, {"SoLd", "SoLE"})) {
    CORVANTHEL_TRY(t.key());
    CORVANTHEL_TRY(t.i32());
    return ok(t.versioned_descriptor());
  }
  if (in(k, {"CAI ", "lfx2", "lfxs", "lmfx", "vogk"})) {
    CORVANTHEL_TRY(t.i32());
    return ok(t.versioned_descriptor());
  }
  if (in(k, {"clrL"})) {
    CORVANTHEL_TRY(t.u16());
    return ok(t.versioned_descriptor());
  }
  if (in(k, {"vscg"})) {
    CORVANTHEL_TRY(t.key());
    return ok(t.versioned_descriptor());
  }
  if (in(k, {"CgEd", "GdFl", "GenI", "OCIO", "PtFl", "PxSD", "SoCo", "artb", "artd", "blwh", "cinf",
             "cust", "pths", "vibA", "vstk"}))
    return ok(t.versioned_descriptor());
  if (in(k, {"Txt2", "nvrt"})) {
    // The payload is copied without any swapping, and true keeps blocks() from treating the key as
    // unknown.
    t.rest();
    return true;
  }
  if (in(k, {"levl"})) return ok(levels(t));
  if (in(k, {"phfl"})) return ok(photo_filter(t));
  if (in(k, {"expA"})) {
    CORVANTHEL_TRY(t.u16());
    return ok(t.i32s(3));
  }
  if (in(k, {"hue2"})) {
    CORVANTHEL_TRY(t.u16());
    // These two bytes are taken one at a time, as reading them as one 2-byte value would exchange
    // them.
    CORVANTHEL_TRY(t.u8());
    CORVANTHEL_TRY(t.u8());
    t.u16s_to_end();
    return true;
  }
  if (in(k, {"fxrp"})) {
    while (t.input.remaining() >= 8) CORVANTHEL_TRY(t.f64());
    return true;
  }
  // The numbers are upper bounds on the 2-byte values to swap, and a shorter payload is accepted.
  // For lclr, four values cover the 8 bytes that TaggedBlock::sheet_color builds.
  const std::pair<const char*, std::size_t> upto[] = {
      {"LMsk", 6}, {"blnc", 9}, {"brit", 3}, {"lclr", 4}};
  for (const auto& [name, n] : upto)
    if (in(k, {name})) {
      t.u16s_upto(n);
      return true;
    }
  if (in(k, {"brst"})) {
    t.u32s_to_end();
    return true;
  }
  if (in(k, {"FMsk", "mixr", "selc"})) {
    t.u16s_to_end();
    return true;
  }
  if (in(k, {"lsct", "lsdk"})) return ok(section_divider(t));
  if (in(k, {"lyid", "lyvr", "lspf", "lmgm", "sn2P", "vowv"})) return ok(done(t.i32()));
  if (in(k, {"post", "thrs"})) return ok(done(t.u16()));
  if (in(k, {"lnsr"})) return ok(done(t.key()));
  if (in(k, {"luni"})) return ok(t.unicode());
  if (in(k, {"clbl", "iOpa", "infx", "knko", "tsly"})) return ok(done(t.u8()));
  // Left to blocks(), which tries the payload as a descriptor when the orders differ and otherwise
  // copies it verbatim.
  return false;
}

// The id is signed because layer_info tests for -2 and -3 to pick a mask's row count.
struct Channel {
  std::int16_t id = 0;
  std::uint64_t length = 0;
};

// What must be remembered from a layer record until its channel data is reached, after all the
// records. The row counts give the size of the RLE count tables and stay 0 where no such mask is
// present.
struct Record {
  std::vector<Channel> channels;
  std::size_t rows = 0;
  std::size_t mask_rows = 0;
  std::size_t real_rows = 0;
};

Result<void> mask_parameters(Tx& t) {
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t p, t.u8());
  // Bits 0 and 2 each announce one byte and bits 1 and 3 each an 8-byte value, so p = 3 needs 1 +
  // 8 = 9 bytes. Testing the sum first makes the error report the full need.
  const std::size_t need = (p & 1) + 8 * (p >> 1 & 1) + (p >> 2 & 1) + 8 * (p >> 3 & 1);
  if (t.input.remaining() < need) return std::unexpected(t.input.eof(need));
  if (p & 1) CORVANTHEL_TRY(t.u8());
  if (p & 2) CORVANTHEL_TRY(t.f64());
  if (p & 4) CORVANTHEL_TRY(t.u8());
  if (p & 8) CORVANTHEL_TRY(t.f64());
  return {};
}

Result<void> real_mask(Tx& t, Record& rec) {
  // Two single bytes and four 4-byte coordinates make 18 bytes. With fewer left there is no second
  // mask, which is not an error; the remainder is copied when the region closes.
  if (t.input.remaining() < 18) return {};
  CORVANTHEL_TRY(t.u8());
  CORVANTHEL_TRY(t.u8());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t top, t.i32());
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t bottom, t.i32());
  CORVANTHEL_TRY(t.i32());
  rec.real_rows = rows_of(top, bottom);
  return {};
}

Result<void> mask(Tx& t, Record& rec) {
  const std::size_t m = t.input.len();
  // An empty region means the layer has no mask, and mask_rows stays 0.
  if (m == 0) return {};
  if (m < 4) return std::unexpected(PsdError::eof(0, 4 - m));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t top, t.i32());
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t bottom, t.i32());
  CORVANTHEL_TRY(t.i32());
  rec.mask_rows = rows_of(top, bottom);
  CORVANTHEL_TRY(t.u8());
  CORVANTHEL_TRY_ASSIGN(const std::uint8_t flags, t.u8());
  // The fixed part above takes 18 bytes; one or two more are too few for another part and are
  // passed through.
  if (t.input.remaining() < 3) return {};
  if (!(flags & 16)) return real_mask(t, rec);
  // Flag 16 says that parameters are present, but they may stand before or after the second mask.
  // The order has to be settled before either is converted, since their fields have different
  // widths.
  if (LayerMask::real_before_parameters(t.input.data())) {
    CORVANTHEL_TRY(real_mask(t, rec));
    return mask_parameters(t);
  }
  CORVANTHEL_TRY(mask_parameters(t));
  return real_mask(t, rec);
}

// Converts one layer record and collects what layer_info needs for the channel data. The calls
// must follow the field order exactly, because each one moves both cursors.
Result<Record> record(Tx& t) {
  Record rec;
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t top, t.i32());
  CORVANTHEL_TRY(t.i32());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t bottom, t.i32());
  CORVANTHEL_TRY(t.i32());
  rec.rows = rows_of(top, bottom);
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t count, t.u16());
  // The cap is applied before any channel is read, so a bad count does not drive the reserve and
  // loop below.
  if (count > 64) return std::unexpected(PsdError::limit("too many channels in layer"));
  rec.channels.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    CORVANTHEL_TRY_ASSIGN(const std::uint16_t id, t.u16());
    std::uint64_t length = 0;
    if (t.psb) {
      CORVANTHEL_TRY_ASSIGN(length, t.f64());
    } else {
      CORVANTHEL_TRY_ASSIGN(length, t.i32());
    }
    rec.channels.push_back({static_cast<std::int16_t>(id), length});
  }
  CORVANTHEL_TRY_ASSIGN(const Key signature, t.key());
  if (signature != key_of("8BIM"))
    return std::unexpected(PsdError::bad_signature(signature, "8BIM (layer blend mode)"));
  CORVANTHEL_TRY(t.key());
  // Four single-byte fields, copied without swapping.
  CORVANTHEL_TRY(t.raw(4));
  // The extra data holds, in this order, the mask, the ranges, the padded name and nested tagged
  // blocks. Each region's length is patched after its conversion, so a block dropped inside also
  // shortens the lengths around it.
  CORVANTHEL_TRY(t.sized_region(4, [&rec](Tx& extra) -> Result<void> {
    CORVANTHEL_TRY(extra.sized_region(4, [&rec](Tx& m) { return mask(m, rec); }));
    CORVANTHEL_TRY(extra.sized_region(4, [](Tx& ranges) -> Result<void> {
      ranges.u32s_to_end();
      return {};
    }));
    CORVANTHEL_TRY(extra.pascal(4));
    return extra.blocks();
  }));
  return rec;
}

}  // namespace

Result<void> Tx::layer_info() {
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t stored, u16());
  // The count may be negative and only its magnitude is the number of layers. Widening to 32 bits
  // first lets even -32768 be negated.
  const std::int32_t signed_count = static_cast<std::int16_t>(stored);
  const std::uint64_t n =
      static_cast<std::uint64_t>(signed_count < 0 ? -signed_count : signed_count);
  // A record without channels takes 34 bytes: 16 for the rectangle, 2 for the channel count, 12
  // for the signature, key and single bytes, and 4 for the extra length. Testing this first bounds
  // the reserve by the size of the input.
  if (input.remaining() < 34 * n) return std::unexpected(input.eof(34 * n));
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    CORVANTHEL_TRY_ASSIGN(Record rec, record(*this));
    records.push_back(std::move(rec));
  }
  // All records come first and the channel data of all layers follows in the same order, hence a
  // second loop.
  for (const Record& rec : records) {
    for (const Channel& ch : rec.channels) {
      if (ch.length == 0) continue;
      // The compression code alone takes two bytes, so 1 cannot be valid, while 0 means there is
      // nothing to convert.
      if (ch.length == 1) return std::unexpected(PsdError::invalid("channel data length 1"));
      if (input.remaining() < ch.length) return std::unexpected(input.eof(ch.length));
      // Converted straight into `out` with the input narrowed to the channel's bytes: channel
      // data is most of a layer block, and a child cursor would copy it once more.
      Reader after = input;
      (void)after.skip(ch.length);
      input = Reader(input.rest().subspan(0, static_cast<std::size_t>(ch.length)), from_le);
      const std::size_t at = out.size();
      // Mask channels have their own rectangles. Using the layer's height for them would swap too
      // many or too few bytes as row counts.
      const std::size_t rows = ch.id == -3 ? rec.real_rows : ch.id == -2 ? rec.mask_rows : rec.rows;
      auto converted = channel_data(rows, false);
      // Restored before the error is looked at, so the cursor stands after the channel however the
      // conversion ended.
      input = after;
      CORVANTHEL_TRY(converted);
      // The channel's length was already written in its record and is not patched later, so the
      // converted data must have exactly that size.
      if (out.size() - at != ch.length)
        return std::unexpected(
            PsdError::invalid("byte-order conversion changed a structure's length"));
    }
  }
  rest();
  return {};
}

// Converts blocks until no signature is found, then copies the remainder as it is. When the orders
// differ, a block that cannot be converted is dropped with a note; when they are equal, an unknown
// block is copied and a failing one ends the call with an error.
Result<void> Tx::blocks() {
  for (;;) {
    if (input.remaining() < 12 || !at_signature()) {
      rest();
      return {};
    }
    // Marks where the block's output begins, so that dropping it can also remove the signature,
    // key and length already written.
    const std::size_t start = out.size();
    CORVANTHEL_TRY(key());
    CORVANTHEL_TRY_ASSIGN(const Key k, key());
    const bool long_length = uses_long_length(psb, k);
    // Read directly from `input` so that nothing is appended; the output length is known only
    // after the payload has been converted.
    CORVANTHEL_TRY_ASSIGN(const std::uint64_t len, input.len_field(long_length));
    const int width = long_length ? 8 : 4;
    const std::size_t placeholder = out.size();
    out.resize(out.size() + static_cast<std::size_t>(width), 0);
    if (input.remaining() < len) return std::unexpected(input.eof(len));
    const auto payload = input.rest().subspan(0, static_cast<std::size_t>(len));
    (void)input.skip(len);
    // Layer blocks contain records that contain blocks again, so this call recurses. Only here
    // does nesting grow, and level 65 is refused.
    Tx c(payload, from_le, to_le, psb, nesting + 1);
    // An empty payload counts as converted whatever its key, as it has no bytes to swap.
    Result<bool> converted = true;
    if (c.nesting > 64)
      converted = std::unexpected(PsdError::limit("tagged block nesting too deep"));
    else if (len > 0)
      converted = dispatch(c, k);
    // An unknown key gets one more chance as a descriptor, but only when the orders differ;
    // otherwise a plain copy is exact.
    if (converted && !*converted && from_le != to_le) converted = c.descriptor_shaped();
    // Padding: what stands before the next block signature, or before the end.
    std::size_t pad = 0;
    const std::size_t r = input.remaining();
    if (r > 0 && r < 4) {
      pad = r;
    } else if (r >= 4 && !at_signature()) {
      // The same search as in read_blocks, but for signatures in the source order, since this
      // input is not yet converted.
      for (std::size_t k2 = 1; k2 <= 3; ++k2)
        if (at_signature(k2)) {
          pad = k2;
          break;
        }
    }
    CORVANTHEL_TRY_ASSIGN(const auto padding, input.bytes_u64(pad));
    if (converted && *converted) {
      // Unread bytes must be in the child's output before its size is patched in. Notes from
      // nested blocks are taken over here too.
      absorb(c);
      CORVANTHEL_TRY(patch(placeholder, width, c.out.size(), width == 8 ? UINT64_MAX : UINT32_MAX));
      put(out, c.out);
      put(out, padding);
    } else if (converted && from_le == to_le) {
      // The original payload is used, not the child's output, so the block passes through
      // unchanged with its original length.
      CORVANTHEL_TRY(patch(placeholder, width, len, width == 8 ? UINT64_MAX : UINT32_MAX));
      put(out, payload);
      put(out, padding);
    } else if (from_le != to_le) {
      // Cuts the output back to the block's start. Its padding is left out as well, and the loop
      // goes on with the next block.
      out.resize(start);
      if (converted)
        notes.push_back(fmt::format(
            "{} block ({} bytes) dropped: its layout is unknown and cannot be converted to the "
            "file's byte order",
            key_text(k), len));
      else
        notes.push_back(
            fmt::format("{} block ({} bytes) dropped: {}", key_text(k), len, converted.error()));
    } else {
      return std::unexpected(
          PsdError::invalid(fmt::format("{} block: {}", key_text(k), converted.error())));
    }
  }
}

// Entry point for a whole run of blocks, starting at nesting 0. Blocks that were dropped do not
// make it fail and show up only in the notes, so callers should pass those on.
Result<Transcoded> transcode_blocks(std::span<const std::uint8_t> bytes, bool psb, bool from_le,
                                    bool to_le) {
  Tx t(bytes, from_le, to_le, psb, 0);
  CORVANTHEL_TRY(t.blocks());
  return Transcoded{std::move(t.out), std::move(t.notes)};
}

}  // namespace corvanthel_psd::tiff
