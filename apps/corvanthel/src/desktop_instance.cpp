#include "corvanthel/desktop_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace corvanthel::desktop_instance {

namespace fs = std::filesystem;

namespace {

// The first bytes of every message: the kind and its version.
constexpr std::string_view kHeader = "corvanthel-open 1\n";
// How long either side waits for the other's next bytes.
constexpr int kPeerTimeoutMs = 3000;

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd, -1));
    return *this;
  }
  ~Fd() { reset(); }
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

std::optional<sockaddr_un> address_of(const fs::path& socket) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string& s = socket.native();
  if (s.empty() || s.size() >= sizeof(a.sun_path)) return std::nullopt;
  std::memcpy(a.sun_path, s.data(), s.size());
  return a;
}

// True when the peer of `fd` runs as this process's user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return false;
  return cred.uid == ::getuid();
}

// Waits at most the peer time-out for `fd` to be ready for `events`.
bool ready(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, kPeerTimeoutMs);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP)) != 0;
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!ready(fd, POLLOUT)) return false;
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the peer sends until it shuts its side, at most `limit` bytes (one more says the
// message is too long); none when it stalls or fails.
std::optional<std::string> receive_all(int fd, std::size_t limit) {
  std::string out;
  char buffer[16384];
  for (;;) {
    if (!ready(fd, POLLIN)) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return out;
  }
}

// A connected stream socket to `socket`, or the connect's errno.
corvanthel_base::Expected<Fd, int> connect_to(const fs::path& socket) {
  const auto address = address_of(socket);
  if (!address) return std::unexpected(ENAMETOOLONG);
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return std::unexpected(errno);
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return std::unexpected(errno);
  return fd;
}

// True when `dir` is a directory of this user that no one else may write to.
bool private_dir(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<fs::path> socket_path(const EnvLookup& env) {
  const auto runtime = env("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty() || !fs::path(*runtime).is_absolute()) return std::nullopt;
  std::string display;
  if (auto x = env("DISPLAY"); x && !x->empty()) {
    display = *x;
    // ":0.1" and ":0" are the same display: the screen number after the last ":" goes.
    const auto colon = display.rfind(':');
    if (const auto dot = display.find('.', colon == std::string::npos ? 0 : colon);
        colon != std::string::npos && dot != std::string::npos)
      display.erase(dot);
  } else if (auto w = env("WAYLAND_DISPLAY"); w && !w->empty()) {
    display = *w;
  } else {
    return std::nullopt;
  }
  for (char& c : display) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    if (!plain) c = '_';
  }
  return fs::path(*runtime) / fmt::format("corvanthel-{}.socket", display);
}

corvanthel_base::Expected<std::string, std::string> encode(const std::vector<std::string>& paths,
                                                           const fs::path& cwd) {
  if (paths.size() > kMaxPaths)
    return std::unexpected(fmt::format("more than {} files", kMaxPaths));
  std::string out(kHeader);
  for (const std::string& p : paths) {
    std::string absolute = fs::path(p).is_absolute() ? p : (cwd / p).lexically_normal().native();
    if (absolute.empty() || absolute.size() > kMaxPath || absolute.find('\0') != std::string::npos)
      return std::unexpected(fmt::format("a path of {} bytes", absolute.size()));
    out += absolute;
    out += '\0';
    if (out.size() > kMaxMessage)
      return std::unexpected(fmt::format("the paths take more than {} bytes", kMaxMessage));
  }
  return out;
}

corvanthel_base::Expected<std::vector<std::string>, std::string> decode(std::string_view message) {
  if (message.size() > kMaxMessage)
    return std::unexpected(fmt::format("a message of more than {} bytes", kMaxMessage));
  if (!message.starts_with(kHeader)) return std::unexpected(std::string("not an open request"));
  message.remove_prefix(kHeader.size());
  std::vector<std::string> paths;
  while (!message.empty()) {
    const auto end = message.find('\0');
    if (end == std::string_view::npos)
      return std::unexpected(std::string("a path without its end"));
    const std::string_view path = message.substr(0, end);
    if (path.empty() || path.front() != '/')
      return std::unexpected(fmt::format("a path that is not absolute: {}", path));
    if (path.size() > kMaxPath)
      return std::unexpected(fmt::format("a path of {} bytes", path.size()));
    if (paths.size() == kMaxPaths)
      return std::unexpected(fmt::format("more than {} files", kMaxPaths));
    paths.emplace_back(path);
    message.remove_prefix(end + 1);
  }
  return paths;
}

bool forward(const fs::path& socket, std::string_view message) {
  auto fd = connect_to(socket);
  if (!fd || !same_user(fd->fd)) return false;
  if (!send_all(fd->fd, message)) return false;
  ::shutdown(fd->fd, SHUT_WR);
  const auto reply = receive_all(fd->fd, 1);
  return reply && *reply == "1";
}

struct Listener::State {
  fs::path socket;
  Fd listening;
  // Written to stop the thread.
  Fd stop_read, stop_write;
  std::mutex mutex;
  std::vector<std::vector<std::string>> pending;
  std::function<void()> waker;
  // The socket file as bound, so that only this one is removed at the end.
  dev_t device = 0;
  ino_t inode = 0;
  std::jthread thread;

  // Reads one connection's message and queues its paths; answers "1" when taken, "0" when not.
  void serve(int fd) {
    if (!same_user(fd)) return;
    const auto message = receive_all(fd, kMaxMessage);
    if (!message) return;
    auto paths = decode(*message);
    (void)send_all(fd, paths ? "1" : "0");
    if (!paths) return;
    std::lock_guard lock(mutex);
    pending.push_back(std::move(*paths));
    if (waker) waker();
  }

  void run() {
    for (;;) {
      pollfd p[2] = {{listening.fd, POLLIN, 0}, {stop_read.fd, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents != 0) return;
      if ((p[0].revents & POLLIN) == 0) continue;
      Fd peer(::accept4(listening.fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.fd >= 0) serve(peer.fd);
    }
  }
};

corvanthel_base::Expected<Listener, std::string> Listener::listen(const fs::path& socket) {
  if (!private_dir(socket.parent_path()))
    return std::unexpected(
        fmt::format("{} is not a folder of this user's alone", socket.parent_path().string()));
  const auto address = address_of(socket);
  if (!address)
    return std::unexpected(fmt::format("the socket path is too long: {}", socket.string()));
  // Two starts at once take turns from the first bind to listening: between the two, a socket
  // that is bound but not yet listening refuses connections like one a killed start left, and
  // the other start would remove it and listen at a socket of its own.
  const fs::path lock_path = socket.native() + ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.fd >= 0) {
    // A holder that stopped half-way is not waited for without end.
    for (int tries = 0; ::flock(lock.fd, LOCK_EX | LOCK_NB) != 0 && tries < 200; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto state = std::make_shared<State>();
  state->socket = socket;
  state->listening = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (state->listening.fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  const auto bind = [&] {
    return ::bind(state->listening.fd, reinterpret_cast<const sockaddr*>(&*address),
                  sizeof *address) == 0;
  };
  if (!bind()) {
    if (errno != EADDRINUSE) return std::unexpected(std::string(std::strerror(errno)));
    // A socket file is there: an instance listens at it, or one that ended left it behind.
    auto probe = connect_to(socket);
    if (probe || probe.error() != ECONNREFUSED)
      return std::unexpected(std::string("another instance listens there"));
    ::unlink(socket.c_str());
    if (!bind()) return std::unexpected(std::string(std::strerror(errno)));
  }
  struct stat st {};
  if (::stat(socket.c_str(), &st) == 0) state->device = st.st_dev, state->inode = st.st_ino;
  ::chmod(socket.c_str(), 0600);
  if (::listen(state->listening.fd, 16) != 0) {
    ::unlink(socket.c_str());
    return std::unexpected(std::string(std::strerror(errno)));
  }
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    ::unlink(socket.c_str());
    return std::unexpected(std::string(std::strerror(errno)));
  }
  state->stop_read = Fd(pipe[0]);
  state->stop_write = Fd(pipe[1]);
  State* s = state.get();
  state->thread = std::jthread([s] { s->run(); });
  return Listener(std::move(state));
}

Listener::Listener(std::shared_ptr<State> state) : state_(std::move(state)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;

Listener::~Listener() {
  if (!state_) return;
  const char stop = 0;
  (void)!::write(state_->stop_write.fd, &stop, 1);
  if (state_->thread.joinable()) state_->thread.join();
  struct stat st {};
  if (::stat(state_->socket.c_str(), &st) == 0 && st.st_dev == state_->device &&
      st.st_ino == state_->inode)
    ::unlink(state_->socket.c_str());
}

std::function<std::vector<std::vector<std::string>>()> Listener::connect(
    std::function<void()> waker) {
  {
    std::lock_guard lock(state_->mutex);
    state_->waker = std::move(waker);
  }
  return [s = state_] {
    std::lock_guard lock(s->mutex);
    return std::exchange(s->pending, {});
  };
}

Registration register_(const EnvLookup& env, const std::vector<std::string>& files,
                       bool forward_files) {
  Registration r;
  const auto socket = socket_path(env);
  if (!socket) return r;
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (forward_files && !ec) {
    if (auto message = encode(files, cwd); message && forward(*socket, *message)) {
      r.handed_over = true;
      return r;
    }
  }
  if (auto listener = Listener::listen(*socket)) {
    r.listener.emplace(std::move(*listener));
  } else if (forward_files && !ec) {
    // Two starts at once: the other one took the socket first.
    if (auto message = encode(files, cwd); message && forward(*socket, *message))
      r.handed_over = true;
  }
  return r;
}

}  // namespace corvanthel::desktop_instance
