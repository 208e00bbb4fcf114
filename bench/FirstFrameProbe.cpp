// Preloaded into the program (LD_PRELOAD) by the start-up benchmark: it notes when a few calls of
// the start-up are first made and ends the process at its first presented frame, so that start-up
// is timed as a whole process without changing the program.
//
// The file descriptor named by ORVANE_PROBE_FD receives one line of CLOCK_MONOTONIC nanoseconds:
//   main, glutInit returned, Qt's XOpenDisplay, first glXMakeCurrent, first glXSwapBuffers returned
// (0 for a call that was not made). The process then exits with status 0.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

enum Mark { MainEntered, GlutReady, DisplayOpened, ContextCurrent, FrameSwapped, MarkCount };

long long marks[MarkCount];

long long now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void noteFirst(Mark mark) {
  if (marks[mark] == 0) marks[mark] = now();
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

[[noreturn]] void reportAndExit() {
  const char* channel = std::getenv("ORVANE_PROBE_FD");
  if (channel) {
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%lld %lld %lld %lld %lld\n", marks[MainEntered],
                                     marks[GlutReady], marks[DisplayOpened], marks[ContextCurrent],
                                     marks[FrameSwapped]);
    if (write(std::atoi(channel), line, static_cast<size_t>(length)) != length) _exit(3);
  }
  _exit(0);
}

using MainFunction = int (*)(int, char**, char**);
MainFunction programMain = nullptr;

int timedMain(int argc, char** argv, char** environment) {
  noteFirst(MainEntered);
  return programMain(argc, argv, environment);
}

}  // namespace

extern "C" {

// The C library's start calls the program's main through this; wrapping main notes when every
// library is loaded and initialised.
int __libc_start_main(MainFunction main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                      void* stackEnd) {
  using Start = int (*)(MainFunction, int, char**, void (*)(), void (*)(), void (*)(), void*);
  programMain = main;
  return next<Start>("__libc_start_main")(timedMain, argc, argv, init, fini, rtldFini, stackEnd);
}

void glutInit(int* argc, char** argv) {
  next<void (*)(int*, char**)>("glutInit")(argc, argv);
  noteFirst(GlutReady);
}

// glutInit opens a display of its own first; Qt's is the one opened after it.
Display* XOpenDisplay(const char* name) {
  if (marks[GlutReady] != 0) noteFirst(DisplayOpened);
  return next<Display* (*)(const char*)>("XOpenDisplay")(name);
}

Bool glXMakeCurrent(Display* display, GLXDrawable drawable, GLXContext context) {
  const Bool made = next<Bool (*)(Display*, GLXDrawable, GLXContext)>("glXMakeCurrent")(display, drawable, context);
  if (context) noteFirst(ContextCurrent);
  return made;
}

Bool glXMakeContextCurrent(Display* display, GLXDrawable draw, GLXDrawable read, GLXContext context) {
  const Bool made = next<Bool (*)(Display*, GLXDrawable, GLXDrawable, GLXContext)>("glXMakeContextCurrent")(
      display, draw, read, context);
  if (context) noteFirst(ContextCurrent);
  return made;
}

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
  next<void (*)(Display*, GLXDrawable)>("glXSwapBuffers")(display, drawable);
  noteFirst(FrameSwapped);
  reportAndExit();
}

}  // extern "C"
