#pragma once
// Every exit status tovrek can end with, and what each means to a user. The
// help text and the README are made from, or checked against, this table.
#include <array>
#include <string_view>

namespace pc::exit_status {

constexpr int kViewerDone = 0;       // the viewer ended normally
constexpr int kStopped = 1;          // a window or terminal closed; a shot or recording failed
constexpr int kUsage = 2;            // a bad command line, or a front that cannot start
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
constexpr std::array<Meaning, 5> kMeanings{{
    {kUsage, "for a bad command line or a front that cannot start"},
    {kScriptEnded, "when the key script ended while the viewer waited for keys"},
    {kGuestFault, "when the program faulted inside its PC"},
    {kStopped, "when the window was closed or a shot or recording could not be written"},
    {kInterrupted, "when Ctrl+C ended a terminal run"},
}};

}  // namespace pc::exit_status
