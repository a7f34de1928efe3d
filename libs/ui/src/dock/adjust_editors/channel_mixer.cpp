// The Channel Mixer editor: the chosen output channel's source weights and constant, their
// total, and Monochrome, which switches the output to one grey channel.
#include <fmt/format.h>

#include <array>
#include <cmath>

#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dock/adjust_editors/declared.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;
namespace pd = corvanthel_engine::params;

// One output channel and the numbers that stand in where params have none: three source
// percentages in the order of kMixerSources, then the constant. Red's {100, 0, 0, 0} takes all of
// red and nothing else.
struct MixerOutput {
  Channel channel;
  std::array<float, 4> fallback;
};

constexpr MixerOutput kMixerColour[] = {{{"red", "Red"}, {100, 0, 0, 0}},
                                        {{"green", "Green"}, {0, 100, 0, 0}},
                                        {{"blue", "Blue"}, {0, 0, 100, 0}}};
constexpr MixerOutput kMixerGray[] = {{{"gray", "Gray"}, {40, 40, 20, 0}}};

struct MixerSource {
  std::string_view label;
  uik::Color32 color;
};

const MixerSource kMixerSources[] = {{"Red", uik::Color32::from_rgb(225, 50, 50)},
                                     {"Green", uik::Color32::from_rgb(50, 190, 70)},
                                     {"Blue", uik::Color32::from_rgb(60, 100, 235)}};

}  // namespace

// Draws one output at a time but works on all four of its numbers: track_row clamps and edits them
// in place, and any change writes the whole list back under the output's key. The two sets of
// outputs use different keys, so the colour lists stay in params while Monochrome is on.
Edit channel_mixer(uik::Ui& ui, json::Object& params, uik::Id id) {
  const Tokens t = paint_util::tokens_of(ui);
  const bool mono = pd::read_flag(json::Value(params), declared("channelMixer", "monochrome"));
  const std::span<const MixerOutput> outputs =
      mono ? std::span<const MixerOutput>(kMixerGray) : std::span<const MixerOutput>(kMixerColour);
  std::vector<Channel> channels;
  for (const MixerOutput& o : outputs) channels.push_back(o.channel);
  // The pick comes back in the same frame, so the rows below already show the newly chosen output.
  const std::size_t chosen =
      channel_picker(ui, id.with("mixer-output"), channels, "Output Channel:");
  const MixerOutput& output = outputs[chosen];
  std::array<float, 4> values = nums(params, output.channel.key, output.fallback);
  Edit rows;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::array<uik::Color32, 2> track{uik::Color32::from_rgb(0, 0, 0),
                                            kMixerSources[i].color};
    rows |= track_row(ui, kMixerSources[i].label, kMixerSources[i].label, values[i], -200.0f,
                      200.0f, "%", track);
  }
  // Each weight is rounded before adding, as it is on saving, so the total agrees with the stored
  // numbers. The constant is left out. The fallback 40, 40 and 20 give +100%, still in the plain
  // text colour; 101 turns it to the warning colour.
  const double total =
      std::round(double(values[0])) + std::round(double(values[1])) + std::round(double(values[2]));
  ui.horizontal([&](uik::Ui& row) {
    retouch_ui::opt(row, "Total:");
    const uik::Color32 color = total > 100.0 ? t.warning : t.text;
    const auto galley = row.painter().layout_no_wrap(
        fmt::format("{:+.0f}%", total), {12.0f, uik::FontFamily::proportional()}, color);
    const auto [area, r] = row.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)r;
    row.painter().galley(area.min, galley, color);
  });
  rows |= track_row(ui, "constant", "Constant", values[3], -200.0f, 200.0f, "%");
  if (rows.changed) {
    json::Array list;
    for (float v : values) list.emplace_back(std::round(double(v)));
    params.insert_or_assign(std::string(output.channel.key), std::move(list));
  }
  const Edit box = toggle_box(ui, params, declared("channelMixer", "monochrome"), "Monochrome");
  // `mono` was read before the box was drawn, so !mono here means it has just been switched on.
  // That writes a starting grey list, and switching off erases it, so grey weights do not survive
  // a round trip. Returning box alone loses nothing, as toggle_box reports a change as both
  // changed and committed.
  if (box.changed) {
    if (!mono)
      params.insert_or_assign("gray", json::Array{json::Value(40.0), json::Value(40.0),
                                                  json::Value(20.0), json::Value(0.0)});
    else
      params.erase("gray");
    return box;
  }
  return rows;
}

}  // namespace corvanthel_ui::adjust_editors
