/*
 * Rethrows the exception being handled and catches it by type to classify it, then words that
 * class as a sentence for the user. cv::Exception derives from std::exception, so its clause must
 * come first or image-library errors would read as Other.
 */
#include "CurrentFailure.h"

#include <opencv2/core.hpp>

#include <exception>
#include <new>

namespace ov {

Failure currentFailure() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return {Failure::OutOfMemory, {}};
  } catch (const cv::Exception& error) {
    if (error.code == cv::Error::StsNoMem) return {Failure::OutOfMemory, {}};
    return {Failure::ImageLibrary, error.err};
  } catch (const std::exception& error) {
    return {Failure::Other, error.what()};
  } catch (...) {
    return {Failure::Unknown, {}};
  }
}

std::string failureSentence(const std::string& step) {
  const Failure failure = currentFailure();
  switch (failure.kind) {
    case Failure::OutOfMemory:
      return "There is not enough memory to " + step + ".";
    case Failure::ImageLibrary:
      return "The image library could not " + step + ": " + failure.message + ".";
    case Failure::Other:
      return "Could not " + step + ": " + failure.message + ".";
    case Failure::Unknown:
      break;
  }
  // Unknown ends here, with no reason given: "Could not decode it."
  return "Could not " + step + ".";
}

}  // namespace ov
