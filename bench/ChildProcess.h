#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// A first run in a fresh process: the benchmark program runs itself again with "--child" and a
// job's arguments, and the child writes its figures on standard output. runChildJob in the
// program's main gives the child its job before the benchmark library sees the arguments.
namespace benchchild {

constexpr const char* kFlag = "--child";

// Runs this program as a child with the arguments after kFlag; returns its standard output, or an
// empty string when it did not end normally with status 0.
inline std::string runSelf(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"/proc/self/exe", kFlag};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int channel[2];
  if (pipe(channel) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(channel[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  if (spawned != 0) return {};
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return output;
}

// The last line of a child's output: its figures, after whatever console lines the code it runs
// prints.
inline std::string lastLine(const std::string& output) {
  const std::size_t end = output.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const std::size_t start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The job's arguments when this process is a child (argv[1] is kFlag), else empty.
inline std::vector<std::string> childArguments(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], kFlag) != 0) return {};
  return std::vector<std::string>(argv + 2, argv + argc);
}

}  // namespace benchchild
