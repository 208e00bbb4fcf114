// target_table <targets file> <folder of JSON outputs>: prints the table of every target, from
// the benchmark programs' outputs in the folder (see TargetTable.h).
#include "TargetTable.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: target_table <targets file> <folder of benchmark JSON outputs>\n";
    return 2;
  }
  std::ifstream targetsFile(argv[1]);
  std::string error;
  const std::vector<targettable::Target> targets = targettable::readTargets(targetsFile, error);
  if (!targetsFile.is_open() || !error.empty()) {
    std::cerr << argv[1] << ": " << (targetsFile.is_open() ? error : "cannot be read") << '\n';
    return 2;
  }
  targettable::Results results;
  std::error_code noFolder;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2], noFolder)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream output(entry.path());
    if (!results.addJson(output, error)) std::cerr << entry.path().string() << ": " << error << '\n';
  }
  std::vector<targettable::Row> rows;
  for (const targettable::Target& target : targets) rows.push_back(targettable::evaluate(target, results));
  targettable::printTable(std::cout, rows);
  return 0;
}
