#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The table of speed and memory targets that ends `make bench`: each target's figure from the
// benchmark programs' JSON output (Google Benchmark's --benchmark_out), beside its baseline where
// it has one, checked against its limit.
//
// Targets file, one target a line; blank lines and lines starting with '#' are skipped:
//   target | figure | baseline | limit
//   target    the text shown for the target
//   figure    <benchmark>[:<counter>]: the benchmark's name as registered, with its arguments and
//             without the library's suffixes ("BM_LoadImageCold/12"); without a counter, its real
//             (or manual) time in milliseconds. The median of the repetitions when it repeats.
//   baseline  the same form, or "-" for none
//   limit     "<op> <number> [unit]" with op one of < <= > >=, or "within <number> %"; with a
//             baseline it applies to figure / baseline, otherwise to the figure. "within p %",
//             only with a baseline, asks that the ratio lie within p per cent of 1.
//             "-": the figure is only reported, there is no target for it.
// Example:
//   loadImage, 12 MP | BM_LoadImageBesideOpenCV/12:loadImage_ms | BM_LoadImageBesideOpenCV/12:opencv_ms | <= 2
namespace targettable {

// A benchmark's figure: its time or one of its counters.
struct Figure {
  std::string benchmark;
  std::string counter;  // empty: the time in milliseconds
};

struct Limit {
  std::string comparison;  // "<", "<=", ">", ">=", "within", or "-" for a figure only reported
  double value = 0;
  std::string unit;  // shown after the value; "%" for within
};

struct Target {
  std::string text;
  Figure figure;
  std::optional<Figure> baseline;
  Limit limit;
};

// Reads a targets file; a malformed line sets error to "line N: ..." and ends the reading.
std::vector<Target> readTargets(std::istream& in, std::string& error);

// The figures of benchmark runs: benchmark name (without the library's suffixes) to the values of
// each of its runs, time under the empty key. A benchmark that ends with an error has none.
class Results {
public:
  // Adds every benchmark of one JSON output; false, with error set, when it is not such output.
  bool addJson(std::istream& in, std::string& error);
  // The figure's median over the runs, or nothing when no run gave it.
  std::optional<double> value(const Figure& figure) const;

  // "BM_A/12/min_time:1.000/repeats:5/real_time" -> "BM_A/12".
  static std::string plainName(const std::string& runName);

private:
  std::map<std::string, std::map<std::string, std::vector<double>>> runs_;
  std::map<std::string, std::map<std::string, double>> medians_;
};

enum class Outcome { Pass, Miss, Reported, NoFigure };

struct Row {
  const Target* target = nullptr;
  std::optional<double> figure;
  std::optional<double> baseline;
  std::optional<double> ratio;
  Outcome outcome = Outcome::NoFigure;
};

// Checks one target against the results.
Row evaluate(const Target& target, const Results& results);

// Whether value meets the limit (value being the ratio when there is a baseline).
bool meets(double value, const Limit& limit, bool isRatio);

// The table with a header line and a closing count of the targets met (rows only reported
// not counted).
void printTable(std::ostream& out, const std::vector<Row>& rows);

}  // namespace targettable
