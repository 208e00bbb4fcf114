// The application under Mesa's software renderer, timed where its user waits:
//
// BM_StartUpToFirstFrame        the program started as a whole process, from exec to its first
//                               presented frame (FirstFrameProbe, preloaded, notes the moments
//                               and ends the process); counters: milliseconds from exec to main,
//                               to the end of glutInit, to Qt's display connection and to the first
//                               current GL context; /1 starts it in a folder with a settings file,
//                               /0 in an empty one
// BM_OpenPhotographCold         File > Open of the photograph in a fresh program, from the chosen
//                               path to the first frame that shows it (the Border Detection window
//                               then stands in front of it); peak_MB is the program's peak
//                               resident memory once that window's Ok has taken the edges, and
//                               through_ok_ms the time from the chosen path to that moment
// BM_OpenPhotographWarm         the same open repeated in one main window; longest_stall_ms is the
//                               longest stretch, from the chosen path through Ok, in which the GUI
//                               thread handled no event
// BM_SweepMoveInTheMainWindow   one mouse move of a sweep's third stroke over the photograph's pot
//                               in the main window: solve, snap, and the frame that shows it
//
// The photograph is aloeL.jpg mirror-tiled to the size (BenchPhotographs.h); edge_density is the
// per cent of its pixels on Canny edges at the load's threshold.
#include "BenchPhotographs.h"
#include "CannyParamWidget.h"
#include "ChildProcess.h"
#include "EventLoopStalls.h"
#include "FakeViewport.h"
#include "GuiBenchmarkMain.h"
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "SettingsFile.h"
#include "ShownMainWindow.h"
#include "SweepTool.h"
#include "orvane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The largest resident set of this process so far (VmHWM), in megabytes.
double peakResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

void reportPhotograph(benchmark::State& state, int megapixels) {
  state.counters["megapixels"] = megapixels;
  state.counters["edge_density"] = benchphoto::files().edgeDensity(megapixels);
}

// Child job "open <file> <columns>": a fresh program opens the file once; writes the seconds to
// the frame, the peak resident megabytes and the seconds through Ok.
int openInFreshProgram(const std::vector<std::string>& job) {
  if (job.size() != 3 || job[0] != "open") return 2;
  ShownWindow shown;
  if (!shown.show()) return 1;
  const ShownWindow::OpenTimes times = shown.open(job[1], std::stoi(job[2]));
  if (times.toFrame < 0) return 1;
  std::printf("%.9f %.1f %.9f\n", times.toFrame, peakResidentMegabytes(), times.throughOk);
  return 0;
}

long long monotonicNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Milliseconds from exec to each moment FirstFrameProbe notes; 0 for a moment not reached.
struct StartUpMoments {
  double main = 0, glutReady = 0, display = 0, glContext = 0, firstFrame = 0;
};

// Starts the program in the folder with the probe preloaded and waits for its report; false when
// it ended without one or took longer than 30 seconds (it is then killed).
bool startProgramToFirstFrame(const std::string& folder, StartUpMoments& moments) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  std::vector<std::string> environment{"LD_PRELOAD=" ORVANE_FIRST_FRAME_PROBE,
                                       "ORVANE_PROBE_FD=" + std::to_string(channel[1])};
  for (char** variable = environ; *variable; ++variable)
    if (std::string(*variable).rfind("LD_PRELOAD=", 0) != 0) environment.emplace_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = ORVANE_PROGRAM;
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const long long start = monotonicNanoseconds();
  const bool spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);

  std::string report;
  pollfd readable{channel[0], POLLIN, 0};
  char buffer[256];
  while (spawned && poll(&readable, 1, 30000) > 0) {
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n <= 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  if (!spawned) return false;
  if (report.empty()) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);

  long long marks[5] = {};
  std::istringstream fields(report);
  for (long long& mark : marks) fields >> mark;
  if (!fields || marks[4] == 0) return false;
  const auto since = [start](long long mark) { return mark == 0 ? 0.0 : (mark - start) / 1e6; };
  moments = {since(marks[0]), since(marks[1]), since(marks[2]), since(marks[3]), since(marks[4])};
  return true;
}

