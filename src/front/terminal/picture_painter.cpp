/*
 * Turns a graphics screen into one string of terminal output, in one of two builds chosen by
 * TOVREK_HAVE_CHAFA. With libchafa the constructor settles once on kitty images, sixels or
 * symbols, and painting, erasing and the trace text all follow that choice. Without it the picture
 * is sampled here and written as half blocks or shades. Nothing is sent to the terminal from here:
 * the caller writes the returned strings, and writes the erasing one before text takes the
 * picture's place.
 */
#include "front/terminal/picture_painter.h"

#include <algorithm>
#include <optional>

#include "keymap/utf8.h"

#ifdef TOVREK_HAVE_CHAFA
#include <chafa.h>
// POSIX leaves it to the program to declare this; chafa detects the terminal from these variables.
extern char** environ;
#endif

namespace front::terminal {

#ifdef TOVREK_HAVE_CHAFA

namespace {

// Newlines as the terminal needs them whatever its output settings.
std::string with_carriage_returns(std::string_view text) {
  // Room for one newline in 64 bytes; more of them only cost a reallocation.
  std::string out;
  out.reserve(text.size() + text.size() / 64);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The 240 colour mode leaves out the 16 lowest palette entries, which users often redefine. None
// leaves the switch for FGBG, which sends no colour codes at all.
ChafaCanvasMode canvas_mode(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Truecolor:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case ColourDepth::Indexed256:
      return CHAFA_CANVAS_MODE_INDEXED_240;
    case ColourDepth::Indexed16:
      return CHAFA_CANVAS_MODE_INDEXED_16;
    case ColourDepth::None:
      break;
  }
  return CHAFA_CANVAS_MODE_FGBG;
}

}  // namespace

// Holds one reference each to term and symbols, released in the destructor, so a copy would
// release them twice.
struct PicturePainter::Chafa {
  ChafaTermInfo* term = nullptr;
  ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
  ChafaSymbolMap* symbols = nullptr;
  std::optional<SixelGeometry> sixel_geometry;
  std::string why;

