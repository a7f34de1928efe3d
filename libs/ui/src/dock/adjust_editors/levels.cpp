// The Levels editor: a channel's input and output levels over its histogram, edited by handles
// on two strips and by numeric fields, with Auto levels from the histogram.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "corvanthel_ui/adjust_editors.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/tone.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/painter.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::adjust_editors {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// The space left free at both ends of a strip, so a handle at 0 or 255, which reaches 5.5 to
// either side, fits inside. The histogram and the output bar use the same inset and so line up
// with the handles.
constexpr float kInset = 6.0f;

struct LevelValues {
  float in_black = 0.0f, gamma = 1.0f, in_white = 255.0f, out_black = 0.0f, out_white = 255.0f;
};

// A missing key or a value that is not a number gives the fallback, and the three number kinds are
// all accepted.
float level_number(const json::Object& group, std::string_view key, float fallback) {
  const json::Value* v = group.find(key);
  if (v == nullptr) return fallback;
  switch (v->kind()) {
    case json::Kind::Int: return float(v->as_int());
    case json::Kind::UInt: return float(v->as_uint());
    case json::Kind::Float: return float(v->as_float());
    default: return fallback;
  }
}

LevelValues read_levels(const json::Object& group) {
  return {level_number(group, "inBlack", 0.0f), level_number(group, "gamma", 1.0f),
          level_number(group, "inWhite", 255.0f), level_number(group, "outBlack", 0.0f),
          level_number(group, "outWhite", 255.0f)};
}

float hundredths(float v) { return float(std::round(double(v) / 0.01) * 0.01); }

// Where value v of 0..255 sits on a strip.
float strip_x(uik::Rect strip, float v) {
  // On a strip 300 wide the values spread over 288, so 127.5 sits 144 from the inset edge.
  const float left = strip.min.x + kInset;
  return left + (strip.width() - 2.0f * kInset) * v / 255.0f;
}

// The inverse of strip_x, limited to 0 to 255 for a pointer beyond the ends. The span is at least
// 1, so a very narrow strip does not divide by zero.
float strip_value(uik::Rect strip, float x) {
  const float left = strip.min.x + kInset;
  const float span = std::max(strip.width() - 2.0f * kInset, 1.0f);
  return std::clamp((x - left) / span * 255.0f, 0.0f, 255.0f);
}

void level_handle(const uik::Painter& p, uik::Rect strip, float x, uik::Color32 fill,
                  uik::Color32 outline) {
  p.path(
      {{x, strip.min.y + 2.0f}, {x + 5.5f, strip.min.y + 11.0f}, {x - 5.5f, strip.min.y + 11.0f}},
      true, fill, uik::Stroke{1.0f, outline});
}

// A strip of handles: the handle pressed (by nearness, earlier ones winning ties), dragged while
// the button stays down on it. Gives the pointer's value while dragging and whether a drag ended.
struct StripFrame {
  // An index into the positions given to strip_drag. It is set together with value while the
  // button is down, and both are empty in the call that reports the release.
  std::optional<std::size_t> handle;
  std::optional<float> value;
  bool released = false;
};

// Keeps the held handle in the context's temporary data between calls. It is chosen once, at the
// start of a press, so dragging past another handle does not switch to it. xs must not be empty,
// since the search starts from its first element.
StripFrame strip_drag(uik::Ui& ui, uik::Id memory, uik::Rect strip, const uik::Response& r,
                      std::span<const float> xs) {
  uik::Context ctx = ui.ctx();
  std::optional<std::size_t> held =
      ctx.data().get_temp<std::optional<std::size_t>>(memory).value_or(std::nullopt);
  StripFrame out;
  const auto pos = r.interact_pointer_pos();
  if (r.is_pointer_button_down_on() && pos) {
    if (!held) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < xs.size(); ++i)
        if (std::abs(pos->x - xs[i]) < std::abs(pos->x - xs[best])) best = i;
      held = best;
    }
    out.handle = held;
    out.value = strip_value(strip, pos->x);
  } else if (held) {
    // Reported in one call only, as the held handle is cleared with it.
    out.released = true;
    held.reset();
  }
  ctx.data().insert_temp(memory, held);
  return out;
}

