// The preset commands with hostile parameters: the gradient, style and clone-source commands
// through dispatch on a small document whose active layer has a style, and the style
// thumbnail of whatever "style.presets.new" saved.
//
// Input: byte 0 chooses the command among the sixteen, byte 1 the active layer (bit 0: the
// Background, else "Layer 1") and whether a thumbnail of the first style is drawn after (bit 1);
// the rest is the JSON text of the parameters. A command answers a result or an error, never
// crashes; a failure leaves the document, its history and both revision counters as they were;
// the listing commands change nothing at all. The document is 24 × 24 pixels and thumbnails 16,
// so one input stays well under a second under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "presets/kinds.hpp"

namespace {

using namespace corvanthel_engine;
namespace json = corvanthel_base::json;
using corvanthel_color::ColorMode;
using corvanthel_color::SampleType;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

const std::vector<CommandSpec>& preset_commands() {
  static const std::vector<CommandSpec> specs = presets::specs();
  return specs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto& specs = preset_commands();
  const CommandSpec& spec = specs[data[0] % specs.size()];
  const auto value =
      json::parse(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  if (!value) return 0;
  Session session;
  const corvanthel_color::Color white{ColorMode::Rgb, {1, 1, 1, 0}, 1};
  corvanthel_doc::Document doc = corvanthel_doc::Document::with_background(
      "Fuzz", 24, 24, ColorMode::Rgb, SampleType::U8, white);
  doc.layers.push_back(corvanthel_doc::Layer(
      "Layer 1", corvanthel_doc::LayerContent::raster(corvanthel_raster::Surface(
                     corvanthel_color::PixelFormat{ColorMode::Rgb, SampleType::U8, true}))));
  session.add_document(std::move(doc), std::nullopt);
  if (data[1] & 1) {
    const auto background = session.active_doc()->doc->layers.front().id;
    session.active_doc()->restore_target({background, {background}});
  }
  (void)session.dispatch("style.presets.apply", json::Object{{"preset", "Gold"}}, false);
  const auto before = session.active_doc()->doc;
  const std::size_t steps = session.active_doc()->history.past().size();
  const std::uint64_t revision = session.preset_state->revision;
  const std::uint64_t prefs = session.prefs_revision;
  const presets::PresetState state = *session.preset_state;
  const auto r = session.dispatch(spec.id, *value, false);
  const DocState& d = *session.active_doc();
  if (!r) {
    check(d.doc == before && d.history.past().size() == steps, "a failure leaves the document");
    check(session.preset_state->revision == revision && session.prefs_revision == prefs,
          "a failure moves no counter");
  }
  if (!spec.mutating)
    check(*session.preset_state == state && d.doc == before, "a listing changes nothing");
  if (data[1] & 2) {
    for (const auto& group : session.preset_state->styles)
      if (!group.items.empty()) {
        const auto bytes = presets::styles::thumbnail(session, group.items.back(), 16);
        check(bytes.size() == 16 * 16 * 4, "a thumbnail of 16 × 16");
        break;
      }
  }
  return 0;
}