  // The first test that holds decides the mode. All of them must run before the fallback is merged
  // in below, because after that a sequence in term no longer shows that the terminal's own entry
  // had it.
  Chafa(bool graphics, const TerminalReplies& replies) : sixel_geometry(replies.sixel_geometry) {
    ChafaTermDb* db = chafa_term_db_get_default();
    // The default database is shared and is not released here; the detected info is a reference of
    // our own.
    term = chafa_term_db_detect(db, environ);
    if (!graphics) {
      why = "the terminal is dumb";
    } else if (chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
      pixel_mode = CHAFA_PIXEL_MODE_KITTY;
      why = "TERM names a terminal with kitty graphics";
    } else if (has_sixels(replies)) {
      pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
      why = "the device attributes list sixel graphics (4)";
    } else if (!replies.device_attributes_seen &&
               chafa_term_info_have_seq(term, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
      // The entry decides only when the terminal stayed silent: one that answered without
      // attribute 4 is believed over its TERM.
      pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
      why = "TERM names a terminal with sixels and it gave no device attributes";
    } else {
      why = replies.device_attributes_seen ? "the device attributes list no sixel graphics"
                                           : "the terminal gave no device attributes";
    }
    // The colours come from the depth found, which may exceed what chafa
    // knows of this TERM (a plain xterm that answered RGB), and sixels may
    // be what the entry lacks: chafa's fallback sequences fill these in.
    ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
    chafa_term_info_supplement(term, fallback);
    // The missing sequences were copied into term, so this reference can go at once.
    chafa_term_info_unref(fallback);
    symbols = chafa_symbol_map_new();
    // A new map is empty, so symbols outside these three tags are not used.
    chafa_symbol_map_add_by_tags(
        symbols,
        ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER | CHAFA_SYMBOL_TAG_SPACE));
  }
  ~Chafa() {
    chafa_symbol_map_unref(symbols);
    chafa_term_info_unref(term);
  }
};

// A depth of None stands for a dumb terminal and rules out graphics whatever the replies say.
PicturePainter::PicturePainter(ColourDepth depth, const TerminalReplies& replies)
    : chafa_(std::make_unique<Chafa>(depth != ColourDepth::None, replies)), depth_(depth) {}

// Defined here because unique_ptr needs the complete Chafa to delete it.
PicturePainter::~PicturePainter() = default;

std::string PicturePainter::paint(const pc::Screen& screen, const TerminalSize& size) {
  // An empty string leaves whatever the terminal shows untouched.
  if (!screen.has_whole_picture()) return "";
  int columns = size.columns;
  int rows = size.rows;
  if (chafa_->pixel_mode == CHAFA_PIXEL_MODE_SIXELS && chafa_->sixel_geometry) {
    // A larger sixel picture would be cut off at the terminal's limit.
    columns = std::clamp(chafa_->sixel_geometry->width / size.cell_width, 1, columns);
    // Rounding down keeps the picture within the limit: 1000x480 pixels in 10x20 cells allow 100
    // columns, cut to the terminal's 80, and 24 rows. The lower bound of 1 covers a limit smaller
    // than a cell.
    rows = std::clamp(chafa_->sixel_geometry->height / size.cell_height, 1, rows);
  }
  // Columns and rows go in as limits and come out as the fitted size. The ratio makes up for cells
  // that are not square: with 10x20 cells it is 0.5, and a 320x200 picture in 80x24 gets about 77
  // columns by 24 rows.
  float font_ratio = float(size.cell_width) / float(size.cell_height);
  chafa_calc_canvas_geometry(screen.width, screen.height, &columns, &rows, font_ratio, FALSE,
                             FALSE);

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_cell_geometry(config, size.cell_width, size.cell_height);
  chafa_canvas_config_set_pixel_mode(config, chafa_->pixel_mode);
  chafa_canvas_config_set_symbol_map(config, chafa_->symbols);
  // Sixels and kitty images carry their own colours, whatever the depth of
  // the terminal's text.
  chafa_canvas_config_set_canvas_mode(config, chafa_->pixel_mode == CHAFA_PIXEL_MODE_SYMBOLS
                                                  ? canvas_mode(depth_)
                                                  : CHAFA_CANVAS_MODE_TRUECOLOR);
  // The canvas takes its own copy of the configuration, so every setting has to be made before
  // this.
  ChafaCanvas* canvas = chafa_canvas_new(config);
  // Rows lie bytes_per_line apart, which may be more than width times three.
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGR8, screen.pixels.data(), screen.width,
                               screen.height, screen.bytes_per_line);
  GString* printed = chafa_canvas_print(canvas, chafa_->term);
  // Copies the text before it is freed. Starting at the home position paints over the last
  // picture, and the reset keeps its colours out of later text.
  std::string out = std::string(kCursorHome) + with_carriage_returns({printed->str, printed->len}) +
                    std::string(reset_attributes(depth_));
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  return out;
}

// Kitty images exist apart from the text cells and need their own delete; sixels and symbols go
// with the cleared screen.
std::string PicturePainter::erase() const {
  std::string out = uses_kitty_images() ? std::string(kDeleteKittyImages) : "";
  return out + clear_screen(depth_);
}

bool PicturePainter::uses_kitty_images() const {
  return chafa_->pixel_mode == CHAFA_PIXEL_MODE_KITTY;
}

std::string PicturePainter::mode() const {
  std::string geometry;
  // The same condition under which paint() applies the limit.
  if (chafa_->pixel_mode == CHAFA_PIXEL_MODE_SIXELS && chafa_->sixel_geometry) {
    geometry = ", at most " + std::to_string(chafa_->sixel_geometry->width) + "x" +
               std::to_string(chafa_->sixel_geometry->height) + " pixels as it answered";
  }
  switch (chafa_->pixel_mode) {
    case CHAFA_PIXEL_MODE_KITTY:
      return "kitty graphics: " + chafa_->why;
    case CHAFA_PIXEL_MODE_SIXELS:
      return "sixels: " + chafa_->why + geometry;
    default:
      return "symbols: " + chafa_->why;
  }
}

