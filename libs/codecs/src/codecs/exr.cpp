// OpenEXR decode path and writer over the OpenEXR library. Flat files are read with the
// library's part reader; files with deep data go to our own deep reader.
#include "codecs/exr.hpp"

#include "corvanthel_codecs/codecs/deep_exr.hpp"

#include "exr_header.hpp"
#include "exr_stream.hpp"

#include <fmt/format.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfOutputFile.h>
#include <ImfPartType.h>
#include <half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel_codecs::exr {

namespace {

std::unexpected<CodecError> bad(std::string m) {
  return std::unexpected(CodecError::malformed(Format::OpenExr, std::move(m)));
}

// A header with no type attribute counts as flat, since single-part files may leave it out.
bool is_deep(const Imf::Header& h) {
  return h.hasType() && (h.type() == Imf::DEEPSCANLINE || h.type() == Imf::DEEPTILE);
}

// Window bounds are inclusive, so 0 to 1919 gives 1920. The subtraction runs in 64 bits because
// the full int range spans 2^32 values, which is then capped to 4294967295. An inverted window
// gives 0.
std::uint32_t window_extent(int lo, int hi) {
  const std::int64_t n = std::int64_t{hi} - lo + 1;
  if (n <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, 4294967295));
}

// The part of a channel name after its last dot.
std::string_view base_name(const char* name) {
  // "diffuse.R" gives "R", and a name without a dot comes back whole. The view points into the
  // caller's string and lives no longer than it.
  const std::string_view s(name);
  const std::size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// decode sorts the exceptions it catches by their text: a message with one of these phrases
// becomes an unsupported error, any other a malformed one. The match is case sensitive.
bool not_supported(const std::string& message) {
  return message.find("not supported") != std::string::npos ||
         message.find("unsupported") != std::string::npos ||
         message.find("Unsupported") != std::string::npos;
}

// Reads one flat part into interleaved samples: pick the channels, choose one sample type for
// them, then let the library fill the buffer. Library failures leave as exceptions, so this must
// run inside decode's try block, after the window sizes have been held to the limits.
corvanthel_base::Expected<Image, CodecError> read_flat(Imf::MultiPartInputFile& file,
                                                       int part_index) {
  Imf::InputPart part(file, part_index);
  const Imf::Header& header = part.header();
  const Imath::Box2i dw = header.dataWindow();
  const std::uint32_t width = window_extent(dw.min.x, dw.max.x);
  const std::uint32_t height = window_extent(dw.min.y, dw.max.y);
  // Both pointers refer to the header's own channel list, so entries are valid only while the file
  // is open.
  struct Found {
    const char* name;
    const Imf::Channel* channel;
  };
  std::vector<Found> list;
  for (auto it = header.channels().begin(); it != header.channels().end(); ++it)
    list.push_back({it.name(), &it.channel()});
  // The first match in the library's name order wins, so "R" is taken before "diffuse.R" (capitals
  // sort first).
  auto find = [&](std::string_view letter) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (base_name(list[i].name) == letter) return i;
    return std::nullopt;
  };
  std::vector<std::size_t> chosen;
  ChannelLayout layout;
  const auto r = find("R"), g = find("G"), b = find("B");
  const auto a = find("A");
  if (r && g && b) {
    // The order of the indices here is the order of samples in a pixel; the file's own list is
    // sorted by name and would give B, G, R.
    chosen = {*r, *g, *b};
    layout = ChannelLayout::Rgb;
  } else {
    auto y = find("Y");
    // A lone channel of any name, such as a depth channel "Z", is read as grey.
    if (!y && list.size() == 1) y = 0;
    if (!y)
      return std::unexpected(CodecError::unsupported(Format::OpenExr, "no R/G/B or Y channels"));
    chosen = {*y};
    layout = ChannelLayout::Gray;
  }
  if (a) {
    chosen.push_back(*a);
    layout = layout == ChannelLayout::Rgb ? ChannelLayout::Rgba : ChannelLayout::GrayA;
  }
  // The buffer has one slot per channel and pixel, which a subsampled channel would not fill.
  // Channels that were not chosen may be subsampled, as they are never read.
  for (const std::size_t c : chosen)
    if (list[c].channel->xSampling != 1 || list[c].channel->ySampling != 1)
      return bad("channel sample count mismatch (subsampled channels are unsupported)");
  const bool all_half = std::all_of(chosen.begin(), chosen.end(), [&](std::size_t c) {
    return list[c].channel->type == Imf::HALF;
  });
  const std::size_t n = chosen.size();
  const std::size_t pixels = std::size_t{width} * height;
  const std::size_t sample_bytes = all_half ? 2 : 4;
  // The library writes each chosen channel into its slot of the interleaved pixels; halves stay
  // halves when every channel is half, otherwise every channel is read as float (the library
  // widens halves exactly and converts unsigned integers to the nearest float).
  Bytes data(pixels * n * sample_bytes, 0);
  Imf::FrameBuffer fb;
  // For 1920 pixels of RGBA halves, a pixel takes 8 bytes and a row 15360, with the green samples
  // starting at byte 2.
  const std::size_t xstride = n * sample_bytes;
  const std::size_t ystride = xstride * width;
  for (std::size_t k = 0; k < n; ++k) {
    // A channel chosen twice (the only channel A, grey and alpha at once) is read once and
    // copied after.
    if (k > 0 && chosen[k] == chosen[0]) continue;
    // The slice is placed at the data window's origin by the library, whose arithmetic on the
    // address is integral: a pointer moved back by a window far from 0 would overflow.
    fb.insert(list[chosen[k]].name,
              Imf::Slice::Make(all_half ? Imf::HALF : Imf::FLOAT, data.data() + k * sample_bytes,
                               dw, xstride, ystride));
  }
  part.setFrameBuffer(fb);
  // Rows are given in data window coordinates with both ends included: a window from -10 to 9
  // reads 20 rows. The frame buffer has to be set before this call.
  part.readPixels(dw.min.y, dw.max.y);
  // A frame buffer is keyed by channel name, so a second slice for the same channel would have
  // replaced the first and left the grey slot at zero. Copying after the read fills both; with
  // halves, bytes 0-1 of each pixel go to bytes 2-3.
  if (n == 2 && chosen[1] == chosen[0])
    for (std::size_t p = 0; p < pixels; ++p)
      std::memcpy(data.data() + p * xstride + sample_bytes, data.data() + p * xstride,
                  sample_bytes);
  return Image::from_raw(width, height, layout, all_half ? SampleType::F16 : SampleType::F32,
                         std::move(data));
}

