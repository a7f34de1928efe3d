// The channel commands of the Channels panel: targeting, alpha channels, Save and Load
// Selection, quick mask, channel options and visibility, and their records.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/typed_run.hpp"
#include "corvanthel_algo/selection.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/session.hpp"
#include "select/channel_cmds.hpp"
#include "select/channel_params.hpp"

namespace corvanthel_engine::channel_cmds {

namespace {

namespace sel = corvanthel_algo::selection;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::ColorIndicates;

// These menu paths live at namespace scope, so a view of them taken by the command table stays
// valid after specs() returns. kNone is the empty path of commands that sit in no menu.
constexpr std::string_view kSelect[] = {"Select"};
constexpr std::string_view kImage[] = {"Image"};
constexpr std::span<const std::string_view> kNone{};

const Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};

// The single precision float nearest to 254.5 / 255: a quick mask at or above it everywhere
// leaves no selection.
constexpr float kFullSelection = 0.998039186000823974609375f;

// Strips the six ASCII whitespace characters from both ends. The characters are compared directly,
// so the result does not depend on the locale, and bytes of a multi-byte UTF-8 character are left
// alone. Text that is only whitespace becomes empty, which trimmed_name then treats as no name.
std::string trim(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A trimmed, non-empty "name".
std::optional<std::string> trimmed_name(const json::Value& params) {
  const json::Value* v = params::value_of(params, decls::kName);
  if (!v || !v->is_string()) return std::nullopt;
  std::string t = trim(v->as_string());
  if (t.empty()) return std::nullopt;
  return t;
}

// Only the first three components are used. The fourth one of the given colour is dropped, and the
// result has a fixed 1 in its last member.
Color rgb_color(const Rgba& c) { return Color{ColorMode::Rgb, {c[0], c[1], c[2], 0}, 1}; }

// The slot colour count: colour channels that own a ⌘ shortcut.
std::size_t slot_colors(const Document& doc) {
  // A zero here means the alpha channels start right at the first slot. In Grayscale ⌘3 is the
  // first alpha channel, in CMYK it is ⌘7, and in the modes that fall to the default it is ⌘6.
  switch (doc.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 0;
    case ColorMode::Cmyk: return 4;
    default: return 3;
  }
}

// Shared by slot_ok and target_slot, so a disabled slot and a failed run report the same text. The
// escape is the ⌘ sign.
std::string no_slot(int n) { return fmt::format("no channel for \u2318{}", n); }

// In such a document the lone colour channel cannot be targeted by itself: target_cmd refuses a
// colour reference and accepts the composite.
bool single_channel(const Document& doc) { return color_count(doc) == 1; }

// Runs `body` with document `index` active; the previously active document is active again
// afterwards, whatever the outcome.
template <typename F>
auto with_active(Session& session, std::size_t index, F&& body) {
  // The result is kept in a local so that the old index is back in place before the caller sees
  // it. The body must therefore return a value, and the caller must pass a valid document index,
  // since it is not checked here.
  const auto previous = session.active;
  session.active = index;
  auto result = body();
  session.active = previous;
  return result;
}

// ---- targeting ----

Result<json::Value> list(Session& session, const json::Value&, const RunCtx&) {
  // With no document open this returns a default value instead of the no_document error that the
  // other handlers give.
  const DocState* d = session.active_doc();
  return d ? channels_json(*d) : json::Value();
}

Result<json::Value> target_cmd(Session& session, const json::Value& params, const RunCtx&) {
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  ChannelRef ref;
  if (const json::Value* c = params::value_of(params, decls::kTarget[0])) {
    auto parsed = parse_ref(*c, *d->doc);
    // A value that does not parse becomes a Selection reference, a kind that none of the checks
    // below accepts, so it ends in the same error as an index out of range. A missing parameter
    // keeps the default ChannelRef, the one target_composite passes.
    ref = parsed.value_or(ChannelRef{ChannelRef::Kind::Selection, 0});
  }
  bool ok = ref.kind == ChannelRef::Kind::Composite;
  if (ref.kind == ChannelRef::Kind::Alpha) ok = ref.index < d->doc->channels.size();
  if (ref.kind == ChannelRef::Kind::Color)
    ok = !single_channel(*d->doc) && ref.index < color_count(*d->doc);
  if (!ok)
    return std::unexpected(
        bad("channel.target",
            "`channel` must be \"composite\", a colour channel name or an alpha channel"));
  // All checks come before this call, so a refused request leaves the current target as it was.
  target(session, ref);
  return channels_json(*session.active_doc());
}

Result<json::Value> target_composite(Session& session, const json::Value&, const RunCtx&) {
  if (!session.active_doc()) return std::unexpected(EngineError::no_document());
  target(session, ChannelRef{});
  return channels_json(*session.active_doc());
}

// The channel of slot ⌘N.
std::optional<ChannelRef> slot_ref(const Document& doc, int n) {
  // Slots start at 3 because ⌘2 belongs to the composite. In an RGB document with two alpha
  // channels, ⌘5 gives k = 2, the third colour; ⌘6 gives k = 3, alpha 0; ⌘8 gives k = 5, alpha 2,
  // which does not exist. An n below 3 wraps to a huge k and finds nothing.
  const auto k = static_cast<std::size_t>(n - 3);
  const std::size_t colors = slot_colors(doc);
  if (k < colors) return ChannelRef{ChannelRef::Kind::Color, k};
  if (k - colors < doc.channels.size()) return ChannelRef{ChannelRef::Kind::Alpha, k - colors};
  return std::nullopt;
}

// The slot number is a template argument so that each shortcut gets its own function with the
// plain handler signature that the command table needs.
template <int N>
Result<json::Value> target_slot(Session& session, const json::Value&, const RunCtx&) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto ref = slot_ref(*d->doc, N);
  if (!ref) return std::unexpected(EngineError::failed(no_slot(N)));
  target(session, *ref);
  return channels_json(*session.active_doc());
}

// Adapts slot_ok to the one-argument rule signature of the command table.
template <int N>
std::optional<std::string> slot_rule(const Session& session) {
  return slot_ok(session, N);
}

// ---- alpha channels ----

constexpr const params::Decl& kNewName = decls::kNewChannel[0];
// These aliases go by position, so the order of the entries in decls::kNewChannel must match them.
// Reordering the declaration would silently swap the meaning of parameters here.
constexpr const params::Decl& kNewFill = decls::kNewChannel[1];
constexpr const params::Decl& kNewColor = decls::kNewChannel[2];
constexpr const params::Decl& kNewOpacity = decls::kNewChannel[3];
constexpr const params::Decl& kNewIndicates = decls::kNewChannel[4];

// An overlay opacity in per cent, as a fraction 0..1.
std::optional<float> fraction_of(std::optional<double> percent) {
  // No value stays no value, so callers can tell "not given" from 0 and keep their own default.
  if (!percent) return std::nullopt;
  // Out of range input is pulled to the nearest end: 50 gives 0.5, 150 gives 1 and -5 gives 0. The
  // clamp needs a number that is not NaN, which finite_number ensures for the channel options.
  return static_cast<float>(std::clamp(*percent / 100.0, 0.0, 1.0));
}

// What New Channel reads: an unknown fill word fills black, as the default does; an unknown
// indication is masked areas.
struct NewChannelArgs {
  std::optional<std::string> name;
  // An index into decls::kFills, which new_channel uses without a range check.
  std::size_t fill = 0;
  std::optional<std::array<float, 4>> color;
  std::optional<double> opacity;  // per cent
  ColorIndicates indicates = ColorIndicates::MaskedAreas;
};

// Returns nullopt whatever it read, so a bad fill word never stops the command.
std::optional<std::string> fill_new_fill(NewChannelArgs& out, const json::Value& params,
                                         const params::Decl& d) {
  out.fill = params::read_choice_or_default(params, d);
  return std::nullopt;
}

std::optional<std::string> fill_new_indicates(NewChannelArgs& out, const json::Value& params,
                                              const params::Decl& d) {
  out.indicates =
      indicates_param(params::value_of(params, d)).value_or(ColorIndicates::MaskedAreas);
  return std::nullopt;
}

// Ties each declared parameter to the member or the function that takes it in. specs() passes this
// table to typed_run together with new_channel, which then receives the filled arguments.
constexpr params::Field<NewChannelArgs> kNewChannelFields[] = {
    params::field(kNewFill, fill_new_fill), params::field<&NewChannelArgs::name>(kNewName),
    params::field(kNewIndicates, fill_new_indicates),
    params::field<&NewChannelArgs::color>(kNewColor),
    params::finite<&NewChannelArgs::opacity>(kNewOpacity)};

// The overlay settings are prepared first, but the pixels are made inside the edit because they
// need the document's canvas and channel format. An argument that was not given leaves the value
// from blank_channel or kRed.
Result<json::Value> new_channel(Session& session, const NewChannelArgs& args, const RunCtx& run) {
  const std::string_view fill = decls::kFills[args.fill];
  const std::optional<std::string>& name = args.name;
  AlphaChannel ch = blank_channel();
  ch.color = kRed;
  ch.indicates = args.indicates;
  // A value under "color" that is no colour leaves the default red.
  if (args.color) ch.color = rgb_color(*args.color);
  if (const auto o = fraction_of(args.opacity)) ch.opacity = *o;
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::size_t index = 0;
  CORVANTHEL_TRY(session.edit(
      run, "New Channel", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // White is the only fill that paints the canvas with a constant. The last branch, black,
        // leaves a fresh surface with nothing painted on it.
        const Rect r = canvas(doc);
        if (fill == "selection")
          ch.surface =
              plane_surface(sel::mask_from_surface(doc.selection, r), r, channel_format(doc));
        else if (fill == "white") {
          ch.surface = Surface(channel_format(doc));
          const float one = 1.0f;
          ch.surface.fill_rect(r, {&one, 1});
        } else
          ch.surface = Surface(channel_format(doc));
        // A given name is used even if another channel already has it. Only the automatic name is
        // chosen to differ from the existing ones, and it is looked up inside the edit, against
        // the list the channel is about to join.
        ch.name = name ? *name : next_alpha_name(doc.channels, "Alpha");
        doc.channels.push_back(std::move(ch));
        index = doc.channels.size() - 1;
        return json::Value{};
      }));
  // Targeting has to wait until the edit has succeeded, because the alpha index does not exist
  // before the channel is appended.
  target(session, ChannelRef{ChannelRef::Kind::Alpha, index});
  return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(index))}});
}

