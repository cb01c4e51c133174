#include "app/front_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "front/plugin_entry.h"
#include "keymap/quote.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// Only beside the running executable and in its ../lib/tovrek: never a path
// from the environment or the working folder, so no other code is loaded.
fs::path find_plugin(const char* file) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) throw std::runtime_error("cannot find tovrek's own folder: " + error.message());
  for (const fs::path& dir : {exe.parent_path(), exe.parent_path() / ".." / "lib" / "tovrek"}) {
    if (fs::is_regular_file(dir / file, error)) return dir / file;
  }
  throw std::runtime_error(
      std::string("this front is not installed: no ") + file + " beside " +
      keymap::quoted(exe.string()) + " or in " +
      keymap::quoted((exe.parent_path() / ".." / "lib" / "tovrek").lexically_normal().string()));
}

// A plugin of another tovrek would be called with options and shared code
// that do not match its own: refused before its entry is called.
void check_version(void* handle, const fs::path& path) {
  constexpr size_t kLongestVersion = 64;
  const auto* version = static_cast<const char*>(dlsym(handle, front::kPluginVersionSymbol));
  const std::string built_for =
      version ? "tovrek " + keymap::quoted({version, strnlen(version, kLongestVersion)})
              : "a tovrek without version checks";
  if (built_for == "tovrek " TOVREK_VERSION) return;
  throw std::runtime_error(keymap::quoted(path.string()) + " was built for " + built_for +
                           ", not for this tovrek " TOVREK_VERSION
                           ": install the plugins that came with it");
}

// The entry of the plugin; the plugin stays loaded until the process ends,
// since the console's code and whatever its library registered live in it.
void* open_entry(const front::PluginEntry& plugin) {
  const fs::path path = find_plugin(plugin.file);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    throw std::runtime_error("cannot load " + keymap::quoted(path.string()) +
                             " (is the Debian package " + plugin.package +
                             " installed?): " + keymap::quoted(dlerror()));
  }
  check_version(handle, path);
  void* entry = dlsym(handle, plugin.symbol);
  if (!entry) {
    throw std::runtime_error(keymap::quoted(path.string()) + " has no entry " + plugin.symbol);
  }
  return entry;
}

// While a display is looked for, the window's libraries write their own
// complaints straight to stderr (Wayland's about XDG_RUNTIME_DIR, Xlib's
// about authorisation); tovrek's one line says what matters instead.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// What to check when no display was reachable: the variable that named one,
// or that none did.
std::string display_hint() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (set("DISPLAY")) return " (is DISPLAY right?)";
  if (set("WAYLAND_DISPLAY")) return " (is WAYLAND_DISPLAY right?)";
  return " (DISPLAY is not set)";
}

// The entry's type is the declared one's; the declaration has no definition
// in tovrek, so it is named only through decltype, never by address.
template <class Entry>
Entry entry_of(const front::PluginEntry& plugin) {
  return reinterpret_cast<Entry>(open_entry(plugin));
}

}  // namespace

std::unique_ptr<pc::Console> load_window_console(const front::window::WindowOptions& options) {
  const auto make = entry_of<decltype(&tovrek_make_window_console)>(front::kWindowPlugin);
  try {
    const QuietStderr quiet;
    return std::unique_ptr<pc::Console>(make(options));
  } catch (const front::NoDisplay& error) {
    throw std::runtime_error(error.what() + display_hint());
  }
}

std::unique_ptr<pc::Console> load_terminal_console(
    const front::terminal::TerminalOptions& options) {
  const auto make = entry_of<decltype(&tovrek_make_terminal_console)>(front::kTerminalPlugin);
  return std::unique_ptr<pc::Console>(make(options));
}

}  // namespace app
