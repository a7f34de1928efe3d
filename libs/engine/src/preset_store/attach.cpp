// The preset store joins the session: the opened store's presets and actions merge into the
// session's lists, and from then on every command's changes are written back.
#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "automate/actions_cmds.hpp"
#include "core/unicode_case.hpp"
#include "corvanthel_engine/preset_store/opening.hpp"
#include "corvanthel_engine/session.hpp"
#include "edit/presets.hpp"
#include "preset_store/store.hpp"

namespace corvanthel_engine {

namespace brush = corvanthel_paint::brush;

namespace {

// The brush presets after the opening's hidden built-ins, stored presets and order.
std::vector<brush::BrushPreset> merged_presets(std::vector<brush::BrushPreset> list,
                                               preset_store::Opened& opened) {
  // Hidden built-ins go first, so a stored preset with the same name is appended as new rather
  // than put in the built-in's place. Presets that are not built-in stay, even when their name is
  // on the hidden list.
  std::erase_if(list, [&](const brush::BrushPreset& p) {
    return p.builtin && std::any_of(opened.hidden_builtins.begin(), opened.hidden_builtins.end(),
                                    [&](const std::string& h) {
                                      return preset_store::same_ascii_case(p.name, h);
                                    });
  });
  for (brush::BrushPreset& stored : opened.presets) {
    // Names match without regard to ASCII case. A stored preset replaces a built-in at its
    // position; if the match is not built-in, the one in the list wins and the stored one is
    // dropped.
    const auto at = std::find_if(list.begin(), list.end(), [&](const brush::BrushPreset& p) {
      return preset_store::same_ascii_case(p.name, stored.name);
    });
    if (at == list.end()) {
      list.push_back(std::move(stored));
    } else if (at->builtin) {
      *at = std::move(stored);
    }
  }
  if (!opened.order.empty()) {
    std::map<std::string, std::size_t> rank;
    // A name listed twice takes its last position.
    for (std::size_t i = 0; i < opened.order.size(); ++i)
      rank.insert_or_assign(unicode_case::lower(opened.order[i]), i);
    std::vector<std::pair<std::size_t, brush::BrushPreset>> keyed;
    keyed.reserve(list.size());
    for (brush::BrushPreset& p : list) {
      const auto found = rank.find(unicode_case::lower(p.name));
      // Presets missing from the order get the highest rank and go last, where the stable sort
      // keeps them in their present sequence. With the order B, A, a list of A, C, B becomes B, A,
      // C.
      keyed.emplace_back(found == rank.end() ? std::numeric_limits<std::size_t>::max() : found->second,
                         std::move(p));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& [key, p] : keyed) list.push_back(std::move(p));
  }
  return list;
}

}  // namespace

// Without a store this does nothing. Brushes are synced only when their revision differs from the
// one last recorded, or when none has been recorded yet.
void preset_store::sync_session(Session& session) {
  preset_store::PresetStore* store = session.preset_store.get();
  if (!store) return;
  const std::uint64_t revision = session.tool.presets_revision;
  if (!store->brush_revision || *store->brush_revision != revision) {
    store->sync(edit_menu_cmds::presets_of(session).brushes);
    store->brush_revision = revision;
  }
  const actions_cmds::ActionState& actions = actions_cmds::state_of(session);
  store->sync_actions(*actions.actions, actions.changes);
}

std::vector<std::string> Session::attach_preset_store(preset_store::Opened&& opened) {
  edit_menu_cmds::Presets lists = edit_menu_cmds::presets_of(*this);
  lists.brushes = merged_presets(std::move(lists.brushes), opened);
  edit_menu_cmds::set_presets(*this, std::move(lists));

  preset_store = std::make_shared<preset_store::PresetStore>(std::move(opened.store));
  // This must be asked before merge_stored, which can fill the list.
  const bool had_actions = !actions_cmds::state_of(*this).actions->empty();
  actions_cmds::merge_stored(*this, std::move(opened.actions));
  // If the session had no actions, the merged list holds just what came from the store, so its
  // change count is recorded as already synced. Otherwise the count is left alone for the sync
  // below.
  if (!had_actions) preset_store->actions_revision = actions_cmds::state_of(*this).changes;

  // The merge may have changed the brushes, so the revision moves on before the sync records it.
  tool.presets_revision += 1;
  preset_store::sync_session(*this);

  std::vector<std::string> texts = std::move(opened.messages);
  texts.insert(texts.end(), std::make_move_iterator(preset_store->messages.begin()),
               std::make_move_iterator(preset_store->messages.end()));
  // These texts are returned here, so they are cleared to keep take_messages from handing them out
  // again.
  preset_store->messages.clear();
  return texts;
}

namespace preset_store {

Opening::Opening(std::filesystem::path root) : receiver_(open_dir_async(std::move(root))) {}
Opening::Opening(Opening&&) noexcept = default;
Opening& Opening::operator=(Opening&&) noexcept = default;
Opening::~Opening() = default;

// Messages come back once, from the call that attaches the store. Nothing is returned while the
// opening is pending, after it has finished, or when the sending side is gone.
std::optional<std::vector<std::string>> Opening::poll(Session& session) {
  if (!receiver_) return std::nullopt;
  auto got = receiver_->try_recv();
  if (got) {
    receiver_.reset();
    return session.attach_preset_store(std::move(*got));
  }
  // Only a lost sender ends the waiting; after another error the receiver is kept and the next
  // poll tries again.
  if (got.error() == corvanthel_base::RecvError::Disconnected) receiver_.reset();
  return std::nullopt;
}

std::vector<std::string> take_messages(Session& session) {
  if (!session.preset_store) return {};
  // The exchange leaves an empty list behind, so each message is handed over once.
  return std::exchange(session.preset_store->messages, {});
}

}  // namespace preset_store

}  // namespace corvanthel_engine
