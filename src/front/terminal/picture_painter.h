#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "front/terminal/ansi.h"
#include "front/terminal/terminal_replies.h"
#include "pc/screen.h"

namespace front::terminal {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
  // One cell in pixels, where the terminal says (else a common 10x20).
  int cell_width = 10;
  int cell_height = 20;
};

// Deletes every kitty image, its data included.
inline constexpr std::string_view kDeleteKittyImages = "\x1b_Ga=d,d=A\x1b\\";

// The graphics screen in the terminal, fitted to it with its aspect kept.
// With libchafa: kitty images where the terminal's entry has them, sixels
// where its device attributes list them (or, when it gave none, where its
// entry has them), no larger than the sixel geometry it answered, else
// chafa's block symbols; without libchafa: half blocks, two pixels a cell.
// A dumb terminal gets symbols without colours (shades without libchafa).
class PicturePainter {
 public:
  PicturePainter(ColourDepth depth, const TerminalReplies& replies);
  ~PicturePainter();
  PicturePainter(const PicturePainter&) = delete;
  PicturePainter& operator=(const PicturePainter&) = delete;

  // The whole picture, drawn from the top-left cell.
  std::string paint(const pc::Screen& screen, const TerminalSize& size);
  // What takes the picture off the terminal before text is drawn again.
  std::string erase() const;
  bool uses_kitty_images() const;
  // How the picture is drawn and why, for the trace.
  std::string mode() const;

 private:
  struct Chafa;
  std::unique_ptr<Chafa> chafa_;
  ColourDepth depth_;
};

}  // namespace front::terminal
