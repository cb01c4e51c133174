/*
 * Checks the list of secret areas and wiper functions that wipe_listed_secrets() works through,
 * and how wiping containers clear their own blocks. The list is reached through free functions and
 * outlasts a single call, so the tests unlist their areas before the memory goes away.
 */
#include "pc/wiping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// Global because the wiper takes no arguments and so has nowhere else to count.
int g_wiper_runs = 0;
void count_wiper_run() { ++g_wiper_runs; }

TEST(Wiping, WhatIsListedIsWipedAndNothingElse) {
  std::array<uint8_t, 40> listed{}, unlisted{}, dropped{};
  listed.fill(0xA5);
  unlisted.fill(0xA5);
  dropped.fill(0xA5);
  pc::list_secret_area(listed.data(), listed.size());
  pc::list_secret_area(dropped.data(), dropped.size());
  pc::unlist_secret_area(dropped.data());
  pc::list_secret_wiper(count_wiper_run);
  pc::list_secret_wiper(count_wiper_run);  // listed once
  {
    pc::WipingBytes queue(3000, 0x5A);  // a live wiping block is listed too
    pc::wipe_listed_secrets();
    EXPECT_EQ(queue, pc::WipingBytes(3000, 0));
  }
  pc::unlist_secret_area(listed.data());
  pc::unlist_secret_wiper(count_wiper_run);
  // With everything unlisted, this second wipe must not run the wiper again: the count stays at 1.
  pc::wipe_listed_secrets();
  EXPECT_EQ(listed, (std::array<uint8_t, 40>{}));
  EXPECT_EQ(unlisted[0], 0xA5);
  EXPECT_EQ(dropped[0], 0xA5);
  EXPECT_EQ(g_wiper_runs, 1);
}

// As many areas as a long key script holds: none is left out of the wipe.
TEST(Wiping, EveryAreaIsListedHoweverMany) {
  constexpr size_t kAreas = 10'000;
  std::vector<uint8_t> areas(kAreas, 0xA5);
  for (uint8_t& area : areas) pc::list_secret_area(&area, 1);
  pc::wipe_listed_secrets();
  for (uint8_t& area : areas) pc::unlist_secret_area(&area);
  EXPECT_EQ(std::count(areas.begin(), areas.end(), 0), kAreas);
  // Assigning the same size reuses the vector's storage, so these are the very addresses that were
  // listed before.
  areas.assign(kAreas, 0xA5);
  pc::wipe_listed_secrets();
  EXPECT_EQ(std::count(areas.begin(), areas.end(), 0xA5), kAreas) << "unlisted areas stay";
}

TEST(Wiping, ConsumedBytesLeaveNoTraceInTheBlock) {
  pc::WipingText text;
  for (char c : std::string("secret\x1b[")) text.push_back(c);
  const char* block = text.data();
  pc::wipe_front(text, 6);
  EXPECT_EQ(std::string(text.begin(), text.end()), "\x1b[");
  // Of eight bytes six are consumed: the two left move to the front and the six behind them become
  // zero, where a plain erase could leave letters of the secret. The explicit length keeps the
  // zeros in the expected string.
  EXPECT_EQ(std::string(block, block + 8), std::string("\x1b[\0\0\0\0\0\0", 8));
  pc::wipe_all(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string(block, block + 2), std::string(2, '\0'));
}

}  // namespace
