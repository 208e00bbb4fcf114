#include "orvane.h"

#include "FakeViewport.h"
#include "FifoInPlace.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A core with a test viewport, and a private folder for picture files.
class PictureFileTest : public ::testing::Test {
protected:
  void SetUp() override { folder = makeTestFolder("orvane_picture_file_"); }
  void TearDown() override {
    core.reset();
    fs::remove_all(folder);
  }

  std::string write(const std::string& name, const cv::Mat& picture) {
    const std::string path = (folder / name).string();
    EXPECT_TRUE(cv::imwrite(path, picture));
    return path;
  }

  std::string writeBytes(const std::string& name, const std::string& bytes) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A 64 x 48 picture with a bright disc, written as PNG.
  std::string writePicture(const std::string& name) {
    cv::Mat picture(48, 64, CV_8UC3, cv::Scalar(40, 60, 80));
    cv::circle(picture, {32, 24}, 12, cv::Scalar(220, 230, 240), cv::FILLED);
    return write(name, picture);
  }

  void sceneMesh() {
    core->setPrimitiveType(PrimitiveCylinder);
    core->commitActiveMesh();
  }

  static cv::Mat photograph() {
    return cv::imread(std::string(ORVANE_TEST_DATA_DIR) + "/photos/coffee.png", cv::IMREAD_COLOR);
  }

  std::unique_ptr<ov::Orvane> core = std::make_unique<ov::Orvane>(new FakeViewport());
  fs::path folder;
};

