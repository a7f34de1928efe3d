/*
 * Builds the crash recovery calls as closures over one shared slot, so the store lives as long as
 * any of them does. Each call borrows the store for its own length, and a call made from inside
 * another gets none. When the slot is busy or no folder was given, autosave answers with a text,
 * while the others do nothing or return an empty list.
 */
#include "corvanthel/recovery.hpp"

namespace corvanthel::recovery {

namespace autosave = corvanthel_format::autosave;

namespace {

struct Slot {
  std::optional<autosave::RecoveryStore> store;
  bool borrowed = false;
};

// Borrows the slot's store for one member call: none when it is borrowed already (a nested
// call) or holds no store.
class Borrow {
 public:
  explicit Borrow(Slot& slot) : slot_(slot), busy_(slot.borrowed) {
    if (!busy_) slot_.borrowed = true;
  }
  ~Borrow() {
    // Only the borrow that set the flag clears it. If a nested one did, a further nested call
    // would reach the store while the outer call still uses it.
    if (!busy_) slot_.borrowed = false;
  }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] autosave::RecoveryStore* store() const {
    return busy_ || !slot_.store ? nullptr : &*slot_.store;
  }

 private:
  Slot& slot_;
  bool busy_;
};

}  // namespace

Members members(std::optional<std::filesystem::path> folder) {
  auto slot = std::make_shared<Slot>();
  if (folder) slot->store.emplace(*folder);
  Members m;
  m.autosave = [slot](autosave::Snapshot doc, std::uint64_t revision,
                      std::optional<std::string> path) -> std::optional<std::string> {
    Borrow b(*slot);
    // Asked before the store, because store() is null in both cases and the two texts differ.
    if (b.busy()) return std::string("crash recovery is busy");
    if (!b.store()) return std::string("no config directory");
    b.store()->autosave(std::move(doc), revision, std::move(path));
    return std::nullopt;
  };
  m.discard = [slot](corvanthel_doc::DocId id) {
    Borrow b(*slot);
    if (b.store()) (void)b.store()->discard(id);
  };
  m.recover = [slot]() {
    std::vector<Recovered> out;
    Borrow b(*slot);
    if (!b.store()) return out;
    for (auto& [entry, doc] : b.store()->recover())
      out.push_back({std::move(entry), std::move(doc)});
    return out;
  };
  m.adopt = [slot](corvanthel_doc::DocId id, std::string_view key) {
    Borrow b(*slot);
    if (b.store()) b.store()->adopt(id, key);
  };
  return m;
}

}  // namespace corvanthel::recovery