#else  // half blocks: the upper pixel in the foreground, the lower in the background

// Only completes the type for the header's unique_ptr, which stays null in this build.
struct PicturePainter::Chafa {};

namespace {

// A dumb terminal's cell: the shade nearest the two pixels' mean brightness.
char32_t shade_of(const Rgb& upper, const Rgb& lower) {
  constexpr char32_t kShades[] = {U' ', U'\u2591', U'\u2592', U'\u2593', U'\u2588'};
  // The weights add up to 1000, so white gives 255000 and integers suffice.
  auto brightness = [](const Rgb& c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; };
  int mean = (brightness(upper) + brightness(lower)) / 2;  // up to 255000
  // Dividing by one more than the maximum keeps white at index 4 instead of 5. Mid grey, 128 in
  // each channel, gives 640000 / 255001 = 2, the middle shade.
  return kShades[std::min(mean * 5 / 255001, 4)];
}

}  // namespace

PicturePainter::PicturePainter(ColourDepth depth, const TerminalReplies&) : depth_(depth) {}

PicturePainter::~PicturePainter() = default;

std::string PicturePainter::paint(const pc::Screen& screen, const TerminalSize& size) {
  if (!screen.has_whole_picture()) return "";
  // Fit in the terminal's pixels, then count cells; a cell holds two pixels
  // one above the other.
  double scale = std::min(double(size.columns * size.cell_width) / screen.width,
                          double(size.rows * size.cell_height) / screen.height);
  // A 640x400 picture in 80x24 cells of 10x20 has scale min(1.25, 1.2) = 1.2, hence 76 columns and
  // 24 rows. The clamp keeps at least one cell, so the divisions in pixel() never meet a zero.
  int columns = std::clamp(int(screen.width * scale / size.cell_width), 1, size.columns);
  int rows = std::clamp(int(screen.height * scale / size.cell_height), 1, size.rows);
  // Takes the one source pixel under the centre of each half cell, without averaging. The added
  // 0.5 also keeps x below the width and y below the height.
  auto pixel = [&](int column, int half_row) {
    int x = int((column + 0.5) * screen.width / columns);
    int y = int((half_row + 0.5) * screen.height / (rows * 2));
    const uint8_t* bgr = &screen.pixels[size_t(y) * screen.bytes_per_line + size_t(x) * 3];
    return Rgb{bgr[2], bgr[1], bgr[0]};
  };
  std::string out;
  for (int row = 0; row < rows; ++row) {
    // Each row is placed by its own move, not by a newline, so the last one cannot scroll the
    // screen.
    out += move_to(0, row);
    for (int column = 0; column < columns; ++column) {
      Rgb upper = pixel(column, row * 2);
      Rgb lower = pixel(column, row * 2 + 1);
      if (depth_ == ColourDepth::None) {
        keymap::append_utf8(out, shade_of(upper, lower));
        continue;
      }
      // U+2580 fills the upper half of the cell with the foreground and leaves the lower half to
      // the background, so both are set for each cell.
      out += "\x1b[" + rgb_foreground_sgr(depth_, upper) + ";" + rgb_background_sgr(depth_, lower) +
             "m";
      keymap::append_utf8(out, U'\u2580');
    }
    // Ends the last cell's background before anything else is written.
    out += reset_attributes(depth_);
  }
  return out;
}

std::string PicturePainter::erase() const { return clear_screen(depth_); }

bool PicturePainter::uses_kitty_images() const { return false; }

std::string PicturePainter::mode() const { return "half blocks: built without libchafa"; }

#endif

}  // namespace front::terminal
