#include "shell/fixed_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace volka {
namespace {

TEST(FixedHexTest, PadsToWidthInUpperCase) {
  struct Case {
    std::int16_t value, width;
    const char* text;
  };
  const Case cases[] = {
      {0x3F8, 4, "03F8"}, {0, 4, "0000"}, {7, 2, "07"},   {0xFF, 2, "FF"},
      {0, 2, "00"},       {0x10, 2, "10"}, {-1, 4, "FFFF"}, {-1, 2, "FFFF"},
      {0xAB, 20, "00AB"},  // the width is taken modulo 16
      {0x1C2C, 0, "1C2C"},
      {0x3F8, -3, "3F8"},  // a negative width asks for no padding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(FixedHex(c.value, c.width)), c.text) << c.value << " width " << c.width;
  }
}

}  // namespace
}  // namespace volka
