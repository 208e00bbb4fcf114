/*
 * Checks benchmark figures against a table of targets and prints the outcome. readTargets parses
 * lines of the form "target | figure | baseline | limit". Results::addJson then collects, from one
 * or more JSON benchmark outputs, each run's real time in milliseconds and its numeric counters.
 * evaluate looks up a target's figure and optional baseline, takes their ratio, and tests the
 * figure or the ratio against the limit. printTable aligns the rows and counts the targets met.
 * Each Row points at its Target, so the target vector must outlive the rows.
 */
#include "TargetTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>

namespace targettable {

namespace {

// Strips spaces, tabs and carriage returns at both ends; a line of only these becomes empty.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Splitting with getline yields no empty last field, so "a | b |" gives two fields, while a
// leading '|' gives an empty first field.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '|')) fields.push_back(trimmed(field));
  return fields;
}

// The figure splits at the first colon: "BM_Open/12:peak_MB" becomes benchmark "BM_Open/12" and
// counter "peak_MB". Without a colon the counter is empty, which stands for the run's real time.
Figure figureOf(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {text, {}};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// "-" means no limit. Otherwise the text is a comparison, a number and an optional unit, as in "<
// 250 ms" or "within 5 %". The unit is only displayed and is never used to convert the value.
bool limitOf(const std::string& text, Limit& limit) {
  if (text == "-") {
    limit = Limit{"-", 0, ""};
    return true;
  }
  std::istringstream in(text);
  std::string unit;
  if (!(in >> limit.comparison >> limit.value)) return false;
  static const std::set<std::string> comparisons{"<", "<=", ">", ">=", "within"};
  if (!comparisons.count(limit.comparison)) return false;
  std::getline(in, unit);
  limit.unit = trimmed(unit);
  return limit.comparison != "within" || limit.unit == "%";
}

// Any other unit, "ms" included, is returned unchanged.
double toMilliseconds(double time, const std::string& unit) {
  if (unit == "ns") return time / 1e6;
  if (unit == "us") return time / 1e3;
  if (unit == "s") return time * 1e3;
  return time;
}

// The vector is copied so it can be sorted here. An even count averages the middle two values, so
// {3, 1, 4, 2} gives 2.5. An empty vector must not be passed, and Results::value checks for this
// first.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Fields of a benchmark entry that are not its counters.
bool isCounter(const std::string& key, const nlohmann::json& value) {
  // Every other numeric key counts as a counter; keys with non-numeric values never do.
  static const std::set<std::string> fields{
      "name",        "family_index", "per_family_instance_index", "run_name",       "run_type",
      "repetitions", "repetition_index", "threads",              "iterations",     "real_time",
      "cpu_time",    "time_unit",    "aggregate_name",           "aggregate_unit", "error_occurred",
      "error_message", "label"};
  return value.is_number() && !fields.count(key);
}

std::string unitOf(const Figure& figure) {
  const std::string& c = figure.counter;
  const auto endsWith = [&c](const std::string& end) {
    return c.size() >= end.size() && c.compare(c.size() - end.size(), end.size(), end) == 0;
  };
  // An empty counter is the real time, which addJson has already converted to milliseconds.
  if (c.empty() || endsWith("_ms")) return "ms";
  if (endsWith("_ms_per_MP")) return "ms/MP";
  if (endsWith("_MB")) return "MB";
  if (endsWith("_us")) return "us";
  return "";
}

std::string number(double value) {
  char text[32];
  const double size = std::fabs(value);
  // Precision falls as magnitude grows: 1234.4 prints as "1234", 12.34 as "12.3", 1.234 as "1.23"
  // and 0.01234 as "0.012".
  std::snprintf(text, sizeof text, size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : "%.3f", value);
  return text;
}

std::string withUnit(const std::optional<double>& value, const std::string& unit) {
  if (!value) return "-";
  return unit.empty() ? number(*value) : number(*value) + " " + unit;
}

std::string limitText(const Limit& limit) {
  if (limit.comparison == "-") return "-";
  std::string text = limit.comparison + " " + number(limit.value);
  return limit.unit.empty() ? text : text + " " + limit.unit;
}

const char* outcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Pass:
      return "pass";
    case Outcome::Miss:
      return "MISS";
    case Outcome::Reported:
      return "reported";
    // Any outcome other than the three named ones prints as "no figure".
    default:
      return "no figure";
  }
}

}  // namespace

std::vector<Target> readTargets(std::istream& in, std::string& error) {
  std::vector<Target> targets;
  std::string line;
  // Line numbers in errors count every line, including blank and comment lines.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') continue;
    const std::vector<std::string> fields = fieldsOf(text);
    Target target;
    if (fields.size() != 4 || fields[0].empty() || fields[1].empty() || fields[2].empty()) {
      error = "line " + std::to_string(number) + ": four fields are needed: target | figure | baseline | limit";
      // The targets read so far are returned along with the error, so callers must check error
      // rather than whether the list is empty.
      return targets;
    }
    target.text = fields[0];
    target.figure = figureOf(fields[1]);
    if (fields[2] != "-") target.baseline = figureOf(fields[2]);
    // "within" compares a ratio to 1, so it needs a baseline to divide by.
    if (!limitOf(fields[3], target.limit) || (target.limit.comparison == "within" && !target.baseline)) {
      error = "line " + std::to_string(number) + ": the limit is \"<op> <number> [unit]\" or, with a baseline, " +
              "\"within <number> %\"";
      return targets;
    }
    targets.push_back(target);
  }
  error.clear();
  return targets;
}

