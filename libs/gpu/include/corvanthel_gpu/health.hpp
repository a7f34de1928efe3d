// Device health: the shared record of whether the GPU device still works. The device-lost
// callback and the uncaptured-error handler may run on any thread at any time; they record one
// fault under a lock and set a flag that readers test without it. Healthy to faulted is the only
// transition: a faulted device is abandoned and a new device gets a new record.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel_gfx {
class Device;
struct GpuError;
enum class DeviceLostReason : std::uint8_t;
}  // namespace corvanthel_gfx

namespace corvanthel_gpu::health {

struct Fault {
  enum class Kind : std::uint8_t {
    Lost,   // the device is gone (lost or destroyed)
    Error,  // an uncaptured error that does not mention loss
  };
  Kind kind = Kind::Lost;
  std::string text;

  [[nodiscard]] static Fault lost(std::string text) { return {Kind::Lost, std::move(text)}; }
  [[nodiscard]] static Fault error(std::string text) { return {Kind::Error, std::move(text)}; }
  // "GPU device lost", "GPU device lost: {text}" or "GPU error: {text}".
  [[nodiscard]] std::string display() const;
  friend bool operator==(const Fault&, const Fault&) = default;
};

struct Inner;

// A shared handle on one device's record; copies share it. Every member may be called from any
// thread.
class DeviceHealth {
 public:
  // A new healthy record that no device reports to.
  DeviceHealth();
  // A new record with the device's lost callback and uncaptured-error handler installed.
  [[nodiscard]] static DeviceHealth watch(corvanthel_gfx::Device& device);

  // Records `fault`: the first fault stays, except that a loss replaces an earlier error.
  void mark(Fault fault) const;
  // A copy of the recorded fault; none while healthy.
  [[nodiscard]] std::optional<Fault> fault() const;
  [[nodiscard]] bool faulted() const;

  // What the device-lost callback and the uncaptured-error handler do.
  void on_device_lost(corvanthel_gfx::DeviceLostReason reason, const std::string& message) const;
  void on_uncaptured_error(const corvanthel_gfx::GpuError& error) const;

  // A non-blocking poll of the device; nothing once a fault is recorded.
  void poll(corvanthel_gfx::Device& device) const;
  // Blocks until the submission (all submitted work when none) has completed; false at once
  // after a fault, and false when a fault arrived during the wait.
  bool wait(corvanthel_gfx::Device& device,
            std::optional<std::uint64_t> submission = std::nullopt) const;

 private:
  std::shared_ptr<Inner> inner_;
};

// The first line of `text` that is not blank, trimmed of white space and cut to 200 characters
// (with "…" appended when it was longer): how error messages appear in faults.
[[nodiscard]] std::string first_line(std::string_view text);

}  // namespace corvanthel_gpu::health