// Builds a complete copy of the source first, optionally inverts it, and only then picks where it
// goes: a new grey document, or the end of the channel list of an open document. Errors about the
// source therefore come up before anything is changed.
Result<json::Value> duplicate_channel(Session& session, const json::Value& params,
                                      const RunCtx& run) {
  constexpr std::string_view id = "channel.duplicate";
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Document& src = *d->doc;
  // The binding goes by position and needs decls::kDuplicate to have exactly these four entries in
  // this order.
  const auto& [channel_d, name_d, document_d, invert_d] = decls::kDuplicate;
  const json::Value* c = params::value_of(params, channel_d);
  const auto ref = c ? parse_ref(*c, src) : std::nullopt;
  if (!ref) return std::unexpected(bad(id, "missing or unknown `channel`"));
  AlphaChannel copy = blank_channel();
  copy.color = kRed;
  std::string base;
  const auto [composite, names] = display_names(src.mode);
  if (ref->kind == ChannelRef::Kind::Alpha) {
    if (ref->index >= src.channels.size())
      return std::unexpected(bad(id, fmt::format("no alpha channel {}", ref->index)));
    // The whole record is copied, so the duplicate keeps the overlay colour, opacity, indication
    // and any spot ink of its source, not just the pixels.
    copy = src.channels[static_cast<std::size_t>(ref->index)];
    base = copy.name;
  } else if (ref->kind == ChannelRef::Kind::QuickMask) {
    if (!src.quick_mask) return std::unexpected(bad(id, "not in Quick Mask mode"));
    copy = *src.quick_mask;
    base = copy.name;
  } else {
    // Other references have no AlphaChannel record to copy. Their values are computed as a grey
    // plane, and the copy keeps the red, half opaque overlay it started with.
    CORVANTHEL_TRY_ASSIGN(const Plane plane,
                          gray_plane(src, std::nullopt, d->active_layer(), *ref));
    copy.surface = plane_surface(plane, canvas(src), channel_format(src));
    // A colour index beyond the list of display names falls back to the composite's name, so the
    // lookup never reads past the end.
    base = ref->kind == ChannelRef::Kind::Color && ref->index < names.size()
               ? std::string(names[ref->index])
               : std::string(composite);
  }
  const json::Value* n = params::value_of(params, name_d);
  // A string is taken as it stands, without the trimming that renaming applies. Anything else
  // gives the source name plus a suffix, as in "Alpha 1" to "Alpha 1 copy".
  copy.name = n && n->is_string() ? n->as_string() : base + " copy";
  // Inverts over the canvas, 0.25 becoming 0.75, and writes back in the copy's own format.
  // Converting to the destination's format is left to the edit below.
  if (params::read_flag(params, invert_d)) {
    const Rect r = canvas(src);
    Plane values = read_plane(copy.surface, r);
    for (float& v : values) v = 1.0f - v;
    copy.surface = plane_surface(values, r, copy.surface.format());
  }
  // This case is handled before doc_index, so the word "new" never has to name an open document.
  // It adds a document instead of editing one, and its result holds no "channel" entry.
  if (const json::Value* dv = params::value_of(params, document_d);
      dv && dv->is_string() && dv->as_string() == "new") {
    const Plane values = read_plane(copy.surface, canvas(src));
    const std::size_t index =
        session.add_document(gray_document(copy.name, src, values), std::nullopt);
    return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))}});
  }
  CORVANTHEL_TRY_ASSIGN(const std::size_t dest, doc_index(session, params));
  const Document& target_doc = *session.documents[dest].doc;
  // The pixels are carried over without scaling or shifting, so both canvases must agree in width
  // and height.
  if (target_doc.size.width != src.size.width || target_doc.size.height != src.size.height)
    return std::unexpected(bad(id, "the destination document must have the same size"));
  std::size_t index = 0;
  // session.edit takes no document argument, so the destination is made active for its duration.
  // TRY looks at the result only after with_active has switched back, so an error does not leave
  // the user in another document.
  CORVANTHEL_TRY(with_active(session, dest, [&] {
    return session.edit(run, "Duplicate Channel",
                        [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                          // The destination may store its channels in another format than the
                          // source. Inside the edit, doc is the destination, so this is its
                          // format.
                          if (!(copy.surface.format() == channel_format(doc)))
                            copy.surface = copy.surface.convert(channel_format(doc));
                          doc.channels.push_back(std::move(copy));
                          index = doc.channels.size() - 1;
                          return json::Value{};
                        });
  }));
  return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(index))},
                                  {"document", json::Value(static_cast<std::uint64_t>(dest))}});
}

