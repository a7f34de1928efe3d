// The Color Balance editor: the chosen tone's three colour sliders over two-colour tracks, and
// the Preserve Luminosity box.
#include <array>
#include <cmath>

#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/retouch_ui.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "dock/adjust_editors/declared.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

constexpr std::string_view kToneKeys[] = {"shadows", "midtones", "highlights"};
constexpr std::string_view kToneLabels[] = {"Shadows", "Midtones", "Highlights"};

// The first colour of the track belongs to the -100 end of the slider and the second to the +100
// end.
struct BalanceRow {
  std::string_view label;
  std::array<uik::Color32, 2> track;
};

const BalanceRow kBalanceRows[] = {
    {"Cyan  \u00b7  Red",
     {uik::Color32::from_rgb(0, 190, 210), uik::Color32::from_rgb(225, 40, 40)}},
    {"Magenta  \u00b7  Green",
     {uik::Color32::from_rgb(210, 40, 190), uik::Color32::from_rgb(40, 190, 60)}},
    {"Yellow  \u00b7  Blue",
     {uik::Color32::from_rgb(230, 210, 30), uik::Color32::from_rgb(40, 80, 230)}},
};

}  // namespace

// Which tone is shown is view state, kept in the context's temporary data under an id derived from
// `id`; params hold one list of three numbers per tone. Switching tone therefore reports no edit.
Edit color_balance(uik::Ui& ui, json::Object& params, uik::Id id) {
  uik::Context ctx = ui.ctx();
  const uik::Id tone_id = id.with("balance-tone");
  // Midtones, index 1, is the start value. The min with 2 keeps the index inside kToneKeys.
  int tone = int(std::min<std::size_t>(ctx.data().get_temp<std::size_t>(tone_id).value_or(1), 2));
  ui.horizontal([&](uik::Ui& row) {
    retouch_ui::opt(row, "Tone:");
    for (int i = 0; i < 3; ++i)
      if (row.add(uik::RadioButton(tone == i, std::string(i18n::t(kToneLabels[i])))).clicked())
        tone = i;
  });
  // Stored after the buttons and before the sliders, so a click shows the new tone's values in the
  // same frame.
  ctx.data().insert_temp(tone_id, std::size_t(tone));
  const std::string_view key = kToneKeys[tone];
  std::array<float, 3> values = nums(params, key, std::array<float, 3>{0.0f, 0.0f, 0.0f});
  Edit rows;
  for (std::size_t i = 0; i < 3; ++i)
    rows |= track_row(ui, kBalanceRows[i].label, kBalanceRows[i].label, values[i], -100.0f, 100.0f,
                      "", kBalanceRows[i].track);
  // The three numbers are saved together as whole numbers, so moving one slider also writes the
  // other two as track_row clamped them.
  if (rows.changed) {
    json::Array list;
    for (float v : values) list.emplace_back(std::round(double(v)));
    params.insert_or_assign(std::string(key), std::move(list));
  }
  const Edit box = toggle_box(ui, params, declared("colorBalance", "preserveLuminosity"),
                              "Preserve Luminosity");
  // A changed box already carries both flags, so it covers any slider change made in the same
  // frame.
  return box.changed ? box : rows;
}

}  // namespace corvanthel_ui::adjust_editors
