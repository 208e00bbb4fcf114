/*
 * Tests a table that checks benchmark figures against performance targets. readTargets parses
 * pipe-separated target lines, and Results::addJson reads the benchmark library's JSON output.
 * evaluate turns each target into a Row with its figure, baseline, ratio and Outcome, meets
 * applies a limit, and printTable writes the rows and a count of the targets met. The helpers read
 * and resultsOf run those readers over in-memory text, and rowsOf parses and evaluates against the
 * fixed output kOutput. Together the tests fix the target format, how a figure is picked from
 * repeated runs and converted to milliseconds, and what each limit means.
 */
#include "TargetTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace targettable;

// Parses target text held in a string; error stays empty on success.
std::vector<Target> read(const std::string& text, std::string& error) {
  std::istringstream in(text);
  return readTargets(in, error);
}

// On rejected JSON this fails the calling test instead of returning early, so callers can use the
// results directly.
Results resultsOf(const std::string& json) {
  Results results;
  std::istringstream in(json);
  std::string error;
  EXPECT_TRUE(results.addJson(in, error)) << error;
  return results;
}

TEST(TargetTableTest, ReadsTargetsWithAndWithoutBaseline) {
  std::string error;
  // The lines show the format: text, figure, baseline or -, and limit, split by pipes. Benchmark
  // and counter are split at a colon, lines starting with # and blank lines are skipped,
  // surrounding spaces are trimmed, and a unit may follow the number.
  const std::vector<Target> targets = read(
      "# a comment\n"
      "\n"
      "loadImage, 12 MP | BM_Load/12:load_ms | BM_Load/12:opencv_ms | <= 2\n"
      "  Start-up | BM_StartUp | - | < 300 ms  \n"
      "flat | BM_Load/24:ms_per_MP | BM_Load/1:ms_per_MP | within 15 %\n",
      error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].text, "loadImage, 12 MP");
  EXPECT_EQ(targets[0].figure.benchmark, "BM_Load/12");
  EXPECT_EQ(targets[0].figure.counter, "load_ms");
  ASSERT_TRUE(targets[0].baseline);
  EXPECT_EQ(targets[0].baseline->counter, "opencv_ms");
  EXPECT_EQ(targets[0].limit.comparison, "<=");
  EXPECT_DOUBLE_EQ(targets[0].limit.value, 2);
  EXPECT_EQ(targets[1].figure.benchmark, "BM_StartUp");
  EXPECT_EQ(targets[1].figure.counter, "");
  EXPECT_FALSE(targets[1].baseline);
  EXPECT_EQ(targets[1].limit.unit, "ms");
  EXPECT_EQ(targets[2].limit.comparison, "within");
  EXPECT_DOUBLE_EQ(targets[2].limit.value, 15);
}

// A malformed line in the project's own targets would otherwise surface only at the end of a
// benchmark run.
TEST(TargetTableTest, TheProjectsTargetsAreWellFormed) {
  // The path is relative to the test data directory. Requiring at least thirty targets guards
  // against reading an empty or cut-short file.
  std::ifstream in(ORVANE_TEST_DATA_DIR "/../../bench/targets.txt");
  ASSERT_TRUE(in);
  std::string error;
  const std::vector<Target> targets = readTargets(in, error);
  EXPECT_EQ(error, "");
  EXPECT_GE(targets.size(), 30u);
}

TEST(TargetTableTest, NamesTheLineOfAMalformedTarget) {
  const struct {
    const char* line;
  } cases[] = {
      {"three | fields | only"},
      {"bad op | BM_A | - | == 3"},
      {"no number | BM_A | - | < fast"},
      {"within needs a baseline | BM_A | - | within 15 %"},
      {"within is in per cent | BM_A | BM_B | within 15"},
      {" | BM_A | - | < 3"},
  };
  for (const auto& c : cases) {
    std::string error;
    read(std::string("ok | BM_A | - | < 3\n") + c.line + "\n", error);
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << c.line << " gave \"" << error << "\"";
  }
}

TEST(TargetTableTest, PlainNamesDropTheLibrarysSuffixes) {
  const struct {
    const char* run;
    const char* plain;
  } cases[] = {
      {"BM_A/12/min_time:1.000/repeats:5/real_time", "BM_A/12"},
      {"BM_B/iterations:1/repeats:9/manual_time", "BM_B"},
      {"BM_C", "BM_C"},
      {"BM_D/1/4/threads:1", "BM_D/1/4"},
  };
  // plainName strips the option suffixes the library appends (min_time, iterations, repeats,
  // real_time, manual_time, threads) but keeps numeric arguments, so a target can name BM_A/12
  // however the run was configured.
  for (const auto& c : cases) EXPECT_EQ(Results::plainName(c.run), c.plain) << c.run;
}

