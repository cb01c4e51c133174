// tovrek in a web page, the web build's entry: boots the hosted PC in real
// time with the web console and runs the viewer. The page
// (front/web/page/tovrek-page.js) makes a fresh module for every run and
// zeroes its memory when the run is over, so what a run held (keys,
// digests, the key, the program's stack as the browser kept it while the
// program waited) goes with it.
#include <emscripten.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "front/messages.h"
#include "front/web/web_console.h"
#include "front/window/fit.h"
#include "kwem/kwem.h"
#include "login/login_file.h"
#include "pc/drive.h"
#include "pc/pc.h"
#include "pc/wiping.h"

EM_JS(void, page_ended, (int exit_code, const char* report), {
  Module.tovrekPage.ended(exit_code, UTF8ToString(report));
});

namespace {

// Where the page puts things in the module's own file system (memory only).
constexpr const char* kDemoPicture = "/drive_a/kwem/flag_M7c.png";
constexpr const char* kDemoDrive = "/drive_a";
constexpr const char* kImageFolder = "kwem";
constexpr const char* kImageName = "flag_M7c.png";

front::web::WebConsole* g_console = nullptr;

// What the run left for the user: the viewer's messages, the host's line
// on them, and why the run ended if it was not the program's own end.
std::string report_of(const pc::RunResult& result, const front::PictureOnHost& picture) {
  std::string report;
  for (const std::string& line : front::counted_lines(result.echoed_lines)) report += line + "\n";
  if (!result.echoed_lines.empty()) {
    report += "tovrek: " + front::explain(result.echoed_lines, picture) + "\n";
  }
  if (!result.message.empty()) report += "tovrek: " + result.message + "\n";
  return report;
}

pc::RunResult run(pc::PcConfig config, const front::PictureOnHost& picture, bool typed) {
  config.time_mode = pc::TimeMode::Real;
  pc::Pc pc(config);
  front::MessageBoard messages(picture);
  front::web::WebConsole console(messages, typed, pc.pit(),
                                 [&pc] { return pc.cmos().next_second_ns(); });
  g_console = &console;
  pc.machine().set_console(&console);
  pc::RunResult result = pc.run(kwem::main_program);
  console.present(pc.machine().screen());
  pc.machine().set_console(nullptr);
  g_console = nullptr;
  return result;
}

}  // namespace

extern "C" {

// Runs the viewer to its end (asynchronously for the page). `picture`: the
// file the page put in the module's file system as drive A:'s only file, or
// null for the demo drive. `login`: a login file's text (wiped here), or
// null for the built-in login. `seconds_of_day`: the CMOS clock at boot, or
// -1 for the browser's local time.
EMSCRIPTEN_KEEPALIVE int tovrek_web_run(const char* picture, char* login, int login_length,
                                        int seconds_of_day, int typed_layout) {
  pc::PcConfig config;
  if (seconds_of_day >= 0) config.cmos_seconds_of_day = seconds_of_day;
  front::PictureOnHost shown{kDemoPicture};
  pc::HostFile file;
  std::string report;
  int exit_code = pc::exit_status::kStopped;
  try {
    if (picture) {
      file = pc::open_regular_file(picture);
      config.drive_a_file = &file;
      config.drive_a_file_path = {kImageFolder, kImageName};
      shown.path = picture;
    } else {
      config.drive_a = kDemoDrive;
    }
    if (login) {
      login::CheckValues values =
          login::parse_login_file(std::string_view(login, size_t(login_length)));
      config.boot_settings = {{std::string(login::kUserSetting), values.user_digest},
                              {std::string(login::kPassSetting), values.pass_digest}};
      pc::secure_wipe(values.user_digest.data(), values.user_digest.size());
      pc::secure_wipe(values.pass_digest.data(), values.pass_digest.size());
    }
    pc::RunResult result = run(config, shown, typed_layout != 0);
    exit_code = result.exit_code;
    report = report_of(result, shown);
  } catch (const std::exception& error) {
    report = std::string("tovrek: ") + error.what() + "\n";
  }
  if (login) pc::secure_wipe(login, size_t(login_length));
  for (auto& [name, value] : config.boot_settings) pc::secure_wipe(value.data(), value.size());
  page_ended(exit_code, report.c_str());
  return exit_code;
}

// Text typed on the page (UTF-8, wiped here once it is keys).
EMSCRIPTEN_KEEPALIVE void tovrek_web_text(char* utf8, int length) {
  if (g_console) g_console->type_text(std::string_view(utf8, size_t(length)));
  pc::secure_wipe(utf8, size_t(length));
}

// A key by position: a USB HID usage, pressed or released.
EMSCRIPTEN_KEEPALIVE void tovrek_web_key(int usage, int pressed) {
  if (g_console) g_console->press(usage, pressed != 0);
}

EMSCRIPTEN_KEEPALIVE void tovrek_web_view_width(int css_pixels) {
  if (g_console) g_console->set_view_width(css_pixels);
}

// Where a picture of width x height goes in the area: x, y, width, height
// into `rect`, as the window places it.
EMSCRIPTEN_KEEPALIVE void tovrek_web_fit(int width, int height, int area_width, int area_height,
                                         int* rect) {
  front::window::Rect r = front::window::fit_picture(width, height, area_width, area_height);
  rect[0] = r.x;
  rect[1] = r.y;
  rect[2] = r.width;
  rect[3] = r.height;
}

}  // extern "C"
