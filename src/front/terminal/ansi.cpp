/*
 * Builds the escape sequences that colour, place and clear text on a terminal. A colour depth
 * chosen from the environment values steers the colour functions, which turn a VGA number or an
 * RGB colour into SGR parameters through rgb_sgr and sixteen_colour_sgr. Those results are bare
 * parameters: the caller has to add the leading Esc [ and the closing m.
 */
#include "front/terminal/ansi.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace front::terminal {

namespace {

// VGA colour numbers run blue, green, cyan, red...; ANSI's run red, green,
// yellow, blue...
constexpr std::array<int, 8> kAnsiOfVga = {0, 4, 2, 6, 1, 5, 3, 7};
// The six levels of the 256-colour palette's colour cube.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Returns the level's index, not its value. The strict comparison keeps the lower level on a tie:
// 115 is 20 away from both 95 and 135 and gives 1.
int nearest_cube_level(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

// The cube follows the 16 base colours, with red counting slowest. {255, 85, 85} has the levels 5,
// 1, 1 and gives 16 + 180 + 6 + 1 = 203.
int cube_index(const Rgb& c) {
  return 16 + 36 * nearest_cube_level(c[0]) + 6 * nearest_cube_level(c[1]) +
         nearest_cube_level(c[2]);
}

// Picks the least sum of squared differences; on a tie the lower number stays. The sum is at most
// 3 * 255 * 255 = 195075, well within an int.
int nearest_vga_colour(const Rgb& c) {
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (int i = 0; i < 16; ++i) {
    int distance = 0;
    for (int k = 0; k < 3; ++k) {
      int d = int(c[k]) - kVgaColours[i][k];
      distance += d * d;
    }
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// Bit 3 selects the bright range. For VGA colour 12, 12 & 7 = 4 maps to ANSI 1, which gives "91"
// as a foreground and "101" as a background.
std::string sixteen_colour_sgr(int vga_colour, bool background) {
  int ansi = kAnsiOfVga[vga_colour & 7];
  bool bright = vga_colour & 8;
  int base = background ? (bright ? 100 : 40) : (bright ? 90 : 30);
  return std::to_string(base + ansi);
}

std::string rgb_sgr(ColourDepth depth, const Rgb& c, bool background) {
  switch (depth) {
    case ColourDepth::Truecolor:
      return std::string(background ? "48;2;" : "38;2;") + std::to_string(c[0]) + ";" +
             std::to_string(c[1]) + ";" + std::to_string(c[2]);
    case ColourDepth::Indexed256:
      return std::string(background ? "48;5;" : "38;5;") + std::to_string(cube_index(c));
    case ColourDepth::Indexed16:
      break;
    case ColourDepth::None:
      return "";
  }
  return sixteen_colour_sgr(nearest_vga_colour(c), background);
}

}  // namespace

ColourDepth colour_depth_from(const char* colorterm, const char* term) {
  if (term && !std::strcmp(term, "dumb")) return ColourDepth::None;
  if (colorterm && (!std::strcmp(colorterm, "truecolor") || !std::strcmp(colorterm, "24bit"))) {
    return ColourDepth::Truecolor;
  }
  if (term && std::strstr(term, "256")) return ColourDepth::Indexed256;
  return ColourDepth::Indexed16;
}

std::string foreground_sgr(ColourDepth depth, int vga_colour) {
  if (depth == ColourDepth::None) return "";
  if (depth == ColourDepth::Indexed16) return sixteen_colour_sgr(vga_colour, false);
  // The mask keeps the index within the 16 entries of the table.
  return rgb_sgr(depth, kVgaColours[vga_colour & 15], false);
}

std::string background_sgr(ColourDepth depth, int vga_colour) {
  if (depth == ColourDepth::None) return "";
  if (depth == ColourDepth::Indexed16) return sixteen_colour_sgr(vga_colour, true);
  return rgb_sgr(depth, kVgaColours[vga_colour & 15], true);
}

std::string rgb_foreground_sgr(ColourDepth depth, const Rgb& colour) {
  return rgb_sgr(depth, colour, false);
}

std::string rgb_background_sgr(ColourDepth depth, const Rgb& colour) {
  return rgb_sgr(depth, colour, true);
}

std::string move_to(int column, int row) {
  // Terminals count from 1 and take the row first: column 0, row 4 becomes "\x1b[5;1H".
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string_view reset_attributes(ColourDepth depth) {
  return depth == ColourDepth::None ? "" : kResetAttributes;
}

std::string clear_screen(ColourDepth depth) {
  return std::string(reset_attributes(depth)) + std::string(kClearScreen);
}

}  // namespace front::terminal