// Two repeated benchmarks reported as aggregates, one run three times without aggregates, and one
// that failed.
const char* kOutput = R"({
  "context": {},
  "benchmarks": [
    {"name": "BM_A/12/repeats:5/real_time_mean", "run_name": "BM_A/12/repeats:5/real_time",
     "run_type": "aggregate", "aggregate_name": "mean", "real_time": 900.0, "time_unit": "ms", "load_ms": 90.0},
    {"name": "BM_A/12/repeats:5/real_time_median", "run_name": "BM_A/12/repeats:5/real_time",
     "run_type": "aggregate", "aggregate_name": "median", "real_time": 800.0, "time_unit": "ms",
     "load_ms": 80.0, "opencv_ms": 50.0},
    {"name": "BM_B", "run_name": "BM_B", "run_type": "iteration", "real_time": 3000.0, "time_unit": "us", "peak_MB": 400},
    {"name": "BM_B", "run_name": "BM_B", "run_type": "iteration", "real_time": 1000.0, "time_unit": "us", "peak_MB": 420},
    {"name": "BM_B", "run_name": "BM_B", "run_type": "iteration", "real_time": 2000.0, "time_unit": "us", "peak_MB": 410},
    {"name": "BM_C", "run_name": "BM_C", "run_type": "iteration", "error_occurred": true,
     "error_message": "the photograph did not load", "real_time": 0, "time_unit": "ns"}
  ]
})";

// The rows of the targets given, against the benchmarks of kOutput; targets keeps what they point to.
std::vector<Row> rowsOf(const std::string& targetLines, std::vector<Target>& targets) {
  // Static, so kOutput is parsed once for all calls.
  static const Results results = resultsOf(kOutput);
  std::string error;
  targets = read(targetLines, error);
  EXPECT_EQ(error, "");
  std::vector<Row> rows;
  for (const Target& target : targets) rows.push_back(evaluate(target, results));
  return rows;
}

TEST(TargetTableTest, FiguresAreMediansInMilliseconds) {
  const Results results = resultsOf(kOutput);
  // BM_A reports aggregates, and the median row wins: 800 and a load_ms of 80, not the mean's 900
  // and 90. BM_B has three plain iterations of 3000, 1000 and 2000 us, whose median of 2000 us
  // becomes 2.0 ms. Its peak_MB median of 400, 420 and 410 is 410, with no time conversion. A
  // failed run, a missing counter and a name that is not a plain name give no value.
  EXPECT_EQ(results.value({"BM_A/12", ""}), 800.0);
  EXPECT_EQ(results.value({"BM_A/12", "load_ms"}), 80.0);
  EXPECT_EQ(results.value({"BM_B", ""}), 2.0);
  EXPECT_EQ(results.value({"BM_B", "peak_MB"}), 410.0);
  EXPECT_FALSE(results.value({"BM_C", ""}));
  EXPECT_FALSE(results.value({"BM_A/12", "missing_ms"}));
  EXPECT_FALSE(results.value({"BM_A", ""}));
}

// The library writes the variation of a counter that is 0 in every repetition as NaN: the rest of
// the output is read, and a value that is not finite is no figure.
TEST(TargetTableTest, ReadsOutputWithValuesThatAreNotFinite) {
  const Results results = resultsOf(R"({"benchmarks": [
    {"name": "BM_D/repeats:3_median", "run_name": "BM_D/repeats:3", "run_type": "aggregate",
     "aggregate_name": "median", "real_time": 12.5, "time_unit": "ms", "failed": 0, "worst": Infinity},
    {"name": "BM_D/repeats:3_cv", "run_name": "BM_D/repeats:3", "run_type": "aggregate",
     "aggregate_name": "cv", "real_time": 0.1, "time_unit": "ms", "failed": NaN, "worst": -NaN},
    {"name": "BM_E", "run_name": "BM_E", "run_type": "iteration", "real_time": 2.0, "time_unit": "ms",
     "spread": -Infinity, "label": "NaN: in a text"}
  ]})");
  EXPECT_EQ(results.value({"BM_D", ""}), 12.5);
  EXPECT_EQ(results.value({"BM_D", "failed"}), 0.0);
  // Infinity and NaN are read as numbers but give no figure. failed reads 0 from the median row
  // even though the cv row holds NaN, and a text containing NaN stays a string.
  EXPECT_FALSE(results.value({"BM_D", "worst"}));
  EXPECT_EQ(results.value({"BM_E", ""}), 2.0);
  EXPECT_FALSE(results.value({"BM_E", "spread"}));
}

TEST(TargetTableTest, RejectsOutputThatIsNotABenchmarks) {
  Results results;
  std::string error;
  // Text that is not JSON, an object with no benchmarks array, and a top-level array are each
  // refused with a message.
  for (const char* text : {"not json", "{\"context\": {}}", "[1, 2]"}) {
    std::istringstream in(text);
    EXPECT_FALSE(results.addJson(in, error)) << text;
    EXPECT_NE(error, "");
  }
}