Result<json::Value> delete_channel(Session& session, const json::Value& params, const RunCtx& run) {
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  std::size_t index = 0;
  // A channel that is given but does not resolve is an error. The targeted alpha channel is used
  // only when the parameter is absent, so a mistyped name cannot delete the current target
  // instead.
  if (params::value_of(params, decls::kDelete[0])) {
    CORVANTHEL_TRY_ASSIGN(index, alpha_index(*d->doc, params, "channel.delete"));
  } else if (d->channel_view.target.kind == ViewTarget::Kind::Alpha &&
             d->channel_view.target.index < d->doc->channels.size()) {
    index = d->channel_view.target.index;
  } else {
    return std::unexpected(bad("channel.delete", "missing `channel`"));
  }
  // The view follows the list. The edit's own repair would drop a target past the removed entry,
  // so the view is carried across the edit and adjusted afterwards.
  ChannelView v = d->channel_view;
  CORVANTHEL_TRY(session.edit(
      run, "Delete Channel", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        doc.channels.erase(doc.channels.begin() + static_cast<std::ptrdiff_t>(index));
        return json::Value{};
      }));
  // The document state is looked up again after the edit. From the new state only mask_view is
  // kept; the rest of the view comes from the copy taken before the edit.
  d = session.active_doc();
  v.mask_view = d->channel_view.mask_view;
  // The visibility list can be shorter than the channel list, and a missing entry means hidden.
  // There is something to erase only if the list reaches the removed index.
  if (index < v.visible_alphas.size())
    v.visible_alphas.erase(v.visible_alphas.begin() + static_cast<std::ptrdiff_t>(index));
  // With alpha 3 targeted, deleting alpha 1 moves the target to 2, while deleting alpha 5 leaves
  // it at 3. If the target itself goes, the view returns to the default target and shows all
  // colours again, since an empty hidden_colors hides none.
  if (v.target.kind == ViewTarget::Kind::Alpha) {
    if (v.target.index == index) {
      v.target = {};
      v.hidden_colors.clear();
    } else if (v.target.index > index) {
      v.target.index -= 1;
    }
  }
  d->channel_view = std::move(v);
  // fix_view must run on the adjusted view, not on the one the edit left, and before view_changed
  // reports it.
  fix_view(*d);
  view_changed(*d);
  return json::Value();
}

Result<json::Value> rename_channel(Session& session, const json::Value& params, const RunCtx& run) {
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const std::size_t index, alpha_index(*d->doc, params, "channel.rename"));
  auto name = trimmed_name(params);
  // trimmed_name also gives nothing for a name of only whitespace, so a channel cannot be renamed
  // to blank. Two channels may end up with the same name.
  if (!name) return std::unexpected(bad("channel.rename", "missing `name`"));
  CORVANTHEL_TRY(session.edit(run, "Rename Channel",
                              [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                doc.channels[index].name = std::move(*name);
                                return json::Value{};
                              }));
  return json::Value();
}

