// The filter workspace host: key routing, the menu entry and the description of the open
// workspaces.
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

// Takes the presses of `key` held without the command key or Ctrl.
bool take_plain_key(uik::Context& ctx, uik::Key key) {
  auto& events = ctx.input_mut().events;
  const std::size_t before = events.size();
  // Every matching press in the queue goes at once, so two Enter presses in one pass still give a
  // single true. Releases and presses with Ctrl or the command key stay queued for later readers.
  // Other modifiers are not tested, so they do not prevent a match.
  std::erase_if(events, [&](const uik::Event& e) {
    const auto* k = std::get_if<uik::event::KeyEvent>(&e);
    return k != nullptr && k->pressed && k->key == key && !k->modifiers.command &&
           !k->modifiers.ctrl;
  });
  return events.size() != before;
}

}  // namespace

// All four names are present in the result, with a null value for a workspace that is not open.
// menu() looks its answer up by these names.
template <template <class> class Slot>
json::Value DistortOf<Slot>::describe() const {
  return json::Object{{"gallery", gallery ? gallery->describe() : json::Value()},
                      {"perspective", perspective ? perspective->describe() : json::Value()},
                      {"puppet", puppet ? puppet->describe() : json::Value()},
                      {"zuruvov", zuruvov ? zuruvov->describe() : json::Value()}};
}
// The template body lives in this source file, so both slot kinds are instantiated here for other
// translation units to link against.
template struct DistortOf<SlotOf>;
template struct DistortOf<ConstSlotOf>;

// The first open workspace in the order gallery, zuruvov, puppet, perspective gets the keys and
// ends the search. True means that a workspace is open, even if no key was taken from the queue.
bool keys(const EditContext& c, uik::Context& ctx) {
  // The gallery takes Enter and Esc before the others.
  if (distort_ui::distort(c.ui).gallery) {
    // Enter is tried first, so if Enter and Esc are both queued, the commit runs and the Esc press
    // stays in the queue.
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
      // Reached only when neither Enter nor Esc was taken in this pass.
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

// An empty optional means no answer was produced here, an unexpected value carries the refusal
// text, and a plain value is the answer.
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
  // Must match the keys written by describe(), or the lookup after opening finds nothing and the
  // answer holds null.
  const std::string_view name = zuruvov ? "zuruvov" : puppet ? "puppet" : "perspective";
  // Null, a non-object and {} all count as no parameters and open the workspace; an object with at
  // least one member is treated as a request to control it.
  const bool given = params.is_object() && !params.as_object().empty();
  if (!given) {
    auto refused = zuruvov  ? zuruvov_ui::open(c, ctx)
                   : puppet ? puppet_ui::begin(c, ctx, id)
                            : perspective_ui::begin(c, ctx, id);
    if (refused) return std::unexpected(std::move(*refused));
    // The slots are fetched again after opening, so the answer describes the new state, for
    // example {"puppet": ...} for a puppet id.
    json::Value described = distort_ui::distort(c.ui).describe();
    const json::Value* member = described.find(name);
    return json::Value(
        json::Object{{std::string(name), member != nullptr ? *member : json::Value()}});
  }
  const json::Value* request = widgets::read_request(params, widgets::kUiFields).ui;
  if (request == nullptr) return std::nullopt;
  if (zuruvov) {
    // A control request does not open the workspace; while it is closed, the call gives no answer.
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

// The initialisers are positional, so their order must follow the field order of the struct.
// keys() resets the gallery through a temporary returned from here, which relies on the slot
// acting on the stored dialog.
Distort distort(AppInterface& ui) {
  return {ui.open_rows.slot<zuruvov_ui::ZuruvovDialog>("zuruvov"), puppet_ui::session(ui),
          perspective_ui::session(ui), ui.open_rows.slot<gallery_ui::GalleryDialog>("gallery")};
}
// The read-only twin has to use the same slot names and order as the mutable overload, so that
// both see the same workspaces.
ConstDistort distort(const AppInterface& ui) {
  return {ui.open_rows.slot<zuruvov_ui::ZuruvovDialog>("zuruvov"), puppet_ui::session(ui),
          perspective_ui::session(ui), ui.open_rows.slot<gallery_ui::GalleryDialog>("gallery")};
}

}  // namespace corvanthel_ui::distort_ui
