#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "front/render.h"

namespace front::terminal {

// How many colours the terminal shows. None is a dumb terminal: no
// colours and no escape codes but cursor moves and clearing.
enum class ColourDepth { Truecolor, Indexed256, Indexed16, None };

// From the environment: TERM=dumb is None, else COLORTERM=truecolor/24bit,
// else a TERM that names 256 colours, else the 16 ANSI colours. Null
// pointers count as unset.
ColourDepth colour_depth_from(const char* colorterm, const char* term);

// SGR parameters ("38;2;255;85;85" and the like) for a foreground or
// background colour. In 16 colours the VGA colour's own number picks its
// ANSI twin; the others take the nearest colour of their palette. None
// gives an empty string.
std::string foreground_sgr(ColourDepth depth, int vga_colour);
std::string background_sgr(ColourDepth depth, int vga_colour);
std::string rgb_foreground_sgr(ColourDepth depth, const Rgb& colour);
std::string rgb_background_sgr(ColourDepth depth, const Rgb& colour);

// "\x1b[row;columnH" for a 0-based cell.
std::string move_to(int column, int row);

// The control sequences the painters, the console and the session share.
inline constexpr std::string_view kResetAttributes = "\x1b[0m";  // SGR 0
inline constexpr std::string_view kReverseVideo = "\x1b[0;7m";   // SGR 0 then 7
inline constexpr std::string_view kClearScreen = "\x1b[2J";
inline constexpr std::string_view kClearToRowEnd = "\x1b[K";
inline constexpr std::string_view kCursorHome = "\x1b[H";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";

// kResetAttributes, or nothing for a dumb terminal, which is sent none.
std::string_view reset_attributes(ColourDepth depth);
// Every cell cleared, the attributes reset first (where there are any) so
// that the cleared cells take the terminal's own colours.
std::string clear_screen(ColourDepth depth);

}  // namespace front::terminal
