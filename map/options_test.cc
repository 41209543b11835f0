/*
 * Checks the command line through tables: each row holds the arguments and what must come of them,
 * and a loop runs the rows through ParseOptions. The WhichFacts test parses its rows first too, so
 * it covers both functions together, and it passes the value of VOLKA_MACHINE as a parameter, so
 * the environment of the test run has no say. Accepted and refused command lines are told apart by
 * which alternative the variant holds, asserted before the value is taken out in the loops.
 */
#include "map/options.h"

#include <gtest/gtest.h>

namespace volka::map {
namespace {

// Covers both ways to give a value, the default sizes and path, the last --size winning, and "--"
// turning what follows into inputs. With no FILE the inputs stay empty here; it is main that adds
// "-".
TEST(ParseOptions, TheLinuxWay) {
  const struct {
    std::vector<std::string_view> arguments;
    std::vector<int> sizes;
    std::string ioports;
    std::vector<std::string> inputs;
    // Rows that end early leave these false, so only the rows about a flag spell them out, in this
    // order.
    bool help = false, version = false, blocks = false;
  } cases[] = {
      {{}, {8, 16, 32}, "/proc/ioports", {}},
      {{"VOLKA.RPT", "-", "free.txt"}, {8, 16, 32}, "/proc/ioports", {"VOLKA.RPT", "-", "free.txt"}},
      {{"--size", "16"}, {16}, "/proc/ioports", {}},
      {{"--size=1"}, {1}, "/proc/ioports", {}},
      {{"--size", "256", "--size", "64"}, {64}, "/proc/ioports", {}},
      {{"--ioports", "saved", "a"}, {8, 16, 32}, "saved", {"a"}},
      {{"--ioports=/dev/null"}, {8, 16, 32}, "/dev/null", {}},
      {{"--", "--size", "-h"}, {8, 16, 32}, "/proc/ioports", {"--size", "-h"}},
      {{"-h"}, {8, 16, 32}, "/proc/ioports", {}, true},
      {{"a", "--help"}, {8, 16, 32}, "/proc/ioports", {"a"}, true},
      {{"--version"}, {8, 16, 32}, "/proc/ioports", {}, false, true},
      {{"--blocks", "--size", "8", "-"}, {8}, "/proc/ioports", {"-"}, false, false, true},
      {{"--", "--blocks"}, {8, 16, 32}, "/proc/ioports", {"--blocks"}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseOptions(c.arguments);
    // The message is evaluated only when the assertion fails, and then the variant does hold the
    // string; on success std::get for it would throw.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const Options& options = std::get<Options>(parsed);
    EXPECT_EQ(options.sizes, c.sizes);
    EXPECT_EQ(options.ioports, c.ioports);
    // Works only while no row gives /proc/ioports explicitly: the parser would set ioportsGiven
    // for it, and this comparison would expect false.
    EXPECT_EQ(options.ioportsGiven, c.ioports != "/proc/ioports");
    EXPECT_EQ(options.inputs, c.inputs);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.blocks, c.blocks);
  }
}

// --facts and --no-facts are tried in both orders, as the later one decides. The three files get
// different values in one row, so a value stored in the wrong member would show.
TEST(ParseOptions, FactsAndTheirFiles) {
  using Facts = Options::Facts;
  const struct {
    std::vector<std::string_view> arguments;
    Facts facts;
    std::string interrupts, dma, iomem;
    std::vector<std::string> inputs;
  } cases[] = {
      {{}, Facts::AsTheInput, "/proc/interrupts", "/proc/dma", "/proc/iomem", {}},
      {{"--facts", "a"}, Facts::Shown, "/proc/interrupts", "/proc/dma", "/proc/iomem", {"a"}},
      {{"--facts", "--no-facts"}, Facts::None, "/proc/interrupts", "/proc/dma", "/proc/iomem", {}},
      {{"--no-facts", "--facts"}, Facts::Shown, "/proc/interrupts", "/proc/dma", "/proc/iomem", {}},
      {{"--interrupts", "i", "--dma=d", "--iomem", "m", "x"}, Facts::AsTheInput, "i", "d", "m", {"x"}},
      {{"--", "--facts"}, Facts::AsTheInput, "/proc/interrupts", "/proc/dma", "/proc/iomem", {"--facts"}},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseOptions(c.arguments);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<std::string>(parsed);
    const Options& options = std::get<Options>(parsed);
    EXPECT_EQ(options.facts, c.facts);
    EXPECT_EQ(options.interrupts, c.interrupts);
    EXPECT_EQ(options.dma, c.dma);
    EXPECT_EQ(options.iomem, c.iomem);
    EXPECT_EQ(options.inputs, c.inputs);
  }
  // Each option stands last with nothing after it, the one case in which a separate value cannot
  // be taken.
  for (const std::string_view option : {"--interrupts", "--dma", "--iomem"}) {
    const std::vector<std::string_view> arguments = {option};
    const auto parsed = ParseOptions(arguments);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << option;
    EXPECT_EQ(std::get<std::string>(parsed), "option '" + std::string(option) + "' needs a value");
  }
  // --facts takes no value, so the form with "=" matches no flag and is refused under its full
  // text, value included.
  const std::vector<std::string_view> valued = {"--facts=yes"};
  EXPECT_EQ(std::get<std::string>(ParseOptions(valued)), "unknown option '--facts=yes'");
}

// This machine's facts go with a survey made here just now; a named file
// may come from any machine, a simulated PC's survey gets that PC's.
TEST(WhichFacts, ThisMachinesOnlyForItsOwnSurvey) {
  // The rows pair the inputs with VOLKA_MACHINE: nullptr, "" and "host" mean this machine, any
  // other name a simulated PC. The last row sets --blocks against --facts, and --blocks wins.
  const struct {
    std::vector<std::string_view> arguments;
    const char* volkaMachine;
    FactsShown shown;
  } cases[] = {
      {{}, nullptr, FactsShown::ThisMachine},
      {{"-"}, "", FactsShown::ThisMachine},
      {{"-", "-"}, "host", FactsShown::ThisMachine},
      {{}, "pc", FactsShown::SimulatedPc},
      {{"-"}, "com1.profile", FactsShown::SimulatedPc},
      {{"VOLKA.RPT"}, nullptr, FactsShown::None},
      {{"-", "free.txt"}, nullptr, FactsShown::None},
      {{"VOLKA.RPT"}, "pc", FactsShown::None},
      {{"--facts", "VOLKA.RPT"}, nullptr, FactsShown::ThisMachine},
      {{"--facts"}, "pc", FactsShown::SimulatedPc},
      {{"--no-facts"}, nullptr, FactsShown::None},
      {{"--no-facts"}, "pc", FactsShown::None},
      {{"--blocks"}, nullptr, FactsShown::None},
      {{"--blocks", "--facts"}, nullptr, FactsShown::None},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseOptions(c.arguments);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed));
    // The row is named in the failure by its first argument and its machine; an empty list has no
    // first argument, hence the test before indexing.
    EXPECT_EQ(WhichFacts(std::get<Options>(parsed), c.volkaMachine), c.shown)
        << (c.arguments.empty() ? "" : c.arguments[0]) << " VOLKA_MACHINE="
        << (c.volkaMachine ? c.volkaMachine : "(unset)");
  }
}

