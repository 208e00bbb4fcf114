/*
 * Tests the allocator that useLargeMatrixAllocator installs for the image library's matrices.
 * Large buffers start on a huge-page boundary, and their steps, sizes and contents match the
 * library's standard allocator. While a BufferReuse scope is open, a freed buffer that nothing
 * else shares is kept and handed to the next matrix of the same byte size, newest first, up to
 * kKeptBytesLimit. Outside every scope nothing is kept. The fixture empties the kept list before
 * and after each test, so kept() starts from zero.
 */
#include "LargeMatrixAllocator.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <vector>

namespace {

using ov::BufferReuse;
using ov::LargeMatrixAllocator;

class LargeMatrixAllocatorTest : public ::testing::Test {
protected:
  // Installing first makes every matrix built afterwards use this allocator; emptying the list
  // stops buffers kept by an earlier test from serving this one.
  void SetUp() override {
    ov::useLargeMatrixAllocator();
    LargeMatrixAllocator::instance().giveBackKeptBuffers();
  }
  void TearDown() override { LargeMatrixAllocator::instance().giveBackKeptBuffers(); }

  static std::size_t kept() { return LargeMatrixAllocator::instance().keptBuffers(); }
};

// 4000 x 3000 32-bit: a 12-megapixel picture's label map.
const cv::Size kTwelveMegapixels(4000, 3000);

// The cut is at 4 MiB: 1024 x 1024 floats (4,194,304 bytes) is on a huge-page boundary, while one
// row fewer (4,190,208 bytes) and the 3,000,690-byte colour picture are not. Every matrix, large
// or small, still records this allocator as its owner.
TEST_F(LargeMatrixAllocatorTest, LargeMatricesStartOnAHugePageAndSmallOnesAsTheLibraryPlacesThem) {
  const struct {
    cv::Size size;
    int type;
    bool large;
  } cases[] = {
      {kTwelveMegapixels, CV_32SC1, true},
      {{1155, 866}, CV_8UC3, false},  // 3 MB, under the large size
      {{1024, 1024}, CV_32FC1, true},  // exactly 4 MB
      {{1023, 1024}, CV_32FC1, false},
      {{16, 16}, CV_8UC1, false},
  };
  for (const auto& c : cases) {
    const cv::Mat matrix(c.size, c.type);
    EXPECT_EQ(matrix.u->currAllocator, &LargeMatrixAllocator::instance());
    EXPECT_EQ(LargeMatrixAllocator::onHugePageBoundary(matrix), c.large) << c.size << " type " << c.type;
  }
}

TEST_F(LargeMatrixAllocatorTest, StepsAndContentsAreThoseOfTheLibrarysOwnAllocator) {
  // Two- and three-dimensional shapes, large and small, in four element types, so that both the
  // huge-page path and the small path are checked against the standard allocator.
  const std::vector<std::vector<int>> shapes = {{3000, 4000}, {7, 5}, {64, 256, 300}, {2, 1100, 1000}};
  for (const std::vector<int>& shape : shapes) {
    for (const int type : {CV_8UC1, CV_8UC3, CV_32SC1, CV_64FC2}) {
      cv::Mat ours(static_cast<int>(shape.size()), shape.data(), type);
      cv::Mat theirs;
      theirs.allocator = cv::Mat::getStdAllocator();
      theirs.create(static_cast<int>(shape.size()), shape.data(), type);
      ASSERT_EQ(ours.dims, theirs.dims);
      for (int d = 0; d < ours.dims; ++d) EXPECT_EQ(ours.step[d], theirs.step[d]);
      EXPECT_EQ(ours.u->size, theirs.u->size);
      // Every byte belongs to the buffer: the last one can be written and read back.
      cv::randu(ours, 0, 255);
      ours.copyTo(theirs);
      EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0);
    }
  }
}

TEST_F(LargeMatrixAllocatorTest, AFreedBufferServesTheNextMatrixOfItsSizeWhileReuseIsOpen) {
  BufferReuse reuse;
  cv::Mat labels(kTwelveMegapixels, CV_32SC1);
  const uchar* buffer = labels.data;
  // The scope is open and no other matrix shares the 48,000,000-byte buffer, so release keeps it
  // instead of giving it back.
  labels.release();
  EXPECT_EQ(kept(), 1u);
  // Another type of the same byte size takes it.
  const cv::Mat distances(kTwelveMegapixels, CV_32FC1);
  EXPECT_EQ(distances.data, buffer);
  EXPECT_EQ(kept(), 0u);
  // A matrix of another size does not, and leaves it kept.
  cv::Mat other(kTwelveMegapixels, CV_8UC1);
  const uchar* otherBuffer = other.data;
  other.release();
  // CV_16UC1 needs 24,000,000 bytes against the kept 12,000,000-byte buffer, so the sizes differ
  // and the kept buffer stays kept.
  const cv::Mat larger(kTwelveMegapixels, CV_16UC1);
  EXPECT_NE(larger.data, otherBuffer);
  EXPECT_EQ(kept(), 1u);
  LargeMatrixAllocator::instance().giveBackKeptBuffers();
  EXPECT_EQ(kept(), 0u);
}

