/*
 * Remembers the fault a GPU device has reported, so that callers stop using the device once there
 * is one. The callbacks installed by watch turn a device loss or an uncaptured error into a Fault,
 * log it to standard error and hand it to mark, which stores it in a record shared with the
 * returned handle. Polling and waiting consult that record first and leave a faulted device alone.
 */
#include "corvanthel_gpu/health.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_gfx/gfx.hpp"

namespace corvanthel_gpu::health {

namespace {

constexpr std::size_t kMaxLineChars = 200;

// One diagnostic record of this module on standard error.
void diagnostic(std::string_view level, std::string_view text) {
  // The precision arguments bound each read, since a string_view need not end in a zero byte.
  std::fprintf(stderr, "[%.*s corvanthel_gpu::health] %.*s\n", int(level.size()), level.data(),
               int(text.size()), text.data());
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

struct Inner {
  std::mutex lock;
  std::optional<Fault> recorded;
  std::atomic<bool> faulted{false};
};

std::string Fault::display() const {
  if (kind == Kind::Error) return "GPU error: " + text;
  return text.empty() ? std::string("GPU device lost") : "GPU device lost: " + text;
}

DeviceHealth::DeviceHealth() : inner_(std::make_shared<Inner>()) {}

DeviceHealth DeviceHealth::watch(corvanthel_gfx::Device& device) {
  DeviceHealth health;
  // Each callback holds its own reference to the record.
  device.set_device_lost_callback(
      [health](corvanthel_gfx::DeviceLostReason reason, const std::string& message) {
        health.on_device_lost(reason, message);
      });
  device.set_uncaptured_error_handler(
      [health](const corvanthel_gfx::GpuError& e) { health.on_uncaptured_error(e); });
  return health;
}

void DeviceHealth::mark(Fault fault) const {
  std::lock_guard guard(inner_->lock);
  // The first fault stays, except that a loss replaces an earlier error: Error, Lost, Error ends
  // as Lost.
  if (!inner_->recorded ||
      (inner_->recorded->kind == Fault::Kind::Error && fault.kind == Fault::Kind::Lost))
    inner_->recorded = std::move(fault);
  // Set after the record is filled, so a reader that sees true finds a fault in it.
  inner_->faulted.store(true, std::memory_order_seq_cst);
}

std::optional<Fault> DeviceHealth::fault() const {
  if (!faulted()) return std::nullopt;
  std::lock_guard guard(inner_->lock);
  return inner_->recorded;
}

bool DeviceHealth::faulted() const { return inner_->faulted.load(std::memory_order_acquire); }

void DeviceHealth::on_device_lost(corvanthel_gfx::DeviceLostReason reason,
                                  const std::string& message) const {
  const bool destroyed = reason == corvanthel_gfx::DeviceLostReason::Destroyed;
  std::string text = message;
  if (text.empty()) text = destroyed ? "device destroyed" : "lost by the driver";
  diagnostic("error",
             std::string("device lost (") + (destroyed ? "destroyed" : "unknown") + "): " + text);
  mark(Fault::lost(std::move(text)));
}

void DeviceHealth::on_uncaptured_error(const corvanthel_gfx::GpuError& error) const {
  const std::string text = error.kind == corvanthel_gfx::ErrorFilter::OutOfMemory
                               ? std::string("Out of Memory")
                               : error.message;
  diagnostic("error", text);
  // Lowered only for the search; the recorded text keeps its case. A message such as "Device Lost"
  // counts as a loss, not an error.
  const std::string lower = ascii_lower(text);
  if (lower.find("lost") != std::string::npos || lower.find("destroyed") != std::string::npos)
    mark(Fault::lost(first_line(text)));
  else
    mark(Fault::error(first_line(text)));
}

void DeviceHealth::poll(corvanthel_gfx::Device& device) const {
  if (faulted()) return;
  device.poll(false);
}

bool DeviceHealth::wait(corvanthel_gfx::Device& device,
                        std::optional<std::uint64_t> submission) const {
  if (faulted()) return false;
  device.poll(true, submission);
  // Checked again because a fault may have been recorded during the blocking poll.
  return !faulted();
}

// Returns the first line that is not blank, trimmed: "\r\n  abc \nxyz" gives "abc", and blank
// input gives an empty string.
std::string first_line(std::string_view raw) {
  const std::string text = corvanthel_base::utf8_lossy(raw);
  std::string_view rest = text;
  while (true) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = corvanthel_base::trim_unicode_whitespace(line);
    if (!line.empty()) {
      std::size_t at = 0, chars = 0;
      while (at < line.size() && chars < kMaxLineChars) {
        std::size_t skip = 0;
        const std::size_t n = corvanthel_base::utf8_sequence(line, at, skip);
        // A malformed sequence has length 0; stepping at least one byte keeps the loop moving.
        at += n ? n : std::max<std::size_t>(skip, 1);
        ++chars;
      }
      std::string out(line.substr(0, at));
      // A line of 200 characters stays whole; one of 201 keeps 200 and gains the ellipsis.
      if (at < line.size()) out += "\u2026";
      return out;
    }
    if (end == std::string_view::npos) return {};
    rest.remove_prefix(end + 1);
  }
}

}  // namespace corvanthel_gpu::health
