#pragma once

#include <string>

namespace ov {

// The exception being handled, as a failure to tell the user of.
struct Failure {
  enum Kind {
    OutOfMemory,   // std::bad_alloc, or the image library's out-of-memory error
    ImageLibrary,  // another error of the image library; message is its own
    Other,         // another std::exception; message is its what()
    Unknown,       // anything else
  };
  Kind kind = Unknown;
  std::string message;
};

// Call only while an exception is being handled (in a catch clause); it is not passed on.
Failure currentFailure();

// Why the exception being handled stopped a step ("decode it"), as a sentence for the user:
// "There is not enough memory to decode it." and the like.
std::string failureSentence(const std::string& step);

}  // namespace ov
