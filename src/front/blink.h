#pragma once
#include <chrono>
#include <optional>

#include "front/render.h"
#include "front/screen_changes.h"
#include "front/text_screen.h"

namespace front {

// Half periods of the cursor's and of attribute blink (about a VGA's).
inline constexpr std::chrono::milliseconds kCursorBlink{250};
inline constexpr std::chrono::milliseconds kCharacterBlink{500};

// Which halves of their blink cycles the text screen is in, `since` the
// front started, and when (since the start) the next half begins; no time
// when nothing on the screen blinks.
struct BlinkTiming {
  BlinkPhase phase;
  std::optional<std::chrono::nanoseconds> next_change;
  // The halves that hide something (the cursor, blinking characters): two
  // pictures of the same cells differ by them.
  FrontLook hidden;
};

BlinkTiming blink_timing(const TextScreen& text, std::chrono::nanoseconds since);

}  // namespace front
