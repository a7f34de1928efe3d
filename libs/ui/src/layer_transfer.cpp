/*
 * Carries layers dragged from one document towards another. A drag stores one Transfer in the
 * interface context, where get and clear reach it until the drop; ghost draws the label beside the
 * given point. At the drop, drop_params turns the Transfer and the drop position into the
 * parameters of the command that copies the layers.
 */
#include "corvanthel_ui/layer_transfer.hpp"

#include <algorithm>
#include <cmath>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"

namespace corvanthel_ui::layer_transfer {

namespace uik = corvanthel_uikit;
namespace json = corvanthel_base::json;
using corvanthel_doc::LayerId;

namespace {
// One fixed slot holds the transfer, so a new begin replaces the one before.
const uik::Id kTransferKey = uik::Id::from("layer-transfer");
}

bool begin(const corvanthel_engine::Session& session, uik::Context& ctx, LayerId layer,
           std::optional<std::array<double, 2>> start) {
  const auto* state = session.active_doc();
  if (state == nullptr || !state->active_layer()) return false;
  const LayerId active = *state->active_layer();
  const auto& selected = state->selected_layers();
  const auto has = [&](LayerId id) { return std::ranges::find(selected, id) != selected.end(); };
  Transfer t;
  t.start = start;
  // The whole selection travels when the dragged layer belongs to it. With 3, 5 and 8 selected and
  // 5 active, dragging 8 takes all three; dragging 9 takes 9 alone.
  if (layer == active || (has(active) && has(layer))) {
    t.layers = selected;
  }
  // Also covers an active layer with an empty selection, so a stored transfer has at least one
  // layer.
  if (t.layers.empty()) t.layers = {layer};
  if (t.layers.size() > 1) {
    t.label =
        i18n::fmt(i18n::trn(i18n::Lang::current(), t.layers.size(), "{n} layer", "{n} layers"),
                  {{"n", std::to_string(t.layers.size())}});
  } else if (const corvanthel_doc::Layer* l = state->doc->layer(t.layers[0])) {
    t.label = l->name;
  }
  t.source = state->doc->id;
  ctx.data().insert_temp(kTransferKey, std::move(t));
  return true;
}

std::optional<Transfer> get(uik::Context& ctx) {
  return ctx.data().get_temp<Transfer>(kTransferKey);
}

void clear(uik::Context& ctx) { ctx.data().remove<Transfer>(kTransferKey); }

void ghost(uik::Context& ctx, const std::string& text, float x, float y) {
  const Tokens t = Tokens::get(ctx);
  const uik::Painter p =
      ctx.layer_painter(uik::LayerId{uik::Order::Tooltip, uik::Id::from("layer-transfer-ghost")});
  const auto g = p.layout_no_wrap(text, {12.0f, uik::FontFamily::proportional()}, t.text);
  // The box is the text plus 8 points of padding left and right and 4 above and below: a 60 by 14
  // text gets a 76 by 22 box.
  const uik::Rect box =
      uik::Rect::from_min_size({x + 12.0f, y - 10.0f}, {g->size().x + 16.0f, g->size().y + 8.0f});
  p.rect_filled(box, {}, t.surface_bg.gamma_multiply(0.95f));
  p.rect_stroke(box, {}, {1.0f, t.border});
  p.galley({x + 20.0f, y - 6.0f}, g, t.text);
}

std::optional<json::Value> drop_params(const Transfer& t, std::size_t source, std::size_t target,
                                       std::optional<std::array<double, 2>> at, bool shift,
                                       std::array<std::uint32_t, 2> source_size,
                                       std::array<std::uint32_t, 2> target_size) {
  // A drop on the document the layers came from is no transfer.
  if (source == target) return std::nullopt;
  json::Array ids;
  for (const LayerId id : t.layers) ids.emplace_back(id.value);
  json::Object p{{"document", std::uint64_t(target)},
                 {"source", std::uint64_t(source)},
                 {"layers", std::move(ids)}};
  if (at && !shift) {
    if (t.start) {
      // Rounds the distance, not its end points: from 10.4 to 30.0 is 19.6, so 20. A value that is
      // not finite becomes null, since casting it to an integer would be undefined.
      const auto whole = [](double v) -> json::Value {
        return std::isfinite(v) ? json::Value(std::int64_t(std::round(v))) : json::Value();
      };
      p["offset"] = json::Array{whole((*at)[0] - (*t.start)[0]), whole((*at)[1] - (*t.start)[1])};
    } else {
      p["at"] = json::Array{(*at)[0], (*at)[1]};
    }
  } else {
    // With Shift held or no drop position, the layers are centred only if the two documents differ
    // in size.
    p["center"] = source_size != target_size;
  }
  return json::Value(std::move(p));
}

}  // namespace corvanthel_ui::layer_transfer