// The messages are compared whole, as the user reads them after "volka-map: ".
TEST(ParseOptions, RefusesWhatItDoesNotKnow) {
  // The sizes fail for different reasons: 12 is in range but no power of two, 512 is a power of
  // two but too large, -8 is read as a number and falls below 1, 0x10 is not read to its end, and
  // the empty value holds no digits.
  const struct {
    std::vector<std::string_view> arguments;
    std::string problem;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-s", "8"}, "unknown option '-s'"},
      {{"--help=yes"}, "unknown option '--help=yes'"},
      {{"--size"}, "option '--size' needs a value"},
      {{"--ioports"}, "option '--ioports' needs a value"},
      {{"--size", "12"}, "--size takes a power of two from 1 to 256, not '12'"},
      {{"--size", "0"}, "--size takes a power of two from 1 to 256, not '0'"},
      {{"--size", "512"}, "--size takes a power of two from 1 to 256, not '512'"},
      {{"--size=-8"}, "--size takes a power of two from 1 to 256, not '-8'"},
      {{"--size=0x10"}, "--size takes a power of two from 1 to 256, not '0x10'"},
      {{"--size="}, "--size takes a power of two from 1 to 256, not ''"},
      // What the terminal would take for a control sequence, shown.
      {{"--\x1B]0;x\x07"}, "unknown option '--\\x1B]0;x\\x07'"},
      {{"--size", "\x1B[2J"}, "--size takes a power of two from 1 to 256, not '\\x1B[2J'"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseOptions(c.arguments);
    // A failure shows the expected problem, since a variant that wrongly holds Options has no
    // message of its own to print.
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.problem;
    EXPECT_EQ(std::get<std::string>(parsed), c.problem);
  }
}

}  // namespace
}  // namespace volka::map