TEST(TargetTableTest, LimitsCompareTheFigureOrTheRatio) {
  const struct {
    double value;
    const char* comparison;
    double limit;
    bool isRatio;
    bool met;
  } cases[] = {
      {299.9, "<", 300, false, true},  {300, "<", 300, false, false},  {2.0, "<=", 2, true, true},
      {2.01, "<=", 2, true, false},    {5, ">", 4, false, true},       {4, ">", 4, false, false},
      {4, ">=", 4, false, true},       {1.15, "within", 15, true, true}, {0.84, "within", 15, true, false},
      {1.16, "within", 15, true, false}, {0.9, "within", 15, true, true},
  };
  for (const auto& c : cases) {
    // A Limit is its comparison, value and unit. For within, the value is a per-cent band around a
    // ratio of 1: with 15 the ratio must lie from 0.85 to 1.15, so 1.15 and 0.9 pass while 0.84
    // and 1.16 miss. The other operators compare strictly or inclusively as written.
    Limit limit{c.comparison, c.limit, ""};
    EXPECT_EQ(meets(c.value, limit, c.isRatio), c.met) << c.value << " " << c.comparison << " " << c.limit;
  }
}

TEST(TargetTableTest, RowsCarryFigureBaselineRatioAndOutcome) {
  std::vector<Target> targets;
  const std::vector<Row> rows = rowsOf(
      "ratio met | BM_A/12:load_ms | BM_A/12:opencv_ms | <= 2\n"
      "ratio missed | BM_A/12:load_ms | BM_A/12:opencv_ms | <= 1.5\n"
      "figure met | BM_B:peak_MB | - | < 500 MB\n"
      "failed benchmark | BM_C | - | < 1 ms\n"
      "baseline missing | BM_A/12:load_ms | BM_Z | <= 2\n"
      "only reported | BM_A/12:load_ms | BM_A/12:opencv_ms | -\n"
      "reported, failed | BM_C | - | -\n",
      targets);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].figure, 80.0);
  EXPECT_EQ(rows[0].baseline, 50.0);
  ASSERT_TRUE(rows[0].ratio);
  // 80 ms against a 50 ms baseline gives 1.6, which meets <= 2 and misses <= 1.5.
  EXPECT_DOUBLE_EQ(*rows[0].ratio, 1.6);
  // A failed benchmark or a missing baseline gives NoFigure. A limit of - gives Reported when the
  // figures exist, but a report-only target whose benchmark failed is still NoFigure.
  const Outcome outcomes[] = {Outcome::Pass,     Outcome::Miss,     Outcome::Pass,    Outcome::NoFigure,
                              Outcome::NoFigure, Outcome::Reported, Outcome::NoFigure};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].outcome, outcomes[i]) << targets[i].text;
  // No ratio is formed without a baseline, while a report-only target still carries its ratio.
  EXPECT_FALSE(rows[4].ratio);
  ASSERT_TRUE(rows[5].ratio);
  EXPECT_DOUBLE_EQ(*rows[5].ratio, 1.6);
}

TEST(TargetTableTest, TableShowsEveryRowAndCountsTheTargetsMet) {
  std::vector<Target> targets;
  const std::vector<Row> rows = rowsOf(
      "loadImage beside OpenCV | BM_A/12:load_ms | BM_A/12:opencv_ms | <= 1.5\n"
      "peak memory | BM_B:peak_MB | - | < 500 MB\n"
      "failed | BM_C | - | < 1 ms\n"
      "only reported | BM_B:peak_MB | - | -\n",
      targets);
  std::ostringstream out;
  // The output is a header starting with "target", one line per row in order, and a final count.
  // Millisecond figures print with one decimal, ratios and limits with two, and MB figures with
  // none.
  printTable(out, rows);
  const std::string table = out.str();
  std::istringstream lines(table);
  std::string header, first, second, third, fourth, count;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  std::getline(lines, fourth);
  std::getline(lines, count);
  EXPECT_EQ(header.rfind("target", 0), 0u) << table;
  EXPECT_NE(first.find("80.0 ms"), std::string::npos) << first;
  EXPECT_NE(first.find("50.0 ms"), std::string::npos) << first;
  EXPECT_NE(first.find("1.60"), std::string::npos) << first;
  EXPECT_NE(first.find("<= 1.50"), std::string::npos) << first;
  EXPECT_NE(first.find("MISS"), std::string::npos) << first;
  EXPECT_NE(second.find("410 MB"), std::string::npos) << second;
  EXPECT_NE(second.find("pass"), std::string::npos) << second;
  EXPECT_NE(third.find("no figure"), std::string::npos) << third;
  EXPECT_NE(fourth.find("410 MB"), std::string::npos) << fourth;
  EXPECT_NE(fourth.find("reported"), std::string::npos) << fourth;
  // Only rows with a limit are counted, so the reported row is left out, giving three targets. Of
  // these, only peak memory passes.
  EXPECT_EQ(count, "1 of 3 targets met");
}

}  // namespace
