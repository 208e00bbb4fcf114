#include "TextureUploadThread.h"

#include "GLTestContext.h"
#include "PictureTextureUpload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_0>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

cv::Mat noise(cv::Size size) {
  cv::Mat picture(size, CV_8UC3);
  cv::RNG(size.area()).fill(picture, cv::RNG::UNIFORM, 0, 256);
  return picture;
}

// Waits up to ten seconds for the upload to finish.
bool finishes(const TextureUpload& upload) {
  QElapsedTimer clock;
  clock.start();
  while (!upload.finished() && clock.elapsed() < 10000) QThread::msleep(2);
  return upload.finished();
}

// A texture made on the thread is complete when the upload reads as made, and the context it
// shares with holds it whole, every level as it was handed in.
TEST(TextureUploadThread, MakesTheWholeTextureInAContextSharingWithTheCallers) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  TextureUploadThread thread(gl.openGLContext());
  ASSERT_TRUE(thread.available());
  EXPECT_TRUE(thread.sharesWith(gl.openGLContext()));
  // Large enough for several bands; odd sides are scaled to powers of two.
  const std::vector<cv::Mat> levels = pictureTextureLevels(noise({1500, 900}), 16384);
  const std::shared_ptr<TextureUpload> upload = thread.upload(levels);
  ASSERT_TRUE(finishes(*upload));
  ASSERT_EQ(upload->state(), TextureUpload::State::Made);
  const int name = upload->take();
  ASSERT_TRUE(gl.functions()->glIsTexture(static_cast<GLuint>(name)));
  gl.functions()->glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
  const std::vector<cv::Mat> made = boundTextureLevels(gl.functions());
  ASSERT_EQ(made.size(), levels.size());
  for (size_t level = 0; level < levels.size(); ++level)
    EXPECT_EQ(cv::norm(made[level], levels[level], cv::NORM_INF), 0) << "level " << level;
  const GLuint texture = static_cast<GLuint>(name);
  gl.functions()->glDeleteTextures(1, &texture);
}

// A texture given up leaves no texture behind, whether it was made already (the thread deletes
// it), being made (deleted once made) or not begun (never made).
TEST(TextureUploadThread, LeavesNoTextureGivenUp) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  TextureUploadThread thread(gl.openGLContext());
  ASSERT_TRUE(thread.available());
  const std::vector<cv::Mat> levels = pictureTextureLevels(noise({2048, 2048}), 16384);

  const std::shared_ptr<TextureUpload> made = thread.upload(levels);
  ASSERT_TRUE(finishes(*made));
  ASSERT_EQ(made->state(), TextureUpload::State::Made);
  ASSERT_GT(made->take(), 0);
  thread.abandon(made);
  // The next is given up at once, while the thread is still busy with the one before it, so before
  // it begins; the one before is most likely given up while the thread makes it.
  const std::shared_ptr<TextureUpload> running = thread.upload(levels);
  const std::shared_ptr<TextureUpload> queued = thread.upload(levels);
  thread.abandon(queued);
  QThread::msleep(20);
  thread.abandon(running);
  EXPECT_EQ(running->state(), TextureUpload::State::Abandoned);
  // The thread takes its work in order: once this one is made, the others have been dealt with.
  const std::shared_ptr<TextureUpload> last = thread.upload(pictureTextureLevels(noise({8, 8}), 16384));
  ASSERT_TRUE(finishes(*last));
  ASSERT_EQ(last->state(), TextureUpload::State::Made);

  QOpenGLFunctions_2_0* f = gl.functions();
  EXPECT_TRUE(f->glIsTexture(static_cast<GLuint>(last->take())));
  for (const auto& given : {made, running, queued})
    EXPECT_FALSE(f->glIsTexture(static_cast<GLuint>(given->take())));
  EXPECT_EQ(queued->take(), 0) << "a texture given up before it was begun is not made";
}

// Without a context to share with there is no thread: an upload ends at once, its levels kept for
// the caller to upload itself.
TEST(TextureUploadThread, WithoutASharedContextAnUploadHandsItsLevelsBack) {
  TextureUploadThread thread(nullptr);
  EXPECT_FALSE(thread.available());
  const std::shared_ptr<TextureUpload> upload = thread.upload(pictureTextureLevels(noise({64, 32}), 16384));
  EXPECT_EQ(upload->state(), TextureUpload::State::Unavailable);
  ASSERT_FALSE(upload->levels().empty());
  EXPECT_EQ(upload->levels()[0].size(), cv::Size(64, 32));
}

}  // namespace
