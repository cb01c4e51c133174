#pragma once
#include <cstdint>
#include <string>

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

}  // namespace front::terminal
