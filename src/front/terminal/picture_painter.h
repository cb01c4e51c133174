#pragma once
#include <memory>
#include <string>

#include "front/terminal/ansi.h"
#include "pc/screen.h"

namespace front::terminal {

struct TerminalSize {
  int columns = 80;
  int rows = 24;
  // One cell in pixels, where the terminal says (else a common 10x20).
  int cell_width = 10;
  int cell_height = 20;
};

// The graphics screen in the terminal, fitted to it with its aspect kept.
// With libchafa: kitty images or sixels where the terminal has them, else
// chafa's block symbols; without libchafa: half blocks in truecolor, two
// pixels a cell.
class PicturePainter {
 public:
  explicit PicturePainter(ColourDepth depth);
  ~PicturePainter();
  PicturePainter(const PicturePainter&) = delete;
  PicturePainter& operator=(const PicturePainter&) = delete;

  // The whole picture, drawn from the top-left cell.
  std::string paint(const pc::Screen& screen, const TerminalSize& size);
  // What takes the picture off the terminal before text is drawn again.
  std::string erase() const;

 private:
  struct Chafa;
  std::unique_ptr<Chafa> chafa_;
  ColourDepth depth_;
};

}  // namespace front::terminal
