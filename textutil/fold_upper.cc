#include "textutil/fold_upper.h"

namespace volka {

namespace {

// Entry b is what byte b folds to; a blank means the byte stays as it is.
constexpr char FoldTable[] =
    "                                "    // 00h..1Fh
    " !\"#$%&'()*+,-./0123456789:;<=>?"   // 20h..3Fh
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"   // 40h..5Fh
    "`ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~\x7F"  // 60h..7Fh
    "CUEAAAACEEEIIIAAE  OOOUUYOU     "    // 80h..9Fh
    "AIOUNN                          "    // A0h..BFh
    "                                "    // C0h..DFh
    "                                ";   // E0h..FFh
static_assert(sizeof FoldTable == 256 + 1, "one entry per byte value");

}  // namespace

char FoldUpper(char c) {
  const char mapped = FoldTable[static_cast<unsigned char>(c)];
  return mapped == ' ' ? c : mapped;
}

std::string FoldUpper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldUpper(c);
  return folded;
}

}  // namespace volka
