// Dropping large shared state off the caller's thread: the caller hands over its references and
// goes on; a worker thread drops them, so whatever their last release frees (a whole undone
// document's tiles, say) costs the caller nothing. Whatever is handed over must be safe to
// destroy on another thread, and nothing else may wait on its destruction.
#pragma once

#include <cstddef>
#include <memory>

namespace corvanthel_base {

// Drops `held` on the releasing thread, soon. Without a releasing thread (it could not be
// started) `held` is dropped here, before this returns.
void release_later(std::shared_ptr<const void> held);

// Waits until everything handed over before this call has been dropped.
void wait_for_releases();

// How many handed-over references the releasing thread has not dropped yet.
[[nodiscard]] std::size_t pending_releases();

}  // namespace corvanthel_base