// Segments that start with a run option are dropped, so "BM_Load/12/real_time" and
// "BM_Load/12/iterations:5" both map to "BM_Load/12".
std::string Results::plainName(const std::string& runName) {
  static const char* suffixes[] = {"real_time", "manual_time", "process_time", "min_time:", "min_warmup_time:",
                                   "iterations:", "repeats:", "threads:"};
  std::istringstream in(runName);
  std::string part, plain;
  while (std::getline(in, part, '/')) {
    const bool suffix = std::any_of(std::begin(suffixes), std::end(suffixes),
                                    [&part](const char* s) { return part.rfind(s, 0) == 0; });
    if (suffix) continue;
    plain += plain.empty() ? part : "/" + part;
  }
  return plain;
}

bool Results::addJson(std::istream& in, std::string& error) {
  // The library writes a value that is not finite (the variation of a counter that is 0 in every
  // repetition, say) as NaN or Infinity, which JSON does not know: such a value is no figure.
  static const std::regex notFinite(R"((":\s*)-?(?:NaN|Infinity)(\s*[,}\]]))");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The third argument turns off exceptions, so malformed text yields a discarded value instead of
  // throwing.
  const nlohmann::json output = nlohmann::json::parse(std::regex_replace(text, notFinite, "$1null$2"), nullptr, false);
  if (output.is_discarded() || !output.contains("benchmarks") || !output["benchmarks"].is_array()) {
    error = "not the JSON output of a benchmark program";
    return false;
  }
  for (const nlohmann::json& entry : output["benchmarks"]) {
    if (!entry.is_object() || entry.value("error_occurred", false)) continue;
    const std::string name = plainName(entry.value("run_name", entry.value("name", std::string())));
    const std::string type = entry.value("run_type", std::string("iteration"));
    // Of the aggregates, only the median is kept; mean, standard deviation and the others are
    // skipped.
    if (type == "aggregate" && entry.value("aggregate_name", std::string()) != "median") continue;
    std::map<std::string, double> values;
    if (entry.contains("real_time") && entry["real_time"].is_number())
      values[""] = toMilliseconds(entry["real_time"].get<double>(), entry.value("time_unit", std::string("ns")));
    for (const auto& [key, value] : entry.items())
      if (isCounter(key, value)) values[key] = value.get<double>();
    // Aggregate medians overwrite any earlier value. Plain runs accumulate across repetitions and
    // across every file added.
    for (const auto& [key, value] : values) {
      if (type == "aggregate")
        medians_[name][key] = value;
      else
        runs_[name][key].push_back(value);
    }
  }
  error.clear();
  return true;
}

// A median reported by the library wins over the median computed here from the individual runs.
std::optional<double> Results::value(const Figure& figure) const {
  const auto aggregated = medians_.find(figure.benchmark);
  if (aggregated != medians_.end()) {
    const auto found = aggregated->second.find(figure.counter);
    if (found != aggregated->second.end()) return found->second;
  }
  const auto ran = runs_.find(figure.benchmark);
  if (ran == runs_.end()) return std::nullopt;
  const auto found = ran->second.find(figure.counter);
  if (found == ran->second.end() || found->second.empty()) return std::nullopt;
  return median(found->second);
}

bool meets(double value, const Limit& limit, bool isRatio) {
  if (limit.comparison == "<") return value < limit.value;
  if (limit.comparison == "<=") return value <= limit.value;
  if (limit.comparison == ">") return value > limit.value;
  if (limit.comparison == ">=") return value >= limit.value;
  // Only "within" reaches this point. It holds for a ratio no more than limit.value per cent from
  // 1, so with 5 a ratio of 1.03 passes and 1.06 misses.
  return isRatio && std::fabs(value - 1) <= limit.value / 100;
}

Row evaluate(const Target& target, const Results& results) {
  Row row;
  row.target = &target;
  row.figure = results.value(target.figure);
  if (target.baseline) row.baseline = results.value(*target.baseline);
  // A zero or missing baseline leaves the ratio empty, so the target's outcome stays at "no
  // figure".
  if (row.figure && row.baseline && *row.baseline != 0) row.ratio = *row.figure / *row.baseline;
  const std::optional<double> checked = target.baseline ? row.ratio : row.figure;
  if (checked && target.limit.comparison == "-")
    row.outcome = Outcome::Reported;
  else if (checked)
    row.outcome = meets(*checked, target.limit, target.baseline.has_value()) ? Outcome::Pass : Outcome::Miss;
  return row;
}

void printTable(std::ostream& out, const std::vector<Row>& rows) {
  std::vector<std::vector<std::string>> lines{{"target", "figure", "baseline", "ratio", "limit", "result"}};
  int met = 0, checked = 0;
  for (const Row& row : rows) {
    const Target& t = *row.target;
    lines.push_back({t.text, withUnit(row.figure, unitOf(t.figure)),
                     t.baseline ? withUnit(row.baseline, unitOf(*t.baseline)) : "-", withUnit(row.ratio, ""),
                     limitText(t.limit), outcomeText(row.outcome)});
    met += row.outcome == Outcome::Pass;
    // Every target with a limit counts as checked, even one with no figure, so a missing figure
    // counts as not met.
    checked += row.target->limit.comparison != "-";
  }
  std::vector<std::size_t> widths(lines[0].size(), 0);
  for (const auto& line : lines)
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The text column left-aligned, the figures right-aligned.
      const std::string pad(widths[i] - line[i].size(), ' ');
      // The result column is padded after its text like the first column, and trimmed removes the
      // trailing spaces at the end of each line.
      text += i == 0 ? line[i] + pad : "  " + (i == line.size() - 1 ? line[i] + pad : pad + line[i]);
    }
    out << trimmed(text) << '\n';
  }
  out << met << " of " << checked << " targets met\n";
}

}  // namespace targettable
