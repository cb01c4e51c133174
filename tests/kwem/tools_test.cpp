/*
 * Checks two formatters: hex pads to four upper-case digits, and ptr2str prints the second
 * initialiser member first, so {0x00AB, 0x1234} reads 1234:00AB.
 */
#include "kwem/tools.h"

#include <gtest/gtest.h>

namespace {

using kwem::tools::hex;
using kwem::tools::ptr2str;

TEST(Tools, HexGivesFourUpperCaseDigitsWithLeadingZeros) {
  EXPECT_EQ(hex(0).view(), "0000");
  EXPECT_EQ(hex(0x00AB).view(), "00AB");
  EXPECT_EQ(hex(0xF00D).view(), "F00D");
  EXPECT_EQ(hex(0xFFFF).view(), "FFFF");
}

TEST(Tools, Ptr2strIsSegmentColonOffset) {
  EXPECT_EQ(ptr2str({0x00AB, 0x1234}).view(), "1234:00AB");
  EXPECT_EQ(ptr2str({}).view(), "0000:0000");
}

}  // namespace