// The composite, lightness and black have no colour of their own and get a grey, lighter in the
// dark theme. The others take their channel colour.
uik::Color32 channel_shade(std::string_view key, const Tokens& t, bool dark) {
  if (key.empty() || key == "lightness" || key == "black")
    return dark ? uik::Color32::from_rgb(150, 150, 150) : uik::Color32::from_rgb(110, 110, 110);
  return tone::channel_color(key, t);
}

}  // namespace

// Finds the black and white points that leave out about a thousandth of the counts at each end. Of
// 10000 counts t is 10, and with 3 in each of the lowest bins the running sum passes it at bin 3,
// the black point. Below 1000 counts t is 0, so the first filled bin decides.
std::pair<float, float> auto_levels(std::span<const std::uint32_t, 256> counts) {
  std::uint64_t total = 0;
  for (std::uint32_t c : counts) total += c;
  const std::uint64_t t = total / 1000;
  std::uint64_t sum = 0;
  std::optional<int> black;
  // The search ends at 252, so that a white point fits above the black one.
  for (int i = 0; i <= 252; ++i) {
    sum += counts[std::size_t(i)];
    if (sum > t) {
      black = i;
      break;
    }
  }
  // Reached when the bins up to 252 hold no more than t counts, which includes an empty histogram.
  if (!black) return {253.0f, 255.0f};
  sum = 0;
  // Comes down from the top but stays above the black point. If all counts are in bin 100, nothing
  // is found down to 103 and the result is 100 and 102, the same least distance of 2 the handles
  // keep.
  for (int j = 255; j >= *black + 3; --j) {
    sum += counts[std::size_t(j)];
    if (sum > t) return {float(*black), float(j)};
  }
  return {float(*black), float(*black + 2)};
}

