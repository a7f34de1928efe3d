// Spot channels: New Spot Channel makes an alpha-list entry that carries an ink, Merge Spot
// Channel prints that ink into the flattened image and removes the entry.
#include <algorithm>
#include <cmath>

#include "core/memory_budget.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/pixel.hpp"
#include "select/channel_cmds.hpp"
#include "select/channel_params.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;

constexpr std::string_view kMergeSpotId = "channel.mergeSpot";

// An entry counts as a spot channel only while its `spot` holds a value, the pair of ink colour
// and solidity that New Spot Channel stores; its name plays no part.
bool is_spot(const corvanthel_doc::AlphaChannel& c) { return c.spot.has_value(); }

// The entry Merge Spot Channel works on: "channel", else the targeted alpha channel, else the
// first spot channel.
Result<std::size_t> spot_index(const DocState& state, const json::Value& params) {
  const Document& doc = *state.doc;
  std::size_t index = 0;
  // A given "channel" wins outright: if it can't be resolved the error is returned, with no fall
  // back to the target or the first spot channel.
  if (params::value_of(params, decls::kMergeSpot[0])) {
    CORVANTHEL_TRY_ASSIGN(index, alpha_index(doc, params, kMergeSpotId));
  } else if (const ViewTarget& t = state.channel_view.target;
             t.kind == ViewTarget::Kind::Alpha && t.index < doc.channels.size()) {
    // The target is taken whether or not it carries an ink. With a plain alpha channel targeted,
    // the check below reports an error even if the document has a spot channel elsewhere.
    index = t.index;
  } else {
    const auto first = std::find_if(doc.channels.begin(), doc.channels.end(), is_spot);
    if (first == doc.channels.end()) return std::unexpected(bad(kMergeSpotId, "no spot channel"));
    index = static_cast<std::size_t>(first - doc.channels.begin());
  }
  if (!is_spot(doc.channels[index]))
    return std::unexpected(bad(kMergeSpotId, "not a spot channel"));
  return index;
}

}  // namespace

// Returns nullopt when Merge Spot Channel has something to work on, otherwise the reason it has
// not.
std::optional<std::string> has_spot(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (std::any_of(d->doc->channels.begin(), d->doc->channels.end(), is_spot)) return std::nullopt;
  return "the document has no spot channels";
}

Result<json::Value> new_spot(Session& session, const json::Value& params, const RunCtx& run) {
  const auto& [name_d, color_d, solidity_d, from_d] = decls::kNewSpot;
  const auto rgba = commands::color_param(params, color_d.key, {1, 0, 0, 1});
  // Only the first three components of the parameter are used; the ink's own alpha is fixed at 1,
  // since coverage comes from the channel's samples.
  const Color ink{ColorMode::Rgb, {rgba[0], rgba[1], rgba[2], 0}, 1};
  float solidity = solidity_d.fallback;
  // The parameter is a percentage, so 50 is stored as 0.5 and 150 is clamped to 1. The fallback is
  // used as it stands, without the division.
  if (const json::Value* s = params::value_of(params, solidity_d); s && s->is_number())
    solidity = static_cast<float>(std::clamp(commands::number_of(*s), 0.0, 100.0) / 100.0);
  // std::clamp passes NaN through, so it has to be caught separately.
  if (std::isnan(solidity)) solidity = 0.0f;
  std::optional<std::string> name;
  if (const json::Value* n = params::value_of(params, name_d); n && n->is_string())
    name = n->as_string();
  const bool from_selection = params::read_flag(params, from_d);
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  // Set inside the edit and read after it, once the edit has succeeded, to update the view and
  // report the new channel.
  std::size_t index = 0;
  CORVANTHEL_TRY(session.edit(
      run, "New Spot Channel", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        corvanthel_doc::AlphaChannel ch = blank_channel();
        const Rect r = canvas(doc);
        if (doc.selection && from_selection)
          ch.surface = plane_surface(
              corvanthel_algo::selection::mask_from_surface(doc.selection, r), r,
              channel_format(doc));
        else
          ch.surface = Surface(channel_format(doc));
        ch.name = name ? *name : next_alpha_name(doc.channels, "Spot Color");
        ch.spot = std::make_pair(ink, solidity);
        doc.channels.push_back(std::move(ch));
        index = doc.channels.size() - 1;
        return json::Value{};
      }));
  // The channel view belongs to the DocState and not to the Document, so it is updated outside the
  // edit callback.
  DocState& d = *session.active_doc();
  d.channel_view.set_alpha_visible(index, true);
  fix_view(d);
  view_changed(d);
  return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(index))}});
}