TEST_F(LargeMatrixAllocatorTest, ABufferStillSharedIsNeitherKeptNorHandedOut) {
  BufferReuse reuse;
  cv::Mat picture(kTwelveMegapixels, CV_8UC3, cv::Scalar(1, 2, 3));
  const cv::Mat held = picture;  // as a getter's copy shares the core's pixels
  picture.release();
  // The copy still holds a reference, so the release neither keeps the buffer nor lets a new
  // matrix take it.
  EXPECT_EQ(kept(), 0u);
  cv::Mat next(kTwelveMegapixels, CV_8UC3, cv::Scalar(9, 9, 9));
  EXPECT_NE(next.data, held.data);
  EXPECT_EQ(held.at<cv::Vec3b>(2999, 3999), cv::Vec3b(1, 2, 3));
}

// What the last scope leaves kept serves the next scope (the next load) without fresh pages.
TEST_F(LargeMatrixAllocatorTest, NothingIsKeptOutsideReuseAndTheLastScopeKeepsItsBuffersForTheNext) {
  LargeMatrixAllocator& allocator = LargeMatrixAllocator::instance();
  {
    cv::Mat outside(kTwelveMegapixels, CV_32SC1);
  }
  // Freed outside every BufferReuse scope, the buffer is given back at once.
  EXPECT_EQ(kept(), 0u);
  const uchar* labelBuffer = nullptr;
  {
    BufferReuse outer;
    {
      BufferReuse inner;
      cv::Mat a(kTwelveMegapixels, CV_32SC1), b(kTwelveMegapixels, CV_8UC1);
      labelBuffer = a.data;
    }
    EXPECT_EQ(kept(), 2u) << "an inner scope's end keeps what the outer one may reuse";
  }
  EXPECT_EQ(kept(), 2u);
  // Four bytes per pixel for the CV_32SC1 map plus one for the CV_8UC1 map: 12,000,000 pixels x 5
  // = 60,000,000 kept bytes.
  EXPECT_EQ(allocator.keptBytes(), kTwelveMegapixels.area() * 5u);
  // freshBuffers counts buffers obtained anew; an unchanged count after the next scope shows that
  // the label map came from the kept list.
  const std::size_t fresh = allocator.freshBuffers();
  {
    BufferReuse next;
    cv::Mat labels(kTwelveMegapixels, CV_32SC1, cv::Scalar(7));
    EXPECT_EQ(labels.data, labelBuffer);
    EXPECT_EQ(labels.at<int>(2999, 3999), 7) << "a kept buffer can be written again";
  }
  EXPECT_EQ(allocator.freshBuffers(), fresh);
}

TEST_F(LargeMatrixAllocatorTest, AtMostTheLimitIsKeptAndTheOldestGoFirst) {
  LargeMatrixAllocator& allocator = LargeMatrixAllocator::instance();
  const std::size_t bytes = kTwelveMegapixels.area() * 4u;
  // The number of 48,000,000-byte buffers that fit under the limit; two more than this are freed
  // below.
  const std::size_t fits = LargeMatrixAllocator::kKeptBytesLimit / bytes;
  std::vector<const uchar*> freed;
  {
    BufferReuse reuse;
    std::vector<cv::Mat> maps;
    for (std::size_t i = 0; i < fits + 2; ++i) maps.emplace_back(kTwelveMegapixels, CV_32SC1);
    for (const cv::Mat& map : maps) freed.push_back(map.data);
  }
  EXPECT_EQ(kept(), fits);
  EXPECT_EQ(allocator.keptBytes(), fits * bytes);
  // The two freed first went back; the newest is handed out first.
  BufferReuse reuse;
  std::vector<cv::Mat> again;
  for (std::size_t i = 0; i < fits; ++i) {
    again.emplace_back(kTwelveMegapixels, CV_32SC1);
    // Newest first: the first new map takes the buffer freed last, the next one the buffer freed
    // before it.
    EXPECT_EQ(again.back().data, freed[freed.size() - 1 - i]) << i;
  }
  // A buffer larger than the limit is never kept.
  {
    // Rows of 1 MiB each, one row more than the limit holds in MiB, so the buffer is larger than
    // the limit.
    cv::Mat huge(static_cast<int>(LargeMatrixAllocator::kKeptBytesLimit >> 20) + 1, 1 << 20, CV_8UC1);
  }
  EXPECT_EQ(kept(), 0u);
}

TEST_F(LargeMatrixAllocatorTest, ThreadsAllocateAndFreeLargeMatricesTogether) {
  BufferReuse reuse;
  // Rows of 1024, 1025 or 1026 give three byte sizes, so buffers of different sizes are freed and
  // taken again from several threads at once.
  cv::parallel_for_(cv::Range(0, 64), [](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      cv::Mat matrix(1024 + (i % 3), 1024, CV_32SC1, cv::Scalar(i));
      EXPECT_EQ(matrix.at<int>(1023, 1023), i);
    }
  });
  // At most one buffer per matrix can be kept.
  EXPECT_LE(kept(), 64u);
  LargeMatrixAllocator::instance().giveBackKeptBuffers();
}

}  // namespace
