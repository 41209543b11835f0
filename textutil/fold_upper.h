// Upper-casing that also folds the accented letters of code page 437 to
// their plain capitals, so comparisons ignore both case and accents.
#pragma once

#include <string>
#include <string_view>

namespace volka {

// The text with a..z and the accented letters replaced by capitals; every
// other byte is kept. The result has the length of the input.
std::string FoldUpper(std::string_view text);

namespace fold_detail {

// Entry b is what byte b folds to; a blank means the byte stays as it is.
inline constexpr char FoldTable[] =
    "                                "    // 00h..1Fh
    " !\"#$%&'()*+,-./0123456789:;<=>?"   // 20h..3Fh
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"   // 40h..5Fh
    "`ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~\x7F"  // 60h..7Fh
    "CUEAAAACEEEIIIAAE  OOOUUYOU     "    // 80h..9Fh
    "AIOUNN                          "    // A0h..BFh
    "                                "    // C0h..DFh
    "                                ";   // E0h..FFh
static_assert(sizeof FoldTable == 256 + 1, "one entry per byte value");

}  // namespace fold_detail

// One byte folded as FoldUpper folds it; inline, since the command line
// and the program's name are folded a byte at a time at every start.
[[gnu::always_inline]] inline char FoldUpper(char c) {
  const char mapped = fold_detail::FoldTable[static_cast<unsigned char>(c)];
  return mapped == ' ' ? c : mapped;
}

}  // namespace volka
