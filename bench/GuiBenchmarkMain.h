#pragma once

#include "ChildProcess.h"

#include <GL/freeglut.h>
#include <QApplication>
#include <benchmark/benchmark.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

// A child job of a GUI benchmark program: its arguments in, the process's exit status out.
using GuiChildJob = std::function<int(const std::vector<std::string>&)>;

// Runs the program's benchmarks inside a QApplication on Mesa's software renderer, as the GUI
// benchmarks measure it. beforeExit runs while the application still exists, for objects that
// must go before it. A process started by benchchild::runSelf runs childJob instead, inside the
// same kind of application.
inline int runGuiBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {},
                            const GuiChildJob& childJob = {}) {
  // Mesa reads the switch when the first context is made, so it must precede the application.
  qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
  glutInit(&argc, argv);
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const std::vector<std::string> job = benchchild::childArguments(argc, argv);
  if (!job.empty()) return childJob ? childJob(job) : 2;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (beforeExit) beforeExit();
  return 0;
}