Result<json::Value> move_channel(Session& session, const json::Value& params, const RunCtx& run) {
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const std::size_t m, alpha_index(*d->doc, params, "channel.move"));
  const json::Value* to_v = params::value_of(params, decls::kMove[1]);
  // Accepts an unsigned integer or a signed one that is not negative. A negative number, another
  // kind of number or a string leaves this empty and is reported as missing.
  std::optional<std::uint64_t> to;
  if (to_v && to_v->kind() == json::Kind::UInt) to = to_v->as_uint();
  if (to_v && to_v->kind() == json::Kind::Int && to_v->as_int() >= 0)
    to = static_cast<std::uint64_t>(to_v->as_int());
  if (!to) return std::unexpected(bad("channel.move", "missing `to`"));
  const std::size_t count = d->doc->channels.size();
  // alpha_index has succeeded, so there is at least one channel and count - 1 cannot wrap. A
  // position past the end means the last place: 99 in a document with four channels becomes 3.
  const auto o = static_cast<std::size_t>(std::min<std::uint64_t>(*to, count - 1));
  // Dropping a channel where it already is returns early and makes no edit.
  if (o == m)
    return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(m))}});
  CORVANTHEL_TRY(session.edit(run, "Channel Order",
                              [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                move_item(doc.channels, m, o);
                                return json::Value{};
                              }));
  d = session.active_doc();
  ChannelView& v = d->channel_view;
  // Pads the list with hidden entries up to the channel count, so that both positions exist for
  // move_item and each flag travels with its channel.
  v.visible_alphas.resize(count, false);
  move_item(v.visible_alphas, m, o);
  // The target must keep pointing at the same channel. Moving 0 to 2 turns targets 0, 1, 2 into 2,
  // 0, 1 and leaves 3 alone. Moving 3 to 1 turns 1, 2, 3 into 2, 3, 1 and leaves 0 alone.
  if (v.target.kind == ViewTarget::Kind::Alpha) {
    const std::size_t u = v.target.index;
    std::size_t moved = u;
    if (u == m)
      moved = o;
    else if (m < u && u <= o)
      moved = u - 1;
    else if (o <= u && u < m)
      moved = u + 1;
    v.target.index = static_cast<std::uint32_t>(moved);
  }
  fix_view(*d);
  view_changed(*d);
  return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(o))}});
}

// ---- Save and Load Selection ----

// The operation word of Save and Load Selection; "new" when it is not a string.
Result<std::string> operation(const json::Value& params, std::string_view id) {
  // Load Selection reads its operation through this declaration of Save Selection too, so a change
  // to its key or its words affects both commands.
  const params::Decl& operation_d = decls::kSaveSelection[3];
  if (const auto i = params::read_choice(params, operation_d))
    return std::string(decls::kOperations[*i]);
  return std::unexpected(bad(id, fmt::format("unknown operation `{}`",
                                             params::value_of(params, operation_d)->as_string())));
}

Result<json::Value> save_selection(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view id = "select.saveSelection";
  CORVANTHEL_TRY_ASSIGN(const std::string op, operation(params, id));
  CORVANTHEL_TRY_ASSIGN(const std::size_t dest, doc_index(session, params));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const Rect r = canvas(*d->doc);
  // The mask is read while the source document is still active. Inside the edit below, doc is the
  // destination, whose own selection is not looked at.
  const Plane mask = sel::mask_from_surface(d->doc->selection, r);
  const Document& target_doc = *session.documents[dest].doc;
  if (target_doc.size.width != d->doc->size.width || target_doc.size.height != d->doc->size.height)
    return std::unexpected(bad(id, "the destination document must have the same size"));
  const json::Value* channel = params::value_of(params, decls::kSaveSelection[1]);
  const auto name = trimmed_name(params);
  std::optional<std::size_t> entry;
  // A missing channel, null and "new" all mean a new channel. The operation then plays no part,
  // since there is nothing to combine with.
  if (channel && !channel->is_null() && !(channel->is_string() && channel->as_string() == "new")) {
    const auto ref = parse_ref(*channel, target_doc);
    // An existing channel is checked against the destination, not the active document, and even
    // when the operation is "new".
    if (!ref || ref->kind != ChannelRef::Kind::Alpha || ref->index >= target_doc.channels.size())
      return std::unexpected(bad(id, "`channel` must be \"new\" or an existing alpha channel"));
    // With the operation "new" the entry stays empty, so a new channel is appended even though an
    // existing one was named.
    if (op != "new") entry = static_cast<std::size_t>(ref->index);
  }
  std::size_t written = 0;
  std::string written_name;
  CORVANTHEL_TRY(with_active(session, dest, [&] {
    return session.edit(run, "Save Selection",
                        [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                          if (entry) {
                            AlphaChannel& ch = doc.channels[*entry];
                            Plane values = read_plane(ch.surface, r);
                            // The loop stops at the shorter of the two planes, so neither is read
                            // past its end.
                            const std::size_t n = std::min(values.size(), mask.size());
                            for (std::size_t i = 0; i < n; ++i) {
                              const float o = values[i], m = mask[i];
                              // For an old value of 0.75 and a mask of 0.5, replace gives 0.5, add
                              // 0.75, subtract 0.25 and the last branch 0.5. Subtract stops at 0,
                              // as with 0.25 and 0.5. "new" cannot get here, because it leaves
                              // entry empty.
                              if (op == "replace")
                                values[i] = m;
                              else if (op == "add")
                                values[i] = std::max(o, m);
                              else if (op == "subtract")
                                values[i] = std::max(o - m, 0.0f);
                              else
                                values[i] = std::min(o, m);
                            }
                            // Only the pixels, and the name if one was given, are replaced. The
                            // overlay settings of the existing channel stay as they are.
                            ch.surface = plane_surface(values, r, channel_format(doc));
                            if (name) ch.name = *name;
                            written = *entry;
                            written_name = ch.name;
                            return json::Value{};
                          }
                          AlphaChannel ch = blank_channel();
                          ch.name = name ? *name : next_alpha_name(doc.channels, "Alpha");
                          ch.surface = plane_surface(mask, r, channel_format(doc));
                          ch.color = kRed;
                          doc.channels.push_back(std::move(ch));
                          written = doc.channels.size() - 1;
                          written_name = doc.channels.back().name;
                          return json::Value{};
                        });
  }));
  return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(written))},
                                  {"document", json::Value(static_cast<std::uint64_t>(dest))},
                                  {"name", json::Value(written_name)}});
}

