/*
 * Keeps findings in the order they arrive and turns them into a runner's text. Text follows the
 * checks given to Ran, so a finding under any other name gets no line, though Failed still counts
 * it. Names are held as views, whose characters must outlive the report.
 */
#include "platform/contract/contract_report.h"

namespace volka::contract {

void Report::Add(std::string_view check, Kind kind, std::string text) {
  findings_.push_back(Finding{check, kind, std::move(text)});
}

bool Report::Failed() const {
  for (const Finding& finding : findings_) {
    if (finding.kind == Kind::Failed) return true;
  }
  return false;
}

std::string Report::Text() const {
  std::string text;
  const auto Line = [&](std::string_view start, std::string_view check, std::string_view rest) {
    text += start;
    text += check;
    text += rest;
    text += "\r\n";
  };
  for (const std::string_view check : ran_) {
    // Stays false when parts were merely not tried, so such a check still gets its "ok" line after
    // them.
    bool failed = false;
    for (const Kind kind : {Kind::NotTried, Kind::Failed}) {
      for (const Finding& finding : findings_) {
        if (finding.check != check || finding.kind != kind) continue;
        failed = failed || kind == Kind::Failed;
        Line(kind == Kind::Failed ? "FAIL " : "not tried ", check, ": " + finding.text);
      }
    }
    if (!failed) Line("ok ", check, "");
  }
  return text;
}

}  // namespace volka::contract
