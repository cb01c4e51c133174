/*
 * Derives the blink state from the elapsed time alone, so calls with equal arguments agree.
 */
#include "front/blink.h"

namespace front {

BlinkTiming blink_timing(const TextScreen& text, std::chrono::nanoseconds since) {
  BlinkTiming timing;
  timing.phase = {since / kCharacterBlink % 2 == 0, since / kCursorBlink % 2 == 0};
  const bool cursor = text.cursor().has_value();
  const bool blinks = cursor || text.any_blinking();
  if (blinks) {
    // 500 ms is twice 250, so the cursor's half also meets character changes; 600 ms gives (2 + 1)
    // * 250 = 750.
    const std::chrono::nanoseconds half = cursor ? kCursorBlink : kCharacterBlink;
    timing.next_change = (since / half + 1) * half;
  }
  timing.hidden.cursor_hidden = cursor && !timing.phase.cursor_on;
  timing.hidden.characters_hidden = blinks && !timing.phase.characters_on;
  return timing;
}

}  // namespace front
