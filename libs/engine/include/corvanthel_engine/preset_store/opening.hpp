// The preset store while it opens on its worker thread, as the interface sees it: started at
// start-up on the data directory's "Presets" folder and polled once per frame until the opened
// store arrives and joins the session.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel_base/channel.hpp"

namespace corvanthel_engine {
class Session;
}

namespace corvanthel_engine::preset_store {

struct Opened;

class Opening {
 public:
  // Starts opening the folder `root` on a thread of its own.
  explicit Opening(std::filesystem::path root);
  Opening(Opening&&) noexcept;
  Opening& operator=(Opening&&) noexcept;
  ~Opening();

  // Without waiting: once the opened store has arrived, attaches it to `session` and answers
  // the texts to show (the opening's problems, then the first write's); none while it is still
  // opening or once it is done. After an answer, or when the worker could not start, `done`.
  [[nodiscard]] std::optional<std::vector<std::string>> poll(Session& session);
  [[nodiscard]] bool done() const { return !receiver_; }

 private:
  std::optional<corvanthel_base::Receiver<Opened>> receiver_;
};

// The texts the attached store collected since the last call (its later write problems), taken
// out of it; none without a store.
[[nodiscard]] std::vector<std::string> take_messages(Session& session);

}  // namespace corvanthel_engine::preset_store