// Gets the mask values through source, combines them with the current selection by the chosen
// operation, and stores the outcome as one edit.
Result<json::Value> load_selection(Session& session, const json::Value& params, const RunCtx& run) {
  constexpr std::string_view id = "select.loadSelection";
  CORVANTHEL_TRY_ASSIGN(const std::string op, operation(params, id));
  const params::Decl& channel_d = decls::kLoadSelection[0];
  // This check must stay ahead of the label lookup below, which dereferences the same value
  // without testing it.
  if (!params::value_of(params, channel_d)) return std::unexpected(bad(id, "missing `channel`"));
  CORVANTHEL_TRY_ASSIGN(const auto planes, source(session, params, id, true));
  // Guards the use of planes[0] inside the edit.
  if (planes.empty()) return std::unexpected(bad(id, "the channel has no pixels"));
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  // "new" and "replace" both end in Replace: for loading, a new selection is one that takes the
  // place of the old.
  const auto mode = op == "add"         ? sel::CombineMode::Add
                    : op == "subtract"  ? sel::CombineMode::Subtract
                    : op == "intersect" ? sel::CombineMode::Intersect
                                        : sel::CombineMode::Replace;
  std::string_view label = "Load Selection";
  // This parse only picks the name of the edit. A reference that does not parse, or is of another
  // kind, keeps the general label.
  if (const auto ref = parse_ref(*params::value_of(params, channel_d), *d->doc)) {
    if (ref->kind == ChannelRef::Kind::LayerMask) label = "Load Layer Mask";
    if (ref->kind == ChannelRef::Kind::Transparency) label = "Load Transparency";
  }
  bool selected = false;
  CORVANTHEL_TRY(
      session.edit(run, label, [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        doc.selection = sel::combine(doc.selection, planes[0], canvas(doc), mode);
        // Combining may leave the document without a selection, so the result reports what is
        // really there instead of assuming success.
        selected = doc.selection.has_value();
        return json::Value{};
      }));
  return json::Value(json::Object{{"selected", json::Value(selected)}});
}

// ---- quick mask ----

Result<json::Value> quick_mask(Session& session, const json::Value& params, const RunCtx& run) {
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const bool on = d->doc->quick_mask.has_value();
  const json::Value* want = params::value_of(params, decls::kQuickMask[0]);
  // Asking for the state that already holds answers without an edit. A parameter that is missing
  // or not a boolean toggles the mode.
  if (want && want->is_bool() && want->as_bool() == on)
    return json::Value(json::Object{{"quickMask", json::Value(on)}});
  if (!on) {
    // The overlay look comes from the session settings, which options() changes, and is copied
    // into the mask when the mode is entered.
    const QuickMaskSettings settings = session.quick_mask;
    CORVANTHEL_TRY(session.edit(run, "Edit in Quick Mask",
                                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                  const Rect r = canvas(doc);
                                  AlphaChannel qm = blank_channel();
                                  qm.name = "Quick Mask";
                                  // No selection becomes a mask of 1 across the canvas, so
                                  // everything counts as selected. Leaving the mode reads such a
                                  // mask back as no selection, so entering and leaving without
                                  // painting returns to the starting state.
                                  if (doc.selection) {
                                    qm.surface =
                                        plane_surface(sel::mask_from_surface(doc.selection, r), r,
                                                      channel_format(doc));
                                  } else {
                                    qm.surface = Surface(channel_format(doc));
                                    const float one = 1.0f;
                                    qm.surface.fill_rect(r, {&one, 1});
                                  }
                                  qm.color = settings.color;
                                  qm.opacity = settings.opacity;
                                  qm.indicates = settings.indicates;
                                  doc.quick_mask = std::move(qm);
                                  // The mask now carries the selection, so the selection is
                                  // cleared in the same edit. The two swap places again on exit.
                                  doc.selection.reset();
                                  return json::Value{};
                                }));
    d = session.active_doc();
    // These view fields are set after the edit, on the state looked up again. The default target
    // and the cleared hidden flag bring the new mask into view.
    d->channel_view.target = {};
    d->channel_view.quick_mask_hidden = false;
    fix_view(*d);
    return json::Value(json::Object{{"quickMask", json::Value(true)}});
  }
  CORVANTHEL_TRY(session.edit(
      run, "Exit Quick Mask", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
        // Dereferencing is valid because this path is reached only with a quick mask present. The
        // mask is moved out first, since the reset would destroy the pixels still to be read.
        const AlphaChannel qm = std::move(*doc.quick_mask);
        doc.quick_mask.reset();
        const Rect r = canvas(doc);
        const Plane values = read_plane(qm.surface, r);
        // In an 8-bit mask 255 reads as 1 and passes, while 254 reads as about 0.996 and does not.
        // A single painted step below full is therefore enough to keep a selection.
        const bool full =
            std::all_of(values.begin(), values.end(), [](float v) { return v >= kFullSelection; });
        if (full)
          doc.selection.reset();
        else
          doc.selection = sel::combine(std::nullopt, values, r, sel::CombineMode::Replace);
        return json::Value{};
      }));
  return json::Value(json::Object{{"quickMask", json::Value(false)}});
}

// ---- channel options and visibility ----

struct Options {
  std::optional<std::string> name;
  std::optional<Color> color;
  std::optional<float> opacity;
  std::optional<float> solidity;
  // Kept as text because "spot" is allowed here and turns the channel into a spot channel, which
  // apply handles apart from the words that indicates_param knows.
  std::optional<std::string> indicates;
};

