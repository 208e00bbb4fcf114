/*
 * Tests one active reverse-mode recording at a time: derivatives of one recording, then a restart
 * for another; a second recording refused while one runs; and a value outliving its recording,
 * which stays readable and holds off the next.
 */
#include "ADRecording.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

TEST(ADRecording, GivesTheDerivativesOfOneRecordingAndStartsAnother) {
  ov::ADRecording recording;
  EXPECT_TRUE(ov::ADRecording::active());
  ov::ADReal x = 3.0, y = 2.0;
  ov::ADReal f = x * x * y;
  recording.reverse(f);
  EXPECT_DOUBLE_EQ(f.val(), 18);
  // For f = x·x·y at x = 3, y = 2: df/dx = 2xy = 12 and df/dy = x² = 9.
  EXPECT_DOUBLE_EQ(x.adj(), 12);
  EXPECT_DOUBLE_EQ(y.adj(), 9);
  recording.restart();
  x = 1.0;
  // After the restart only the new expression counts: d(5x)/dx = 5.
  f = x * 5.0;
  recording.reverse(f);
  EXPECT_DOUBLE_EQ(x.adj(), 5);
}

TEST(ADRecording, OnlyOneRecordsAtATime) {
  ov::ADRecording recording;
  EXPECT_THROW(ov::ADRecording second, std::logic_error);
  EXPECT_TRUE(ov::ADRecording::active());
}

// A value that outlives its recording keeps the recording's memory: it stays readable, and no new
// recording starts until it is gone.
TEST(ADRecording, AValueThatOutlivesItsRecordingStaysReadableAndHoldsOffTheNext) {
  std::optional<ov::ADReal> kept;
  {
    ov::ADRecording recording;
    kept.emplace(4.0);
    *kept = *kept * 2.5;
  }
  EXPECT_FALSE(ov::ADRecording::active());
  EXPECT_EQ(ov::ADReal::alive(), 1);
  EXPECT_DOUBLE_EQ(kept->val(), 10);
  EXPECT_THROW(ov::ADRecording next, std::logic_error);
  kept.reset();
  EXPECT_EQ(ov::ADReal::alive(), 0);
  ov::ADRecording next;
  EXPECT_TRUE(ov::ADRecording::active());
}

}  // namespace