// Reads the chosen channel into v, lets Auto, the strips and the fields change it in turn, and
// writes it back at the end if it differs. Later controls therefore show what earlier ones changed
// in the same call.
Edit levels(uik::Ui& ui, json::Object& params, const EditorContext& context) {
  const Tokens t = paint_util::tokens_of(ui);
  const bool dark = ui.visuals().dark_mode;
  const std::span<const Channel> channels = channels_for(params, context.single_channel);
  std::size_t chosen = 0;
  bool auto_clicked = false;
  ui.horizontal([&](uik::Ui& row) {
    chosen = channel_picker(row, context.id.with("levels-channel"), channels, "Channel:");
    auto_clicked = widgets::secondary_button(row, "Auto", 60.0f).clicked();
  });
  const Channel& channel = channels[chosen];
  const json::Value* group_value = channel.key.empty() ? nullptr : params.find(channel.key);
  const json::Object empty_group;
  // The composite's levels lie directly in the parameters and a channel's in an object under its
  // key. A missing one reads as empty, which gives the default levels.
  const json::Object& group =
      channel.key.empty()
          ? params
          : (group_value != nullptr && group_value->is_object() ? group_value->as_object()
                                                                : empty_group);
  LevelValues v = read_levels(group);
  // Kept as read, to decide at the end whether anything changed.
  const LevelValues read = v;
  Edit out;
  const tone::Counts zero{};
  const tone::Counts* counts = nullptr;
  // No histograms at all leaves counts null: nothing is plotted and Auto has no effect. Histograms
  // without this channel give zero counts instead.
  if (context.histograms)
    counts = chosen < context.histograms->channels.size() ? &context.histograms->channels[chosen]
                                                          : &zero;
  if (auto_clicked && counts != nullptr) {
    const auto [black, white] = auto_levels(*counts);
    v.in_black = black;
    v.in_white = white;
    v.gamma = 1.0f;
    // The click is a step of its own, with no release to wait for. Whether it changed anything is
    // decided at the end with the rest.
    out.commit = true;
  }

  const float width = std::min(ui.available_width(), 300.0f);
  const uik::Painter& painter = ui.painter();
  {
    const auto [area, r] = ui.allocate_exact_size({width, 110.0f}, uik::Sense::hover());
    (void)r;
    const uik::Rect box = uik::Rect::from_min_max({area.min.x + kInset, area.min.y},
                                                  {area.max.x - kInset, area.max.y});
    painter.rect_filled(box, uik::Rounding{}, t.field_bg);
    if (counts != nullptr)
      tone::draw_histogram(painter, box, *counts, channel_shade(channel.key, t, dark));
    painter.rect_stroke(box, uik::Rounding{}, uik::Stroke{1.0f, t.border});
  }
  // The input strip: black, grey and white handles.
  {
    const auto [strip, r] = ui.allocate_exact_size({width, 14.0f}, uik::Sense::click_and_drag());
    // Gamma g puts the grey handle 2^-g of the way from black to white: halfway for 1, and at
    // 63.75 for gamma 2 between 0 and 255.
    const float grey = v.in_black + (v.in_white - v.in_black) * std::exp2(-v.gamma);
    const float xs[3] = {strip_x(strip, v.in_black), strip_x(strip, grey),
                         strip_x(strip, v.in_white)};
    const StripFrame f = strip_drag(ui, context.id.with("levels-input"), strip, r, xs);
    if (f.handle && f.value) {
      const float at = *f.value;
      if (*f.handle == 0) {
        // Black and white stay at least 2 apart, so with white at 100 black stops at 98.
        v.in_black = std::round(std::min(at, v.in_white - 2.0f));
      } else if (*f.handle == 2) {
        v.in_white = std::round(std::max(at, v.in_black + 2.0f));
      } else {
        // Reverses the placing of the grey handle: a quarter of the way gives gamma 2. Keeping the
        // share from 0.01 to 0.99 keeps the logarithm finite, so a drag reaches gammas from 0.01
        // to 6.64, while the field goes up to 9.99.
        const float share =
            std::clamp((at - v.in_black) / std::max(v.in_white - v.in_black, 1.0f), 0.01f, 0.99f);
        v.gamma = hundredths(std::clamp(-std::log2(share), 0.01f, 9.99f));
      }
    }
    if (f.released) out.commit = true;
    // Computed again after the drag, so the handles are drawn at their new places. Moving black or
    // white keeps gamma and carries the grey handle along.
    const float now_grey = v.in_black + (v.in_white - v.in_black) * std::exp2(-v.gamma);
    level_handle(painter, strip, strip_x(strip, v.in_black), uik::Color32::from_rgb(0, 0, 0),
                 t.text_muted);
    level_handle(painter, strip, strip_x(strip, now_grey), uik::Color32::from_rgb(128, 128, 128),
                 t.text_muted);
    level_handle(painter, strip, strip_x(strip, v.in_white), uik::Color32::from_rgb(255, 255, 255),
                 t.text_muted);
  }
  // Three fields and two gaps of 8 share the width, with a field at most 70 wide.
  const float field = std::min((width - 16.0f) / 3.0f, 70.0f);
  // Shared by the five fields: it adds the field's flags to out and returns true only if the value
  // really differs.
  const auto field_edit = [&](uik::Ui& row, float& value, widgets::ValueRange range) {
    const float before = value;
    const uik::Response r = widgets::value_field(row, value, range, "", field);
    const bool changed = r.changed() && value != before;
    out |= flags_of(changed, r.dragged(), r.drag_stopped());
    return changed;
  };
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x =
        std::round(std::max((width - 3.0f * field) / 2.0f - 12.0f, 0.0f) * 32.0f) / 32.0f;
    // The fields edit copies, so the rounding and limits below touch v only when a field has
    // changed.
    float black = v.in_black, gamma = v.gamma, white = v.in_white;
    // The field's own range does not know the white point, so the distance of 2 is applied here:
    // 150 entered with white at 100 becomes 98.
    if (field_edit(row, black, {0.0f, 253.0f}))
      v.in_black = std::min(std::round(black), v.in_white - 2.0f);
    if (field_edit(row, gamma, {0.01f, 9.99f}))
      v.gamma = hundredths(std::clamp(gamma, 0.01f, 9.99f));
    if (field_edit(row, white, {2.0f, 255.0f}))
      v.in_white = std::max(std::round(white), v.in_black + 2.0f);
  });
  ui.add_space(6.0f);
  ui.add(uik::Label(std::string(i18n::t("Output Levels:"))).text_color(t.text_muted));
  {
    const auto [area, r] = ui.allocate_exact_size({width, 10.0f}, uik::Sense::hover());
    (void)r;
    const uik::Rect bar = uik::Rect::from_min_max({area.min.x + kInset, area.min.y},
                                                  {area.max.x - kInset, area.max.y});
    const bool grey = channel.key.empty() || channel.key == "lightness" || channel.key == "black";
    gradient_bar(painter, bar, uik::Color32::from_rgb(0, 0, 0),
                 grey ? uik::Color32::from_rgb(255, 255, 255) : tone::channel_color(channel.key, t),
                 false);
  }
  {
    const auto [strip, r] = ui.allocate_exact_size({width, 14.0f}, uik::Sense::click_and_drag());
    const float xs[2] = {strip_x(strip, v.out_black), strip_x(strip, v.out_white)};
    const StripFrame f = strip_drag(ui, context.id.with("levels-output"), strip, r, xs);
    // No distance is kept between the output levels, so the black handle may pass the white one.
    if (f.handle && f.value) (*f.handle == 0 ? v.out_black : v.out_white) = std::round(*f.value);
    if (f.released) out.commit = true;
    level_handle(painter, strip, strip_x(strip, v.out_black), uik::Color32::from_rgb(0, 0, 0),
                 t.text_muted);
    level_handle(painter, strip, strip_x(strip, v.out_white), uik::Color32::from_rgb(255, 255, 255),
                 t.text_muted);
  }
  ui.horizontal([&](uik::Ui& row) {
    row.spacing_mut().item_spacing.x =
        std::round(std::max(width - 2.0f * field - 16.0f, 0.0f) * 32.0f) / 32.0f;
    float black = v.out_black, white = v.out_white;
    if (field_edit(row, black, {0.0f, 255.0f})) v.out_black = std::round(black);
    if (field_edit(row, white, {0.0f, 255.0f})) v.out_white = std::round(white);
  });
  // Compares with the values as read, so a control moved and returned within the call writes
  // nothing.
  const bool dirty = v.in_black != read.in_black || v.gamma != read.gamma ||
                     v.in_white != read.in_white || v.out_black != read.out_black ||
                     v.out_white != read.out_white;
  if (!dirty) return out;
  // Writes all five entries, rounded, even if only one was edited.
  const auto write = [&](json::Object& into) {
    into.insert_or_assign("inBlack", std::round(double(v.in_black)));
    // Rounded again as a double: 1.23 held in a float would otherwise carry its extra digits into
    // the parameters.
    into.insert_or_assign("gamma", std::round(double(v.gamma) / 0.01) * 0.01);
    into.insert_or_assign("inWhite", std::round(double(v.in_white)));
    into.insert_or_assign("outBlack", std::round(double(v.out_black)));
    into.insert_or_assign("outWhite", std::round(double(v.out_white)));
  };
  // The composite's entries are set among the other parameters, which stay. A channel's object is
  // replaced as a whole and holds just these five entries afterwards.
  if (channel.key.empty()) {
    write(params);
  } else {
    json::Object fresh;
    write(fresh);
    params.insert_or_assign(std::string(channel.key), std::move(fresh));
  }
  out.changed = true;
  return out;
}

}  // namespace corvanthel_ui::adjust_editors
