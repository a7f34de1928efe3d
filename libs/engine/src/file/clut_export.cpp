// Colour lookup table export: an identity lattice rendered through copies of the document's
// adjustment layers, written as ".cube" text.
#include "file/clut_export.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/typed_run.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/cube_text.hpp"
#include "file/file_cmds.hpp"
#include "file/file_params.hpp"
#include "file/file_rows.hpp"
#include "layer/layer_cmds.hpp"

namespace corvanthel_engine::file_cmds {

namespace {

using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_doc::LayerContent;
using corvanthel_raster::Surface;

// Bytes of one data line: three values of "d.dddddd", two blanks and the line feed.
constexpr std::size_t kLineBytes = 27;

std::uint32_t clamp_size(std::uint64_t size) {
  return static_cast<std::uint32_t>(std::clamp(size, kCubeMinSize, kCubeMaxSize));
}

// The identity lattice: grid point (r, g, b) at column b × n + r and row g, colour
// (r × s, g × s, b × s) with s = 1 / (n − 1) in 32-bit floats, opaque.
Surface identity_lattice(std::uint32_t n, const PixelFormat& format) {
  const float s = 1.0f / static_cast<float>(n - 1);
  const std::size_t per_pixel = format.samples_per_pixel();
  const std::uint32_t width = n * n;
  Surface surface(format);
  // One lattice row at a time: the same pixels as writing the whole region at once, with the
  // working values of a single row in memory.
  std::vector<float> row(static_cast<std::size_t>(width) * per_pixel);
  for (std::uint32_t g = 0; g < n; ++g) {
    std::size_t at = 0;
    for (std::uint32_t b = 0; b < n; ++b) {
      for (std::uint32_t r = 0; r < n; ++r) {
        const corvanthel_raster::Rgba rgba{static_cast<float>(r) * s, static_cast<float>(g) * s,
                                           static_cast<float>(b) * s, 1.0f};
        at += corvanthel_raster::from_rgba_into(format, rgba,
                                                std::span<float>(row).subspan(at, per_pixel));
      }
    }
    surface.write_region(Rect::from_size(0, static_cast<std::int32_t>(g), width, 1), row);
  }
  return surface;
}

}  // namespace

namespace detail {

namespace {

// The three digits of every number below 1000.
struct Triples {
  char digits[1000][3];
};
constexpr Triples kTriples = [] {
  Triples t{};
  for (int i = 0; i < 1000; ++i) {
    t.digits[i][0] = static_cast<char>('0' + i / 100);
    t.digits[i][1] = static_cast<char>('0' + i / 10 % 10);
    t.digits[i][2] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

}  // namespace

// A table of the largest size prints 50 million values: plain comparisons and a digit table
// instead of library calls and a division per digit.
char* write_cube_value(char* out, float v) {
  // Not a number and values below 0 print as 0, values above 1 as 1.
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  // c has at most 24 significant bits and 10^6 = 15625 × 2^6 has 14, so their product is exact
  // in a double and rounding it to an integer rounds the decimal text correctly.
  const double scaled = static_cast<double>(c) * 1e6;
  auto u = static_cast<std::uint32_t>(scaled);  // 0..1,000,000, rounded down
  const double rest = scaled - static_cast<double>(u);
  if (rest > 0.5 || (rest == 0.5 && (u & 1u) != 0)) ++u;
  out[0] = static_cast<char>('0' + u / 1000000);
  out[1] = '.';
  const std::uint32_t fraction = u % 1000000;
  const char* high = kTriples.digits[fraction / 1000];
  const char* low = kTriples.digits[fraction % 1000];
  out[2] = high[0];
  out[3] = high[1];
  out[4] = high[2];
  out[5] = low[0];
  out[6] = low[1];
  out[7] = low[2];
  return out + 8;
}

void append_cube_value(std::string& out, float v) {
  const std::size_t at = out.size();
  out.resize(at + 8);
  write_cube_value(out.data() + at, v);
}

}  // namespace detail

std::string bake_cube(const Document& source, std::uint64_t size, std::string_view title) {
  const std::uint32_t n = clamp_size(size);
  const std::uint32_t width = n * n;

  corvanthel_compose::Buffer rendered;
  {
    Document lattice("lut", width, n, ColorMode::Rgb, SampleType::F32);
    const PixelFormat format = commands::layer_pixel_format(lattice);
    lattice.layers.emplace_back("Lattice", LayerContent::raster(identity_lattice(n, format)));
    // The visible top-level adjustments, bottom to top, acting on the whole lattice.
    for (const Layer& layer : source.layers) {
      if (!layer.visible ||
          !std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind))
        continue;
      Layer copy = layer;
      copy.mask.reset();
      copy.vector_mask.reset();
      copy.clipped = false;
      lattice.layers.push_back(std::move(copy));
    }
    rendered = corvanthel_compose::render_tiled(lattice, Rect::from_size(0, 0, width, n), 256);
  }

  std::string clean(title);
  std::replace(clean.begin(), clean.end(), '"', '\'');
  std::string text = fmt::format(
      "TITLE \"{}\"\n"
      "# Created by Ondrel\n"
      "LUT_3D_SIZE {}\n"
      "DOMAIN_MIN 0.0 0.0 0.0\n"
      "DOMAIN_MAX 1.0 1.0 1.0\n",
      clean, n);
  // The lines are written in place into the text made whole at once: its length is known.
  const std::size_t header = text.size();
  text.resize(header + static_cast<std::size_t>(width) * n * kLineBytes);
  char* out = text.data() + header;
  for (std::uint32_t b = 0; b < n; ++b) {
    for (std::uint32_t g = 0; g < n; ++g) {
      const corvanthel_compose::Rgba* p = rendered.pixels.data() +
                                          static_cast<std::size_t>(g) * width +
                                          static_cast<std::size_t>(b) * n;
      for (std::uint32_t r = 0; r < n; ++r, ++p) {
        const float* rgb = p->data();
        out = detail::write_cube_value(out, rgb[0]);
        *out++ = ' ';
        out = detail::write_cube_value(out, rgb[1]);
        *out++ = ' ';
        out = detail::write_cube_value(out, rgb[2]);
        *out++ = '\n';
      }
    }
  }
  return text;
}

namespace {

// The file to write (the text is answered without one), the size as an unsigned integer as
// written and the title, each only when of its type.
struct CubeArgs {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
  std::optional<std::string> title;
};
const params::Field<CubeArgs> kCubeFields[] = {
    params::field<&CubeArgs::path>(decls::kCubePath),
    params::field<&CubeArgs::size>(decls::kCubeSize),
    params::field<&CubeArgs::title>(decls::kCubeTitle),
};

Result<json::Value> cube_run(Session& session, const CubeArgs& args, const RunCtx&) {
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  const std::uint32_t n = clamp_size(args.size.value_or(kCubeDefaultSize));
  const std::string title = args.title.value_or(stem(state->doc->name));

  std::string text = bake_cube(*state->doc, n, title);
  if (args.path) {
    auto written = write_file(
        *args.path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return std::unexpected(std::move(written.error()));
    return json::Value(json::Object{{"path", json::Value(*args.path)}, {"size", json::Value(n)}});
  }
  return json::Value(
      json::Object{{"cube", json::Value(std::move(text))}, {"size", json::Value(n)}});
}

}  // namespace

const RunFn color_lookup_tables = params::typed_run<kCubeFields, cube_run>;

}  // namespace corvanthel_engine::file_cmds
