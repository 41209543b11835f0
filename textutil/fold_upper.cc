/*
 * Folds a copy of the text, each byte through the header's inline char overload.
 */
#include "textutil/fold_upper.h"

namespace volka {

std::string FoldUpper(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldUpper(c);
  return folded;
}

}  // namespace volka