void BM_StartUpToFirstFrame(benchmark::State& state) {
  // The working directory, where the program reads its settings file.
  QTemporaryDir folder;
  if (state.range(0) == 1) {
    const ov::Orvane core(new FakeViewport());
    if (!QDir::setCurrent(folder.path()) || !writeSettings(core, AppSettings(), false) ||
        !QDir::setCurrent(QCoreApplication::applicationDirPath())) {
      state.SkipWithError("the settings file could not be written");
      return;
    }
  }
  StartUpMoments sum;
  for (auto _ : state) {
    StartUpMoments moments;
    if (!startProgramToFirstFrame(folder.path().toStdString(), moments)) {
      state.SkipWithError("the program did not present a frame");
      return;
    }
    state.SetIterationTime(moments.firstFrame / 1e3);
    sum.main += moments.main;
    sum.glutReady += moments.glutReady;
    sum.display += moments.display;
    sum.glContext += moments.glContext;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["to_main_ms"] = sum.main / n;
  state.counters["to_glut_ready_ms"] = sum.glutReady / n;
  state.counters["to_qt_display_ms"] = sum.display / n;
  state.counters["to_gl_context_ms"] = sum.glContext / n;
}
BENCHMARK(BM_StartUpToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_OpenPhotographCold(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  const std::string& path = benchphoto::files().path(megapixels);
  const std::string columns = std::to_string(benchphoto::megapixelSize(megapixels).width);
  double peak = 0, throughOk = 0;
  for (auto _ : state) {
    double seconds = -1, megabytes = 0, okSeconds = -1;
    std::istringstream(benchchild::lastLine(benchchild::runSelf({"open", path, columns}))) >> seconds >> megabytes >>
        okSeconds;
    if (path.empty() || seconds < 0) {
      state.SkipWithError("the fresh program did not show the photograph");
      return;
    }
    state.SetIterationTime(seconds);
    peak += megabytes;
    throughOk += okSeconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["peak_MB"] = peak / n;
  state.counters["through_ok_ms"] = 1e3 * throughOk / n;
  reportPhotograph(state, megapixels);
}
BENCHMARK(BM_OpenPhotographCold)
    ->Arg(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Made at the first run of their benchmark and kept for its repetitions; destroyed before the
// application.
std::unique_ptr<ShownWindow> openWindow;
std::map<int, std::unique_ptr<ShownWindow>> sweepWindows;

void BM_OpenPhotographWarm(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  const std::string& path = benchphoto::files().path(megapixels);
  if (!openWindow) {
    openWindow = std::make_unique<ShownWindow>();
    if (!openWindow->show()) {
      state.SkipWithError("the main window never painted");
      return;
    }
  }
  const int columns = benchphoto::megapixelSize(megapixels).width;
  double throughOk = 0, longestStall = 0;
  for (auto _ : state) {
    EventLoopStalls stalls;
    stalls.start();
    const ShownWindow::OpenTimes times = openWindow->open(path, columns);
    longestStall = std::max(longestStall, stalls.stop());
    if (times.toFrame < 0) {
      state.SkipWithError("the photograph was not shown");
      return;
    }
    state.SetIterationTime(times.toFrame);
    throughOk += times.throughOk;
  }
  state.counters["through_ok_ms"] = 1e3 * throughOk / static_cast<double>(state.iterations());
  state.counters["longest_stall_ms"] = longestStall;
  reportPhotograph(state, megapixels);
}
BENCHMARK(BM_OpenPhotographWarm)
    ->Arg(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SweepMoveInTheMainWindow(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  std::unique_ptr<ShownWindow>& shown = sweepWindows[megapixels];
  if (!shown) {
    shown = std::make_unique<ShownWindow>();
    if (!sweepToThirdStroke(*shown, megapixels)) {
      state.SkipWithError("the sweep did not reach a placed third stroke");
      return;
    }
  }
  MainWindow& window = shown->window;
  QWindow* handle = window.windowHandle();
  for (auto _ : state) {
    // Back and forth between a point beside the rim and the rim, where the sweep's setup left the
    // cursor, so that every move goes somewhere else and is solved anew.
    const int side = ++shown->moves % 2;
    const cv::Point pixel = benchphoto::kPotRimMiddle + cv::Point(side * 3, -side * 8);
    FrameWaiter frame(window.canvas);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseMove(handle, windowPosition(window, pixel));
    if (!frame.wait()) {
      state.SkipWithError("the move was not painted");
      return;
    }
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
  }
  state.counters["rings"] = static_cast<double>(window.canvas->core->activeMesh->ringParams.size());
  reportPhotograph(state, megapixels);
}
BENCHMARK(BM_SweepMoveInTheMainWindow)
    ->Arg(1)
    ->Arg(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return runGuiBenchmarks(
      argc, argv,
      [] {
        openWindow.reset();
        sweepWindows.clear();
      },
      openInFreshProgram);
}