// Applies the options to one channel; the error of an unreadable "indicates".
Result<void> apply(const Options& o, AlphaChannel& c) {
  // The name is written before "indicates" is checked, so an error can leave the channel partly
  // changed. Callers must pass a scratch copy and store it only on success.
  if (o.name) c.name = *o.name;
  // Without an indication the channel keeps its kind. On a spot channel the values go to its ink
  // and solidity, and an opacity serves as solidity if no solidity was given: solidity 0.2 with
  // opacity 0.5 gives 0.2.
  if (!o.indicates) {
    if (c.spot) {
      if (o.color) c.spot->first = *o.color;
      if (o.solidity)
        c.spot->second = *o.solidity;
      else if (o.opacity)
        c.spot->second = *o.opacity;
    } else {
      if (o.color) c.color = *o.color;
      if (o.opacity) c.opacity = *o.opacity;
    }
    return {};
  }
  if (*o.indicates == "spot") {
    // Each part falls back in turn: the given value, then that of an existing spot, then the
    // overlay colour for the ink and 0 for the solidity. A given opacity is not used on this path.
    const Color ink = o.color ? *o.color : c.spot ? c.spot->first : c.color;
    const float solidity = o.solidity ? *o.solidity : c.spot ? c.spot->second : 0.0f;
    c.spot = std::make_pair(ink, solidity);
    return {};
  }
  // Wrapped in a JSON value because indicates_param takes a pointer to one.
  const json::Value text(*o.indicates);
  const auto indicates = indicates_param(&text);
  if (!indicates)
    return std::unexpected(
        bad("channel.options", fmt::format("unknown `indicates` {}", *o.indicates)));
  c.indicates = *indicates;
  // Any accepted indication other than "spot" makes the channel a plain alpha channel, so its ink
  // and solidity are dropped.
  c.spot.reset();
  if (o.color) c.color = *o.color;
  if (o.opacity) c.opacity = *o.opacity;
  return {};
}

// As with New Channel, these aliases depend on the order of entries in decls::kOptions.
constexpr const params::Decl& kOptionsChannel = decls::kOptions[0];
constexpr const params::Decl& kOptionsName = decls::kOptions[1];
constexpr const params::Decl& kOptionsIndicates = decls::kOptions[2];
constexpr const params::Decl& kOptionsColor = decls::kOptions[3];
constexpr const params::Decl& kOptionsOpacity = decls::kOptions[4];
constexpr const params::Decl& kOptionsSolidity = decls::kOptions[5];

// What Channel Options reads: the channel as given (it names a channel of the document), and the
// options to apply.
struct OptionsArgs {
  // Points at the caller's parameters and owns nothing, so the arguments must not outlive them. It
  // stays null if no channel was given, which options() reports as an error.
  const json::Value* channel = nullptr;
  Options options;
};

std::optional<std::string> fill_options_name(OptionsArgs& out, const json::Value& params,
                                             const params::Decl&) {
  // A name that is blank or not a string counts as not given and leaves the channel's name alone,
  // where Rename Channel would fail.
  out.options.name = trimmed_name(params);
  return std::nullopt;
}

// A colour given in another form is red.
std::optional<std::string> fill_options_color(OptionsArgs& out, const json::Value& params,
                                              const params::Decl& d) {
  // The key must be present for any colour to be set. Without this test the red fallback would
  // also repaint channels whose colour was never mentioned.
  if (params::value_of(params, d))
    out.options.color = rgb_color(params::read_color(params, d).value_or(Rgba{1, 0, 0, 1}));
  return std::nullopt;
}

// A finite number under d's key; none otherwise.
std::optional<double> finite_number(const json::Value& params, const params::Decl& d) {
  const std::optional<double> n = params::given_number(params, d);
  // Infinity and NaN count as not given, so they do not reach the clamp in fraction_of.
  return n && std::isfinite(*n) ? n : std::nullopt;
}

std::optional<std::string> fill_options_opacity(OptionsArgs& out, const json::Value& params,
                                                const params::Decl& d) {
  out.options.opacity = fraction_of(finite_number(params, d));
  return std::nullopt;
}

std::optional<std::string> fill_options_solidity(OptionsArgs& out, const json::Value& params,
                                                 const params::Decl& d) {
  out.options.solidity = fraction_of(finite_number(params, d));
  return std::nullopt;
}

std::optional<std::string> fill_options_indicates(OptionsArgs& out, const json::Value& params,
                                                  const params::Decl& d) {
  // The word is only stored here. Whether it is known is decided in apply, so the error comes from
  // there.
  if (const auto text = params::read_text(params, d)) out.options.indicates = std::string(*text);
  return std::nullopt;
}

// Links the declared parameters to their fillers for typed_run, which specs() combines with
// options().
constexpr params::Field<OptionsArgs> kOptionsFields[] = {
    params::field<&OptionsArgs::channel>(kOptionsChannel),
    params::field(kOptionsName, fill_options_name),
    params::field(kOptionsColor, fill_options_color),
    params::field(kOptionsOpacity, fill_options_opacity),
    params::field(kOptionsSolidity, fill_options_solidity),
    params::field(kOptionsIndicates, fill_options_indicates)};