// The header of a PNG of width x height pixels, without any pixel data.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
  std::string header("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
  for (std::uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((value >> shift) & 0xff);
  return header + std::string("\x08\x02\x00\x00\x00", 5);
}

const std::string kNotAPicture = "It is not a picture the image library can read, or it is damaged.";
const std::string kNotAnOpenedFormat = "It is not a PNG, JPEG or BMP picture.";

TEST_F(PictureFileTest, UnreadablePicturesFailWithTheirReasonAndLeaveNoPicture) {
  const std::string good = writePicture("good.png");
  std::ifstream in(good, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uchar> jpeg, tiff;
  ASSERT_TRUE(cv::imencode(".jpg", cv::imread(good), jpeg));
  ASSERT_TRUE(cv::imencode(".tiff", cv::imread(good), tiff));
  const std::string cutJpeg(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3);
  // A frame header of 12-bit samples, which the JPEG library refuses.
  std::string twelveBits(jpeg.begin(), jpeg.end());
  twelveBits[twelveBits.find("\xff\xc0") + 4] = 12;
  struct Case {
    std::string path;
    std::string reason;  // its start
  };
  const Case cases[] = {
      {(folder / "missing.png").string(), "The file does not exist."},
      {writeBytes("truncated.png", png.substr(0, png.size() / 3)), kNotAPicture},
      {writeBytes("text.png", "this is not a picture\n"), kNotAnOpenedFormat},
      {writeBytes("empty.png", ""), kNotAnOpenedFormat},
      // The image library picks its decoder by the content, and would decode these whole.
      {writeBytes("tiff.png", std::string(tiff.begin(), tiff.end())), kNotAnOpenedFormat},
      {writeBytes("ppm.png", "P6\n30000 30000\n255\n" + std::string(64, '\x80')), kNotAnOpenedFormat},
      {writeBytes("no-size.bmp", "BM" + std::string(8, '\0')), "Its header gives no size of a picture: the file is damaged."},
      {folder.string(), "It is not a regular file."},
      // The image library would open both with their missing part grey.
      {writeBytes("cut.jpg", cutJpeg), "The JPEG file ends before its picture does: it was cut short."},
      {writeBytes("cut-back.jpg", cutJpeg + "\xff\xd9"),
       "The JPEG file's picture data end before its picture does: it was cut short."},
      {writeBytes("twelve.jpg", twelveBits), "The JPEG file is damaged: Unsupported JPEG data precision 12."},
      // 640 GB of maps, from a header of a few bytes: refused before any decoding.
      {writeBytes("huge.png", pngHeader(100000, 100000)),
       "At 100000 x 100000 pixels it needs about 640.0 GB of memory, and "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(core->loadImage(good, false));
    const std::string before = core->picturePath;
    sceneMesh();
    std::string problem;
    EXPECT_TRUE(core->readPicture(c.path, &problem).empty());
    EXPECT_EQ(problem.substr(0, c.reason.size()), c.reason);
    // The core warns of nothing itself: the caller tells the user. (A cut-short file still makes the
    // PNG library print its own error.)
    testing::internal::CaptureStderr();
    EXPECT_FALSE(core->loadImage(c.path, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("WARN"), std::string::npos);
    EXPECT_TRUE(core->picture.empty());
    EXPECT_TRUE(core->labelMap.empty());
    EXPECT_TRUE(core->backgroundPicture.empty());
    EXPECT_TRUE(core->meshes.empty());
    EXPECT_EQ(core->picturePath, before);
    EXPECT_EQ(core->activeMesh->type, PrimitiveNone);
  }
  // A whole JPEG is read.
  EXPECT_EQ(core->readPicture(writeBytes("whole.jpg", std::string(jpeg.begin(), jpeg.end()))).size(), cv::Size(64, 48));
}

// A FIFO in place of the picture has no writer: opening it as a file would wait for ever.
TEST_F(PictureFileTest, APictureThatIsAFifoIsRefusedWithoutWaiting) {
  const std::string fifo = (folder / "fifo.png").string();
  std::string problem;
  EXPECT_TRUE(endsWithoutWaitingOnFifo(fifo, [&] { core->readPicture(fifo, &problem); }));
  EXPECT_EQ(problem, "It is not a regular file.");
}

// Bytes the process has read from files so far.
std::uint64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

// The header of a BMP of width x height pixels (24 bits, the 40-byte information header).
std::string bmpHeader(std::uint32_t width, std::uint32_t height) {
  std::string header = "BM" + std::string(12, '\0');
  const auto put32 = [&header](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>((value >> shift) & 0xff);
  };
  put32(40);
  put32(width);
  put32(height);
  return header + std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0');
}

// The start of a baseline JPEG of width x height pixels: its start-of-frame segment, no data.
std::string jpegStart(std::uint16_t width, std::uint16_t height) {
  std::string start("\xff\xd8\xff\xc0\x00\x11\x08", 7);
  for (std::uint16_t value : {height, width}) {
    start += static_cast<char>(value >> 8);
    start += static_cast<char>(value & 0xff);
  }
  return start + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// A file whose first bytes are a picture's header, or another format's, followed by 100 MB (a hole
// the file system stores as nothing): refused from its header, without the 100 MB being read.
TEST_F(PictureFileTest, AFileIsRefusedFromItsFirstBytesWithoutBeingReadWhole) {
  constexpr std::uintmax_t kFileBytes = std::uintmax_t(100) << 20;
  const std::string larger = "At 104.9 MB the file is larger than a picture of 64 x 48 pixels can be";
  struct Case {
    const char* name;
    std::string start;
    std::string reason;  // its start
  };
  const Case cases[] = {
      {"another format", "GIF89a\x40\x00\x30\x00", kNotAnOpenedFormat},
      {"a PNG", pngHeader(64, 48), larger},
      {"a BMP", bmpHeader(64, 48), larger},
      {"a JPEG", jpegStart(64, 48), larger},
      {"a PNG too large for the memory", pngHeader(100000, 100000), "At 100000 x 100000 pixels it needs about 640.0 GB"},
  };
  ASSERT_TRUE(core->loadImage(writePicture("picture.png"), false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeBytes("large", c.start);
    fs::resize_file(path, kFileBytes);
    std::string problem;
    const std::uint64_t before = bytesRead();
    EXPECT_TRUE(core->readPicture(path, &problem).empty());
    EXPECT_LT(bytesRead() - before, std::uint64_t(8) << 20);
    EXPECT_EQ(problem.substr(0, c.reason.size()), c.reason);
  }
  // The background's size is known from the header too.
  const std::string path = writeBytes("background", pngHeader(4000, 3000));
  fs::resize_file(path, kFileBytes);
  std::string problem;
  const std::uint64_t before = bytesRead();
  EXPECT_FALSE(core->setBackgroundFromFile(path, &problem));
  EXPECT_LT(bytesRead() - before, std::uint64_t(8) << 20);
  EXPECT_EQ(problem, "The background picture is 4000 x 3000 pixels; it must have the picture's size, 64 x 48 pixels.");
}

// Files longer than the first bytes read for the header are read whole after it and decoded, PNG,
// JPEG and BMP alike; one a few bytes short of its picture is not.
TEST_F(PictureFileTest, APictureFileLargerThanItsHeaderReadIsReadWholeAndDecoded) {
  cv::Mat noise(1600, 1600, CV_8UC3);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
  for (const char* extension : {".png", ".jpg", ".bmp"}) {
    SCOPED_TRACE(extension);
    std::vector<uchar> encoded;
    ASSERT_TRUE(cv::imencode(extension, noise, encoded, {cv::IMWRITE_JPEG_QUALITY, 100}));
    ASSERT_GT(encoded.size(), std::size_t(4) << 20);
    const std::string bytes(encoded.begin(), encoded.end());
    std::string problem;
    const cv::Mat read = core->readPicture(writeBytes(std::string("noise") + extension, bytes), &problem);
    ASSERT_EQ(read.size(), noise.size()) << problem;
    EXPECT_EQ(cv::norm(read, cv::imdecode(encoded, cv::IMREAD_COLOR), cv::NORM_INF), 0);
    problem.clear();
    EXPECT_TRUE(core->readPicture(writeBytes(std::string("short") + extension, bytes.substr(0, bytes.size() - 100)),
                                  &problem)
                    .empty());
    // Only the whole file shows that a JPEG's end marker is missing.
    if (std::string(extension) == ".jpg")
      EXPECT_EQ(problem, "The JPEG file ends before its picture does: it was cut short.");
    else
      EXPECT_FALSE(problem.empty());
  }
}

// The picture of the report: 30000 x 30000 pixels, 2.6 MB as a PNG, which the image library accepts.
// The process gets 2 GiB of address space more than it has, in a child of its own.
TEST_F(PictureFileTest, APictureWhoseMapsExceedTheMemoryLeftIsRefusedBeforeDecoding) {
  const std::string path = writeBytes("30000.png", pngHeader(30000, 30000));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::uint64_t limit = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (std::uint64_t(2) << 30);
    const rlimit addressSpace{limit, limit};
    if (setrlimit(RLIMIT_AS, &addressSpace) != 0) _exit(2);
    std::string problem;
    const bool refused = core->readPicture(path, &problem).empty();
    const std::string expected = "At 30000 x 30000 pixels it needs about 57.6 GB of memory, and 2.1 GB are free.";
    _exit(refused && problem == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The address space mapped now.
std::uint64_t mappedBytes() {
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// A smooth picture, whose PNG file is small beside its pixels.
cv::Mat gradient(int cols, int rows, int shift) {
  cv::Mat picture(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b((x + shift) / 8 % 256, (y + shift) / 8 % 256, (x + y) / 16 % 256);
  return picture;
}

// Opening a picture gives the open picture's maps (18 bytes a pixel) back before it makes the new
// ones: under an address-space limit that leaves 56 of the 64 bytes a pixel a picture is reckoned
// at, a picture of the open one's size is let in, and opens, while one of twice as many pixels is
// refused. Run in a process of its own, started afresh, with the limit. (A thread the load started
// may still map its stack and heap, some 70 MB, after the limit is set: the picture is large enough
// for the margins to hold it.)
TEST_F(PictureFileTest, APictureOfTheOpenOnesSizeOpensWhereTheOpenOnesMapsAreGivenBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int cols = 4000, rows = 3000;
  const std::string first = write("first.png", gradient(cols, rows, 0));
  const std::string second = write("second.png", gradient(cols, rows, 5));
  const std::string twice = write("twice.png", gradient(cols, 2 * rows, 0));
  const auto openUnderTheLimit = [&] {
    if (!core->loadImage(first, false)) _exit(3);
    const std::uint64_t limit = mappedBytes() + std::uint64_t(cols) * rows * 56;
    const rlimit addressSpace{limit, limit};
    if (setrlimit(RLIMIT_AS, &addressSpace) != 0) _exit(2);
    std::string problem;
    if (!core->readPicture(twice, &problem).empty() || problem.substr(0, 24) != "At 4000 x 6000 pixels it") _exit(4);
    const cv::Mat picture = core->readPicture(second, &problem);
    if (picture.empty()) {
      std::cerr << "refused: " << problem << std::endl;
      _exit(5);
    }
    if (!core->loadImage(second, picture, false, &problem)) {
      std::cerr << "not opened: " << problem << std::endl;
      _exit(6);
    }
    _exit(core->picturePath == second && core->labelsValid && !core->nearestLabelMap.empty() ? 0 : 7);
  };
  EXPECT_EXIT(openUnderTheLimit(), testing::ExitedWithCode(0), "");
}

// While it exists, the bytes of the matrices alive (made through the default allocator after it
// was made) are counted, with their highest count.
class LiveMatrixBytes : public cv::MatAllocator {
public:
  LiveMatrixBytes() : previous_(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
  ~LiveMatrixBytes() override { cv::Mat::setDefaultAllocator(previous_); }
  LiveMatrixBytes(const LiveMatrixBytes&) = delete;
  LiveMatrixBytes& operator=(const LiveMatrixBytes&) = delete;

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usageFlags) const override {
    cv::UMatData* made = previous_->allocate(dims, sizes, type, data, step, flags, usageFlags);
    made->currAllocator = this;
    if (!data) {
      const std::int64_t now = live_ += static_cast<std::int64_t>(made->size);
      for (std::int64_t high = peak_; now > high && !peak_.compare_exchange_weak(high, now);) {
      }
    }
    return made;
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override {
    return previous_->allocate(data, accessFlags, usageFlags);
  }
  void deallocate(cv::UMatData* data) const override {
    if (data && !(data->flags & cv::UMatData::USER_ALLOCATED)) live_ -= static_cast<std::int64_t>(data->size);
    if (data) data->currAllocator = previous_;
    previous_->deallocate(data);
  }

  std::int64_t live() const { return live_; }
  std::int64_t peak() const { return peak_; }
  void resetPeak() { peak_ = live_.load(); }

private:
  cv::MatAllocator* previous_;
  mutable std::atomic<std::int64_t> live_{0};
  mutable std::atomic<std::int64_t> peak_{0};
};

// Opening a picture releases the maps of the open one (picture, background, label, distance and
// nearest-label maps: 18 bytes a pixel) before it makes the new ones, which take as many: the two
// sets never live side by side.
TEST_F(PictureFileTest, OpeningAPictureReleasesTheOpenOnesMapsBeforeMakingTheNewOnes) {
  const int cols = 1000, rows = 800;
  const std::int64_t pixels = std::int64_t(cols) * rows;
  LiveMatrixBytes counted;
  ASSERT_TRUE(core->loadImage(write("first.png", gradient(cols, rows, 0)), false));
  const cv::Mat picture = core->readPicture(write("second.png", gradient(cols, rows, 5)));
  ASSERT_FALSE(picture.empty());
  // The open picture's maps and the new picture.
  EXPECT_EQ(counted.live(), 21 * pixels);
  counted.resetPeak();
  ASSERT_TRUE(core->loadImage("second.png", picture, false));
  EXPECT_EQ(counted.live(), 18 * pixels);
  // The new maps with the new picture (18), and the work maps of the edges and labels beside them
  // (8-bit edge images, a float copy of one, the labels' mask: under 12): far from the 36 of the
  // new maps beside the old.
  EXPECT_LE(counted.peak(), 30 * pixels);
  // Its matrices go before the counter does.
  core.reset();
}

// A background of another size would put the texture of other places behind the meshes.
TEST_F(PictureFileTest, OnlyABackgroundOfThePicturesSizeIsTaken) {
  std::string problem;
  EXPECT_FALSE(core->setBackgroundFromFile(write("coffee.png", photograph()), &problem)) << "no picture";
  EXPECT_EQ(problem, "There is no picture to give a background to.");

  ASSERT_TRUE(core->loadImage(write("coffee.png", photograph()), false));
  const cv::Mat kept = core->getBackground();
  cv::Mat small, flipped;
  cv::resize(photograph(), small, {}, 0.5, 0.5, cv::INTER_AREA);
  cv::flip(photograph(), flipped, 1);
  for (const char* extension : {".png", ".bmp"}) {
    SCOPED_TRACE(extension);
    const std::string path = write(std::string("small") + extension, small);
    EXPECT_FALSE(core->setBackgroundFromFile(path, &problem));
    EXPECT_EQ(problem, "The background picture is " + std::to_string(small.cols) + " x " + std::to_string(small.rows) +
                           " pixels; it must have the picture's size, " + std::to_string(flipped.cols) + " x " +
                           std::to_string(flipped.rows) + " pixels.");
    EXPECT_EQ(core->getBackground().data, kept.data);
  }
  // A TIFF, of the picture's size or not, has no size read before decoding.
  for (const cv::Mat& tiff : {small, flipped}) {
    EXPECT_FALSE(core->setBackgroundFromFile(write("background.tiff", tiff), &problem));
    EXPECT_EQ(problem, kNotAnOpenedFormat);
    EXPECT_EQ(core->getBackground().data, kept.data);
  }
  // The header of a PNG of 30000 x 30000 pixels: refused from the header, before any decoding
  // (which would need gigabytes).
  EXPECT_FALSE(core->setBackgroundFromFile(writeBytes("huge.png", pngHeader(30000, 30000)), &problem));
  EXPECT_EQ(problem.substr(0, 57), "The background picture is 30000 x 30000 pixels; it must h");
  EXPECT_EQ(core->getBackground().data, kept.data);
  // A JPEG stored a quarter turned, with the orientation tag that turns it upright: its header
  // gives the size the other way round.
  cv::Mat turned;
  cv::rotate(flipped, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
  std::vector<uchar> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", turned, jpeg));
  const std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
  const std::string tagged = std::string(jpeg.begin(), jpeg.begin() + 2) + "\xff\xe1" + std::string(1, '\0') +
                             static_cast<char>(exif.size() + 2) + exif + std::string(jpeg.begin() + 2, jpeg.end());
  ASSERT_TRUE(core->setBackgroundFromFile(writeBytes("upright.jpg", tagged), &problem)) << problem;
  EXPECT_EQ(core->getBackground().size(), flipped.size());
  ASSERT_TRUE(core->setBackgroundFromFile(write("flipped.png", flipped), &problem));
  EXPECT_EQ(cv::norm(core->getBackground(), flipped, cv::NORM_INF), 0.0);
}

}  // namespace
