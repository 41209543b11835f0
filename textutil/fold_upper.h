// Upper-casing that also folds the accented letters of code page 437 to
// their plain capitals, so comparisons ignore both case and accents.
#pragma once

#include <string>
#include <string_view>

namespace volka {

// The text with a..z and the accented letters replaced by capitals; every
// other byte is kept. The result has the length of the input.
std::string FoldUpper(std::string_view text);

// One byte folded as FoldUpper folds it.
char FoldUpper(char c);

}  // namespace volka