// Handles two targets. An alpha channel is changed as one edit of the document. The quick mask has
// session settings, which change even if the document has no quick mask, and those of an active
// mask are updated along with them.
Result<json::Value> options(Session& session, const OptionsArgs& args, const RunCtx& run) {
  constexpr std::string_view id = "channel.options";
  const DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto ref = args.channel ? parse_ref(*args.channel, *d->doc) : std::nullopt;
  if (!ref) return std::unexpected(bad(id, "missing or unknown `channel`"));
  const Options& o = args.options;
  if (ref->kind == ChannelRef::Kind::Alpha && ref->index < d->doc->channels.size()) {
    // The options are applied to a copy, so an unknown indication fails before an edit starts and
    // the stored channel is untouched.
    AlphaChannel changed = d->doc->channels[static_cast<std::size_t>(ref->index)];
    CORVANTHEL_TRY(apply(o, changed));
    CORVANTHEL_TRY(session.edit(
        run, "Channel Options", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
          doc.channels[static_cast<std::size_t>(ref->index)] = std::move(changed);
          return json::Value{};
        }));
    return channels_json(*session.active_doc());
  }
  if (ref->kind != ChannelRef::Kind::QuickMask)
    return std::unexpected(bad(id, "`channel` must be an alpha/spot channel or \"quickMask\""));
  // A scratch channel carries the session settings through apply, so the quick mask follows the
  // same rules as an alpha channel. Its name and surface are never used.
  AlphaChannel provisional = blank_channel();
  provisional.color = session.quick_mask.color;
  provisional.opacity = session.quick_mask.opacity;
  provisional.indicates = session.quick_mask.indicates;
  CORVANTHEL_TRY(apply(o, provisional));
  // Must come before the assignment to session.quick_mask, so that a refused request leaves the
  // settings as they were.
  if (provisional.spot) return std::unexpected(bad(id, "Quick Mask can't be a spot channel"));
  session.quick_mask = {provisional.color, provisional.opacity, provisional.indicates};
  // The session settings above only affect masks made later. A mask that is already active holds
  // its own copy of the colour, opacity and indication, so it needs this edit as well.
  if (d->doc->quick_mask) {
    CORVANTHEL_TRY(session.edit(run, "Quick Mask Options",
                                [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
                                  doc.quick_mask->color = provisional.color;
                                  doc.quick_mask->opacity = provisional.opacity;
                                  doc.quick_mask->indicates = provisional.indicates;
                                  return json::Value{};
                                }));
  }
  return channels_json(*session.active_doc());
}

// What Show/Hide reads: the channel as given, and the flag (none toggles).
struct VisibleArgs {
  const json::Value* channel = nullptr;
  std::optional<bool> visible;
};

constexpr params::Field<VisibleArgs> kVisibleFields[] = {
    params::field<&VisibleArgs::channel>(decls::kSetVisible[0]),
    params::field<&VisibleArgs::visible>(decls::kSetVisible[1])};

// Changes only the view and makes no edit of the document. Each refusal returns from inside the
// switch before anything is set, so fix_view and view_changed run only after a real request.
Result<json::Value> set_visible(Session& session, const VisibleArgs& args, const RunCtx&) {
  constexpr std::string_view id = "channel.setVisible";
  DocState* d = session.active_doc();
  if (!d) return std::unexpected(EngineError::no_document());
  const auto ref = args.channel ? parse_ref(*args.channel, *d->doc) : std::nullopt;
  if (!ref) return std::unexpected(bad(id, "missing or unknown `channel`"));
  const std::optional<bool> given = args.visible;
  ChannelView& v = d->channel_view;
  const std::size_t colors = color_count(*d->doc);
  switch (ref->kind) {
    case ChannelRef::Kind::Alpha: {
      if (ref->index >= d->doc->channels.size())
        return std::unexpected(bad(id, "that channel has no visibility"));
      const auto i = static_cast<std::size_t>(ref->index);
      // For alpha channels a missing entry means hidden, the reverse of the colour channels below.
      // The first toggle of an alpha channel without an entry therefore shows it.
      const bool shown = i < v.visible_alphas.size() && v.visible_alphas[i];
      v.set_alpha_visible(i, given.value_or(!shown));
      break;
    }
    case ChannelRef::Kind::QuickMask:
      // The flag is stored as hidden, so a given "visible" has to be negated.
      v.quick_mask_hidden = given ? !*given : !v.quick_mask_hidden;
      break;
    case ChannelRef::Kind::Color: {
      if (ref->index >= colors) return std::unexpected(bad(id, "that channel has no visibility"));
      const auto i = static_cast<std::size_t>(ref->index);
      // Colour flags are stored as hidden, so a missing entry means shown and an empty list shows
      // all colours.
      const bool shown = i >= v.hidden_colors.size() || !v.hidden_colors[i];
      v.set_color_visible(i, given.value_or(!shown));
      break;
    }
    case ChannelRef::Kind::Composite: {
      bool all_shown = true;
      for (std::size_t i = 0; i < colors; ++i)
        all_shown = all_shown && (i >= v.hidden_colors.size() || !v.hidden_colors[i]);
      // Without a flag, one hidden colour is enough to show them all; only when all are shown does
      // the toggle hide them. With red hidden in RGB, the first toggle shows all three and the
      // second hides all three.
      const bool show = given.value_or(!all_shown);
      v.hidden_colors.assign(colors, !show);
      break;
    }
    default: return std::unexpected(bad(id, "that channel has no visibility"));
  }
  fix_view(*d);
  view_changed(*d);
  return channels_json(*d);
}

}  // namespace

AlphaChannel blank_channel() {
  return AlphaChannel{"",
                      Surface(corvanthel_color::PixelFormat{
                          ColorMode::Grayscale, corvanthel_color::SampleType::U8, false}),
                      std::nullopt,
                      kRed,
                      0.5f,
                      ColorIndicates::MaskedAreas};
}

std::string next_alpha_name(const std::vector<AlphaChannel>& channels, std::string_view prefix) {
  // With n channels there are n + 1 candidates, so at least one is free and the loop finds it.
  // Gaps are filled first: with "Alpha 1" and "Alpha 3" present the result is "Alpha 2". The
  // return after the loop only completes the function.
  for (std::size_t k = 1; k <= channels.size() + 1; ++k) {
    std::string name = fmt::format("{} {}", prefix, k);
    if (std::none_of(channels.begin(), channels.end(),
                     [&](const AlphaChannel& c) { return c.name == name; }))
      return name;
  }
  return std::string(prefix);
}

