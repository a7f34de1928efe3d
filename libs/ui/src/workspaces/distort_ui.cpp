// The filter workspace host: the active layer's pixels, preview images, the document without
// the edited layer, key routing, the menu entry and the description of the open workspaces.
#include "corvanthel_ui/distort_ui.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_uikit/context.hpp"
#include "widgets/requests.hpp"

namespace corvanthel_ui::distort_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
using corvanthel_doc::LayerContent;

// Takes the presses of `key` held without the command key or Ctrl.
bool take_plain_key(uik::Context& ctx, uik::Key key) {
  auto& events = ctx.input_mut().events;
  const std::size_t before = events.size();
  std::erase_if(events, [&](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed && k->key == key && !k->modifiers.command &&
           !k->modifiers.ctrl;
  });
  return events.size() != before;
}

// The name of a layer kind that has no pixels of its own to edit, by its place in the kinds
// (group, adjustment, fill, text, shape).
std::string_view kind_name(const LayerContent::Kind& kind) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "", "Group", "Adjustment", "Fill", "Type", "Shape", ""};
  return kind.index() < kNames.size() ? kNames[kind.index()] : std::string_view();
}

}  // namespace

json::Value Distort::describe() const {
  return json::Object{{"gallery", gallery ? gallery->describe() : json::Value()},
                      {"perspective", perspective ? perspective->describe() : json::Value()},
                      {"puppet", puppet ? puppet->describe() : json::Value()},
                      {"zuruvov", zuruvov ? zuruvov->describe() : json::Value()}};
}

corvanthel_base::Expected<ActivePixels, std::string> active_pixels(const DocumentsView& view) {
  const auto& engine = view.docs.engine;
  if (!engine.active || *engine.active >= engine.documents.size())
    return std::unexpected(std::string("no document"));
  const auto& state = engine.documents[*engine.active];
  const auto& id = state.active_layer();
  if (!id) return std::unexpected(std::string("no active layer"));
  const corvanthel_doc::Document& doc = *state.doc;
  const auto path = doc.path_of(*id);
  const corvanthel_doc::Layer* layer = path ? doc.layer_at(*path) : nullptr;
  if (layer == nullptr) return std::unexpected(std::string("no layer"));
  const auto& kind = layer->content.kind;
  if (const auto* surface = std::get_if<corvanthel_raster::Surface>(&kind))
    return ActivePixels{*surface, *id, false};
  if (const auto* smart = std::get_if<LayerContent::Smart>(&kind)) {
    if (!smart->cache) return std::unexpected(std::string("the smart object has no pixels"));
    return ActivePixels{*smart->cache, *id, true};
  }
  return std::unexpected("needs a pixel layer or smart object (active layer is a " +
                         std::string(kind_name(kind)) + " layer)");
}

uik::ColorImage surface_image(const corvanthel_raster::Surface& surface,
                              const corvanthel_geom::Rect& rect, std::uint32_t max_side) {
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(rect.x1) - rect.x0, 1);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t(rect.y1) - rect.y0, 1);
  const std::int64_t longer = std::max(w, h);
  const std::int64_t step =
      max_side == 0 ? 1 : std::max<std::int64_t>((longer + max_side - 1) / max_side, 1);
  const auto out_w = static_cast<std::size_t>((w + step - 1) / step);
  const auto out_h = static_cast<std::size_t>((h + step - 1) / step);
  uik::ColorImage image(out_w, out_h);
  const bool alpha = surface.format().alpha;
  std::vector<std::array<std::uint8_t, 4>> row(static_cast<std::size_t>(w));
  for (std::size_t j = 0; j < out_h; ++j) {
    const auto y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(j) * step);
    surface.read_rgba8_into({rect.x0, y, static_cast<std::int32_t>(rect.x0 + w), y + 1}, row);
    for (std::size_t i = 0; i < out_w; ++i) {
      const auto& p = row[static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(i) * step, w - 1))];
      uik::Color32& o = image.at(i, j);
      if (!alpha || p[3] == 255) {
        o = {p[0], p[1], p[2], 255};
      } else if (p[3] != 0) {
        const auto pre = [a = unsigned{p[3]}](std::uint8_t c) {
          const unsigned t = unsigned{c} * a + 128;
          return static_cast<std::uint8_t>((t + t / 256) >> 8);
        };
        o = {pre(p[0]), pre(p[1]), pre(p[2]), p[3]};
      }
    }
  }
  return image;
}

