#pragma once
// Every exit status tovrek can end with, and what each means to a user. The
// help text and the README are made from, or checked against, this table.
#include <array>
#include <string_view>

namespace pc::exit_status {

constexpr int kViewerDone = 0;  // the viewer ended normally
constexpr int kStopped = 1;     // a window or terminal closed; a shot or recording failed
constexpr int kUsage = 2;       // a bad command line, or a front that cannot start
// The viewer ended with its message instead of the picture. Only what the
// file and the PC decide has a status of its own: whether the file opens,
// whether it is a PNG. Everything that may hang on the login (a wrong
// password on a file without a decoy, a damaged sealed picture after a
// valid one, a plain file after a valid one) shares one status, so that the
// status never tells which login was typed.
constexpr int kPictureMissing = 3;   // the picture file could not be opened
constexpr int kNotPng = 4;           // the picture file is not a PNG file
constexpr int kPictureNotShown = 5;  // wrong password, damaged file, no encrypted picture
constexpr int kGuestFault = 70;      // the program faulted inside its PC
constexpr int kScriptEnded = 124;    // the key script ended while the viewer waited for keys
constexpr int kInterrupted = 130;    // Ctrl+C in a terminal run
constexpr int kStackOverflow = 202;  // run-time error: the program's stack ran out
constexpr int kHeapOverflow = 203;   // run-time error: the program's heap ran out

// What the statuses that a user can meet mean, beside the viewer's own
// (kViewerDone, kHeapOverflow), in the order the help text gives them.
struct Meaning {
  int status;
  std::string_view text;
};
constexpr std::array<Meaning, 8> kMeanings{{
    {kUsage, "for a bad command line or a front that cannot start"},
    {kPictureMissing, "when the viewer could not open the picture file"},
    {kNotPng, "when the picture file is not a PNG file"},
    {kPictureNotShown,
     "when the viewer showed its message instead of the picture: the password was wrong, the "
     "file is damaged or it holds no encrypted picture (one status for all three, so that it "
     "never tells which login was typed)"},
    {kScriptEnded, "when the key script ended while the viewer waited for keys"},
    {kGuestFault, "when the program faulted inside its PC"},
    {kStopped, "when the window was closed or a shot or recording could not be written"},
    {kInterrupted, "when Ctrl+C ended a terminal run"},
}};

// A status of a run that went to its end: the viewer's, with or without the
// picture. A shot or recording that fails turns it into kStopped.
constexpr bool shows_no_fault(int status) {
  return status == kViewerDone || status == kPictureMissing || status == kNotPng ||
         status == kPictureNotShown;
}

}  // namespace pc::exit_status
