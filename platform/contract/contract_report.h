// What the checks of the platform contract found, check by check, and the
// text a runner shows of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace volka::contract {

class Report {
 public:
  enum class Kind { Failed, NotTried };
  struct Finding {
    std::string_view check;
    Kind kind;
    std::string text;
  };

  void Ran(std::string_view check) { ran_.push_back(check); }
  void Add(std::string_view check, Kind kind, std::string text);

  const std::vector<std::string_view>& ChecksRun() const { return ran_; }
  const std::vector<Finding>& Findings() const { return findings_; }
  bool Failed() const;
  // For each check that ran, in order: "not tried NAME: ..." for each part
  // the machine was not set up for, then "FAIL NAME: ..." for each failure,
  // or "ok NAME" when there was none. Lines end CR LF, for a DOS runner to
  // write out as they are.
  std::string Text() const;

 private:
  std::vector<std::string_view> ran_;
  std::vector<Finding> findings_;
};

}  // namespace volka::contract
