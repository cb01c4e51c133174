#include "app/front_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "front/plugin_entry.h"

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
      std::string("this front is not installed: no ") + file + " beside " + exe.string() +
      " or in " + (exe.parent_path() / ".." / "lib" / "tovrek").lexically_normal().string());
}

// The entry of the plugin; the plugin stays loaded until the process ends,
// since the console's code and whatever its library registered live in it.
void* open_entry(const front::PluginEntry& plugin) {
  const fs::path path = find_plugin(plugin.file);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    throw std::runtime_error(std::string("cannot load ") + path.string() +
                             " (is the Debian package " + plugin.package +
                             " installed?): " + dlerror());
  }
  void* entry = dlsym(handle, plugin.symbol);
  if (!entry) throw std::runtime_error(path.string() + " has no entry " + plugin.symbol);
  return entry;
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
  return std::unique_ptr<pc::Console>(make(options));
}

std::unique_ptr<pc::Console> load_terminal_console(
    const front::terminal::TerminalOptions& options) {
  const auto make = entry_of<decltype(&tovrek_make_terminal_console)>(front::kTerminalPlugin);
  return std::unique_ptr<pc::Console>(make(options));
}

}  // namespace app
