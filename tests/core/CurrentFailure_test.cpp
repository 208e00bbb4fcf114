/*
 * Throws one exception of each kind and, from inside the catch-all handler, checks how
 * ov::currentFailure sorts the exception being handled and what sentence ov::failureSentence
 * builds around the action "decode it".
 */
#include "CurrentFailure.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

TEST(CurrentFailure, TellsMemoryFromTheLibrarysAndOtherErrors) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    ov::Failure::Kind kind;
    std::string message, sentence;
  };
  const Case cases[] = {
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, ov::Failure::OutOfMemory, "",
       "There is not enough memory to decode it."},
      {"the library's allocation",
       [] { throw cv::Exception(cv::Error::StsNoMem, "Failed to allocate 9 bytes", "fastMalloc", "alloc.cpp", 1); },
       ov::Failure::OutOfMemory, "", "There is not enough memory to decode it."},
      {"the library's other error",
       [] { throw cv::Exception(cv::Error::StsBadArg, "Unknown flag", "imdecode", "loadsave.cpp", 1); },
       ov::Failure::ImageLibrary, "Unknown flag", "The image library could not decode it: Unknown flag."},
      {"std::runtime_error", [] { throw std::runtime_error("disk gone"); }, ov::Failure::Other, "disk gone",
       "Could not decode it: disk gone."},
      {"anything", [] { throw 7; }, ov::Failure::Unknown, "", "Could not decode it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.fail();
      FAIL() << "nothing thrown";
    } catch (...) {
      // Both calls read the exception still being handled, so they must run inside the handler.
      // The library's StsNoMem error counts as OutOfMemory with no message, like std::bad_alloc,
      // while its other codes keep their text.
      const ov::Failure failure = ov::currentFailure();
      EXPECT_EQ(failure.kind, c.kind);
      EXPECT_EQ(failure.message, c.message);
      EXPECT_EQ(ov::failureSentence("decode it"), c.sentence);
    }
  }
}

}  // namespace