// The cast checks nothing; encode refuses codes above 7 before it gets here.
Imf::Compression compression_of(std::uint8_t code) { return static_cast<Imf::Compression>(code); }

}  // namespace

// Sizes are checked twice, first on the raw header bytes before the library opens the file, then
// on the headers as the library parsed them. After that the version flags send the file to the
// deep reader or to read_flat, and exceptions from the library end as errors in the result.
corvanthel_base::Expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes,
                                                    const Limits& limits) {
  if (auto ok = precheck(bytes, limits); !ok) return std::unexpected(ok.error());
  try {
    MemoryIStream stream(bytes);
    // The file reads through a reference to the stream, which therefore has to be declared first
    // and outlive it. The arguments ask for no extra threads and let the library rebuild a missing
    // chunk offset table.
    Imf::MultiPartInputFile file(stream, 0, true);
    const int parts = file.parts();
    // All parts are held to the limits, though only one is decoded. Each channel counts as 4
    // bytes, the widest sample type, so five channels cost 20 bytes a pixel even when stored as
    // halves.
    for (int i = 0; i < parts; ++i) {
      const Imf::Header& h = file.header(i);
      const Imath::Box2i dw = h.dataWindow();
      std::uint64_t nch = 0;
      for (auto it = h.channels().begin(); it != h.channels().end(); ++it) ++nch;
      if (auto ok = limits.check_bytes(window_extent(dw.min.x, dw.max.x),
                                       window_extent(dw.min.y, dw.max.y),
                                       4 * std::max<std::uint64_t>(nch, 1));
          !ok)
        return std::unexpected(ok.error());
    }
    const std::uint32_t version =
        bytes.size() >= 8
            ? (bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (std::uint32_t{bytes[7]} << 24))
            : 0;
    // Bit 11 of the little-endian version field marks a file with deep data. Such a file goes to
    // the deep reader as a whole, which works from the raw bytes and not from the file opened
    // above.
    if (version & 0x800) {
      auto deep = deep_exr::decode_deep(bytes, limits);
      if (!deep) return std::unexpected(deep.error());
      return deep_exr::flatten(std::move(*deep));
    }
    // The first flat part decides the result: if reading it fails, later parts are not tried.
    for (int i = 0; i < parts; ++i)
      if (!is_deep(file.header(i))) return read_flat(file, i);
    return bad("the file has no flat part");
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (not_supported(message))
      return std::unexpected(
          CodecError::unsupported(Format::OpenExr, fmt::format("not supported: {}", message)));
    return bad(message);
  }
}