Result<json::Value> merge_spot(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // Resolved before the edit starts, so a missing or plain channel returns an error with the
  // document untouched.
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, spot_index(*d, params));
  const Rect r = canvas(*d->doc);
  // The composite, the ink plane and one row of output values.
  CORVANTHEL_TRY(memory::fits(r, 4.0 * sizeof(float) + sizeof(float), "merging the spot channel",
                              "of"));
  CORVANTHEL_TRY(session.edit(
      run, "Merge Spot Channel",
      [&](Document& doc, std::optional<LayerId>& active) -> Result<json::Value> {
        // A reference into `doc.channels`: it must not be used once the entry is erased at the end
        // of this callback.
        const corvanthel_doc::AlphaChannel& entry = doc.channels[index];
        const auto ink = entry.spot->first.to_rgb();
        const float solidity = entry.spot->second;
        const Plane plane = read_plane(entry.surface, r);
        // Rendered while the old layers are still in place; they are cleared only after the new
        // surface is complete.
        const auto composite = corvanthel_compose::render_tiled(doc, r, 256);
        const PixelFormat format{native_mode(doc.mode), doc.depth, true};
        const std::size_t spp = format.samples_per_pixel();
        const auto w = static_cast<std::size_t>(r.width());
        // Bounds the loops by the shorter of the two buffers, so neither is read past its end.
        const std::size_t n = std::min(plane.size(), composite.pixels.size());
        Surface surface(format);
        std::vector<float> row(w * spp);
        for (std::int32_t y = r.y0; y < r.y1; ++y) {
          const std::size_t base = static_cast<std::size_t>(y - r.y0) * w;
          if (base >= n) break;
          const std::size_t count = std::min(w, n - base);
          for (std::size_t x = 0; x < count; ++x) {
            const auto& p = composite.pixels[base + x];
            const float v = plane[base + x];
            const float k = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
            corvanthel_raster::Rgba out{0, 0, 0, 1};
            // `k` is the ink coverage. Solidity 1 replaces the colour with the ink, solidity 0
            // multiplies the two, and values between mix both results. With p = 0.5, ink = 1,
            // solidity 0.5 and k = 1, the result is 0.5 + (0.5 + 0.25 - 0.5) = 0.75; an ink
            // component of 0 gives 0. The composite's alpha is not read: `out` stays opaque.
            for (std::size_t c = 0; c < 3; ++c)
              out[c] = p[c] + k * (solidity * ink[c] + (1.0f - solidity) * ink[c] * p[c] - p[c]);
            corvanthel_raster::from_rgba_into(format, out,
                                              std::span<float>(row).subspan(x * spp, spp));
          }
          surface.write_region(Rect{r.x0, y, r.x0 + static_cast<std::int32_t>(count), y + 1},
                               std::span<const float>(row).first(count * spp));
        }
        surface.prune();
        corvanthel_doc::Layer background("Background",
                                         corvanthel_doc::LayerContent::raster(std::move(surface)));
        // The id is read before the layer is moved into the document, and replaces an active layer
        // that is about to be removed.
        active = background.id;
        doc.layers.clear();
        doc.layers.push_back(std::move(background));
        // Entries after the erased one move down by one, so indices held elsewhere no longer
        // match.
        doc.channels.erase(doc.channels.begin() + static_cast<std::ptrdiff_t>(index));
        return json::Value{};
      }));
  DocState& state = *session.active_doc();
  // The view is reset because it may still refer to the removed channel, to shifted indices or to
  // the cleared layers: after erasing channel 1, a target of 2 would mean the former channel 3.
  state.channel_view.target = ViewTarget{};
  state.channel_view.hidden_colors.clear();
  state.channel_view.visible_alphas.clear();
  state.channel_view.mask_view.reset();
  state.channel_view.quick_mask_hidden = false;
  fix_view(state);
  view_changed(state);
  return json::Value{};
}

}  // namespace corvanthel_engine::channel_cmds
