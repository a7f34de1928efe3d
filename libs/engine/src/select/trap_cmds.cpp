// The Trap command over the active layer's pixels on the canvas.
#include "select/trap_cmds.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/trap.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"

namespace corvanthel_engine::trap_cmds {

namespace {

// Reads the trap width, checks that the active document is Cmyk, then spreads the inks of the
// active pixel layer inside one edit. The work in the edit is a round trip: the canvas area is
// read from the surface into a float buffer, the algorithm changes that buffer in place, and the
// buffer is written back. Each refusal comes before the write, so a refused command leaves the
// surface as it was.
constexpr std::string_view kId = "image.trap";

// The trap width in pixels: rounded half away from zero, negatives as 0, beyond 32 bits
// saturated; 1 when absent or not a number. The grammar writes the key unquoted.
constexpr params::Decl kWidth = params::typed("width", "px>=1", 1).bare_key();
constexpr params::Decl kParams[] = {kWidth};
constexpr std::uint64_t kMaxWidth = 4294967295u;

}  // namespace

params::Form form() {
  return {kParams, "\u2192 {trapped,width}: spread inks at colour edges (CMYK only)"};
}

// Returns the reason the command can't run, or none when it can. It looks at the mode alone; the
// layer is checked by `run`.
std::optional<std::string> enabled(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document";
  if (d->doc->mode == corvanthel_color::ColorMode::Cmyk) return std::nullopt;
  return "Trap needs a CMYK document (Image \u203a Mode \u203a CMYK Color)";
}

Result<json::Value> run(Session& session, const json::Value& params, const RunCtx& ctx) {
  const std::uint64_t width = params::read_whole(params, kWidth, kMaxWidth);
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  if (d->doc->mode != corvanthel_color::ColorMode::Cmyk)
    return std::unexpected(channel_cmds::bad(kId, "Trap needs a CMYK document"));
  CORVANTHEL_TRY(session.edit(
      ctx, "Trap", [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        if (!active) return std::unexpected(EngineError::no_document());
        corvanthel_doc::Layer* layer = doc.layer_mut(*active);
        if (!layer) return std::unexpected(EngineError::no_such_layer(*active));
        corvanthel_raster::Surface* surface = layer->content.as_raster();
        if (!surface)
          return std::unexpected(channel_cmds::bad(
              kId,
              fmt::format("Trap needs a pixel layer (active layer is a {})", kind_name(*layer))));
        const corvanthel_geom::Rect r = channel_cmds::canvas(doc);
        // An empty canvas has nothing to read or write and is no error: the edit ends here and the
        // command still reports its width.
        if (r.is_empty()) return json::Value();
        // This count sizes both the buffer and the memory estimate. With 5 samples a pixel the
        // estimate is (5 + 5) floats, or 40 bytes, for each canvas pixel.
        const std::size_t channels = surface->format().samples_per_pixel();
        // The pixels, four dilated planes and one intermediate plane.
        CORVANTHEL_TRY(
            memory::fits(r, static_cast<double>(channels + 5) * sizeof(float), "trapping", "over"));
        // The region is the canvas, so layer pixels lying outside it are neither read nor changed.
        std::vector<float> px = surface->read_region(r);
        corvanthel_algo::trap::trap(px, static_cast<std::size_t>(r.width()),
                                    static_cast<std::size_t>(r.height()), channels,
                                    static_cast<std::size_t>(width));
        surface->write_region(r, px);
        return json::Value();
      }));
  return json::Value(json::Object{{"trapped", json::Value(true)}, {"width", json::Value(width)}});
}

}  // namespace corvanthel_engine::trap_cmds