std::shared_ptr<corvanthel_doc::Document> without_layer(const corvanthel_doc::Document& document,
                                                        corvanthel_doc::LayerId layer) {
  auto copy = std::make_shared<corvanthel_doc::Document>(document);
  if (const auto path = copy->path_of(layer)) {
    if (corvanthel_doc::Layer* found = copy->layer_at_mut(*path)) found->visible = false;
  }
  return copy;
}

bool keys(const EditContext& c, uik::Context& ctx) {
  // The gallery takes Enter and Esc before the others.
  if (distort_ui::distort(c.ui).gallery) {
    if (take_plain_key(ctx, uik::Key::Enter)) {
      (void)gallery_ui::commit(c);
    } else if (take_plain_key(ctx, uik::Key::Escape)) {
      distort_ui::distort(c.ui).gallery.reset();
    }
    return true;
  }
  if (distort_ui::distort(c.ui).zuruvov) {
    if (take_plain_key(ctx, uik::Key::Enter)) {
      zuruvov_ui::commit(c);
    } else if (take_plain_key(ctx, uik::Key::Escape)) {
      zuruvov_ui::cancel(c);
    } else {
      zuruvov_ui::keys(c, ctx);
    }
    return true;
  }
  if (distort_ui::distort(c.ui).puppet) {
    if (take_plain_key(ctx, uik::Key::Enter)) {
      puppet_ui::commit(c);
    } else if (take_plain_key(ctx, uik::Key::Escape)) {
      puppet_ui::cancel(c);
    }
    return true;
  }
  if (distort_ui::distort(c.ui).perspective) {
    if (take_plain_key(ctx, uik::Key::Enter)) {
      perspective_ui::commit(c);
    } else if (take_plain_key(ctx, uik::Key::Escape)) {
      perspective_ui::cancel(c);
    }
    return true;
  }
  return false;
}

std::optional<corvanthel_base::Expected<json::Value, std::string>> menu(const EditContext& c,
                                                                        uik::Context& ctx,
                                                                        std::string_view id,
                                                                        const json::Value& params) {
  if (auto answer = gallery_ui::menu(c, id, params)) return answer;
  const bool zuruvov = id == "filter.zuruvov";
  const bool puppet = id == "edit.puppetWarp" || id == "layer.smartObjects.puppetWarp";
  const bool perspective =
      id == "edit.perspectiveWarp" || id == "layer.smartObjects.perspectiveWarp";
  if (!zuruvov && !puppet && !perspective) return std::nullopt;
  const std::string_view name = zuruvov ? "zuruvov" : puppet ? "puppet" : "perspective";
  const bool given = params.is_object() && !params.as_object().empty();
  if (!given) {
    auto refused = zuruvov  ? zuruvov_ui::open(c, ctx)
                   : puppet ? puppet_ui::begin(c, ctx, id)
                            : perspective_ui::begin(c, ctx, id);
    if (refused) return std::unexpected(std::move(*refused));
    json::Value described = distort_ui::distort(c.ui).describe();
    const json::Value* member = described.find(name);
    return json::Value(
        json::Object{{std::string(name), member != nullptr ? *member : json::Value()}});
  }
  const json::Value* request = widgets::read_request(params, widgets::kUiFields).ui;
  if (request == nullptr) return std::nullopt;
  if (zuruvov) {
    if (!distort_ui::distort(c.ui).zuruvov) return std::nullopt;
    return zuruvov_ui::control(c, *request);
  }
  if (puppet) {
    if (!distort_ui::distort(c.ui).puppet) return std::nullopt;
    return puppet_ui::control(c, *request);
  }
  if (!distort_ui::distort(c.ui).perspective) return std::nullopt;
  return perspective_ui::control(c, *request);
}

void show(const EditContext& c, uik::Context& ctx) {
  zuruvov_ui::show(c, ctx);
  gallery_ui::show(c, ctx);
}

Distort& distort(AppInterface& ui) { return ui.rows.row<Distort>("distort"); }
const Distort& distort(const AppInterface& ui) { return ui.rows.row<Distort>("distort"); }

}  // namespace corvanthel_ui::distort_ui