// Turns the shared channel parameter into an index that is valid for the given document. Callers
// use it inside an edit without checking again, so the list must not change in between. An index
// past the end and a reference of another kind give different messages.
Result<std::size_t> alpha_index(const Document& doc, const json::Value& params,
                                std::string_view command) {
  const json::Value* c = params::value_of(params, decls::kAlphaChannel);
  const auto ref = c ? parse_ref(*c, doc) : std::nullopt;
  if (ref && ref->kind == ChannelRef::Kind::Alpha) {
    if (ref->index < doc.channels.size()) return static_cast<std::size_t>(ref->index);
    return std::unexpected(bad(command, fmt::format("no alpha channel {} (document has {})",
                                                    ref->index, doc.channels.size())));
  }
  return std::unexpected(bad(command, "`channel` must name an alpha channel (index or name)"));
}

// Like the other rules, returns the reason why the command is unavailable, or nullopt if it can
// run.
std::optional<std::string> has_selection(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (!d->doc->selection) return "no selection";
  return std::nullopt;
}

std::optional<std::string> has_channels(const Session& session) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  if (d->doc->channels.empty()) return "the document has no alpha channels";
  return std::nullopt;
}

std::optional<std::string> slot_ok(const Session& session, int n) {
  const DocState* d = session.active_doc();
  if (!d) return "no document open";
  // Must agree with slot_ref: colour slots come first, alpha channels follow. An RGB document with
  // one alpha channel has 3 + 1 slots, so ⌘3 to ⌘6 are available and ⌘7 is not. n must be 3 or
  // more.
  if (static_cast<std::size_t>(n - 3) < slot_colors(*d->doc) + d->doc->channels.size())
    return std::nullopt;
  return no_slot(n);
}

// Builds the command table, where each row joins an id and a label to the rule that says if the
// command is available and the handler that runs it. The handlers above still check for an open
// document themselves.
std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  // In the slot rows the id, rule, handler and shortcut must all carry the same number, or a
  // shortcut would be enabled for one channel and target another. The rows stop at ⌘9, so an RGB
  // document can reach four alpha channels this way and a CMYK one three.
  return {
      {"select.saveSelection", "Save Selection…", kSelect, kDeclared, has_selection, save_selection,
       std::nullopt, true, decls::kSaveSelection},
      {"select.loadSelection", "Load Selection…", kSelect, kDeclared, has_doc, load_selection,
       std::nullopt, true, decls::kLoadSelection},
      {"select.editInQuickMaskMode", "Edit in Quick Mask Mode", kSelect, kDeclared, has_doc,
       quick_mask, "Q", true, decls::kQuickMask},
      {"image.applyImage", "Apply Image…", kImage, kDeclared, has_apply_target, apply_image,
       std::nullopt, true, decls::kApplyImage},
      {"image.calculations", "Calculations…", kImage, kDeclared, has_doc, calculations,
       std::nullopt, true, decls::kCalculations},
      {"channel.new", "New Channel…", kNone, kDeclared, has_doc,
       params::typed_run<kNewChannelFields, new_channel>, std::nullopt, true, decls::kNewChannel},
      {"channel.newSpot", "New Spot Channel…", kNone, kDeclared, has_doc, new_spot, std::nullopt,
       true, decls::kNewSpot},
      {"channel.duplicate", "Duplicate Channel…", kNone, kDeclared, has_doc, duplicate_channel,
       std::nullopt, true, decls::kDuplicate},
      {"channel.delete", "Delete Channel", kNone, kDeclared, has_channels, delete_channel,
       std::nullopt, true, decls::kDelete},
      {"channel.rename", "Rename Channel", kNone, kDeclared, has_channels, rename_channel,
       std::nullopt, true, decls::kRename},
      {"channel.move", "Reorder Channel", kNone, kDeclared, has_channels, move_channel,
       std::nullopt, true, decls::kMove},
      {"channel.target", "Target Channel", kNone, kDeclared, has_doc, target_cmd, std::nullopt,
       true, decls::kTarget},
      {"channel.setVisible", "Channel Visibility", kNone, kDeclared, has_doc,
       params::typed_run<kVisibleFields, set_visible>, std::nullopt, true, decls::kSetVisible},
      {"channel.options", "Channel Options…", kNone, kDeclared, has_doc,
       params::typed_run<kOptionsFields, options>, std::nullopt, true, decls::kOptions},
      {"channel.mergeSpot", "Merge Spot Channel", kNone, kDeclared, has_spot, merge_spot,
       std::nullopt, true, decls::kMergeSpot},
      {"channel.split", "Split Channels", kNone, kDeclared, can_split, split, std::nullopt, true,
       decls::kSplit},
      {"channel.merge", "Merge Channels…", kNone, kDeclared, can_merge, merge, std::nullopt, true,
       decls::kMerge},
      {"channel.list", "Channels", kNone, "{}", has_doc, list, std::nullopt, false},
      {"channel.target.composite", "Target Composite Channel", kNone, "{}", has_doc,
       target_composite, "Cmd+2", true},
      {"channel.target.slot3", "Target Channel 3", kNone, "{}", slot_rule<3>, target_slot<3>,
       "Cmd+3", true},
      {"channel.target.slot4", "Target Channel 4", kNone, "{}", slot_rule<4>, target_slot<4>,
       "Cmd+4", true},
      {"channel.target.slot5", "Target Channel 5", kNone, "{}", slot_rule<5>, target_slot<5>,
       "Cmd+5", true},
      {"channel.target.slot6", "Target Channel 6", kNone, "{}", slot_rule<6>, target_slot<6>,
       "Cmd+6", true},
      {"channel.target.slot7", "Target Channel 7", kNone, "{}", slot_rule<7>, target_slot<7>,
       "Cmd+7", true},
      {"channel.target.slot8", "Target Channel 8", kNone, "{}", slot_rule<8>, target_slot<8>,
       "Cmd+8", true},
      {"channel.target.slot9", "Target Channel 9", kNone, "{}", slot_rule<9>, target_slot<9>,
       "Cmd+9", true},
  };
}

}  // namespace corvanthel_engine::channel_cmds