corvanthel_base::Expected<Bytes, CodecError> encode(const Image& source, SampleType target_type,
                                                    ChannelLayout target_layout,
                                                    std::uint8_t compression) {
  // Holds the converted pixels for the whole call, because both `image` and the frame buffer
  // slices point into them. When nothing needs converting, the source is used in place.
  std::optional<Image> converted;
  if (source.layout != target_layout || source.sample_type != target_type)
    converted = source.convert(target_layout, target_type);
  const Image& image = converted ? *converted : source;
  auto fail = [](std::string m) {
    return std::unexpected(CodecError::encode(Format::OpenExr, std::move(m)));
  };
  // Must come before the layout is used as an index into kNames, which has rows for four layouts
  // only.
  if (colour_model(image.layout) == ColourModel::Cmyk)
    return fail(fmt::format("unsupported layout {}", name(image.layout)));
  if (image.sample_type != SampleType::F16 && image.sample_type != SampleType::F32)
    return fail(fmt::format("unsupported sample {}", name(image.sample_type)));
  if (compression > 7)
    return fail(
        fmt::format("compression method {} needs settings this writer does not take", compression));
  // Indexed by the numeric value of ChannelLayout, so the rows have to follow the order of that
  // enumeration, and the names in a row the order of samples in a pixel.
  static constexpr const char* kNames[4][4] = {
      {"Y"}, {"Y", "A"}, {"R", "G", "B"}, {"R", "G", "B", "A"}};
  const auto li = static_cast<std::size_t>(image.layout);
  const std::size_t n = channels(image.layout);
  const bool half = image.sample_type == SampleType::F16;
  const std::size_t sample_bytes = half ? 2 : 4;
  try {
    // The header takes signed sizes; a larger value would turn negative in the casts below.
    if (image.width > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
        image.height > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
      return fail("the image is too large for 32-bit window coordinates");
    Imf::Header header(static_cast<int>(image.width), static_cast<int>(image.height), 1.0f,
                       Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compression_of(compression));
    // The library reads each channel through a strided slice of the interleaved samples, so
    // no plane copies are made.
    char* base = const_cast<char*>(reinterpret_cast<const char*>(image.data.data()));
    const std::size_t stride = n * sample_bytes;
    Imf::FrameBuffer fb;
    for (std::size_t c = 0; c < n; ++c) {
      const std::string nm = kNames[li][c];
      // A hint for the lossy compression methods: colour and luminance are perceived closer to
      // logarithmically, alpha closer to linearly.
      const bool linear = !(nm == "R" || nm == "G" || nm == "B" || nm == "Y");
      // The header and the frame buffer must agree on each channel's name and sample type, or the
      // library throws when the buffer is set.
      header.channels().insert(nm, Imf::Channel(half ? Imf::HALF : Imf::FLOAT, 1, 1, linear));
      fb.insert(nm, Imf::Slice(half ? Imf::HALF : Imf::FLOAT, base + c * sample_bytes, stride,
                               stride * image.width));
    }
    MemoryOStream out;
    {
      // The inner scope matters: the library goes back and fills in the offset table when the file
      // object is destroyed, so the bytes are complete only after the closing brace.
      Imf::OutputFile file(out, header, 0);
      file.setFrameBuffer(fb);
      file.writePixels(static_cast<int>(image.height));
    }
    return std::move(out.bytes);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace corvanthel_codecs::exr
