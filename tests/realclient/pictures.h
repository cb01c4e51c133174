#pragma once
// Pictures for the tests of real clients: PNG files read with libpng, and
// the headless front's shots to compare a window or a terminal with.
#include <png.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "real_client.h"
#include "support/libpng_read.h"

namespace realclient {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

inline std::optional<Picture> load_png(const std::filesystem::path& path) {
  std::optional<test_support::LibpngPicture> decoded =
      test_support::libpng_read_file(path, PNG_FORMAT_RGB);
  if (!decoded) return std::nullopt;
  return Picture{int(decoded->width), int(decoded->height), std::move(decoded->pixels)};
}

// The headless front's shot `name` of a run typed with `keys`.
inline std::optional<Picture> headless_shot(const TempDir& dir, const std::string& keys,
                                            const std::string& name) {
  std::filesystem::path script = dir.path() / "keys.txt";
  std::ofstream(script) << keys;
  output_of(tovrek_path().string() + " --front headless --keys @" + script.string() + " --shots " +
            dir.path().string() + " >/dev/null 2>&1");
  return load_png(dir.path() / (name + ".png"));
}

}  // namespace realclient
