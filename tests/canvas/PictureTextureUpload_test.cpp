#include "PictureTextureUpload.h"

#include "GLHelpers.h"
#include "GLTestContext.h"

#include <GL/glu.h>
#include <QOpenGLFunctions_2_0>
#include <gtest/gtest.h>

#include <string>

namespace {

// A picture of noise, so that every level's rounding shows.
cv::Mat noise(cv::Size size) {
  cv::Mat picture(size, CV_8UC3);
  cv::RNG(size.area()).fill(picture, cv::RNG::UNIFORM, 0, 256);
  return picture;
}

// The texture of the levels, uploaded band by band, holds exactly the levels gluBuild2DMipmaps
// makes of the same power-of-two picture, down to 1 x 1 (odd sides are scaled to powers of two
// as GLU scales them; 2048 x 1024 takes more than one band).
TEST(PictureTextureUpload, HoldsTheMipmapsGluMakes) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  QOpenGLFunctions_2_0* f = gl.functions();
  for (const cv::Size size : {cv::Size(37, 21), cv::Size(64, 64), cv::Size(1, 5), cv::Size(300, 3), cv::Size(2048, 1024)}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const std::vector<cv::Mat> levels = pictureTextureLevels(noise(size), 16384);
    ASSERT_FALSE(levels.empty());

    GLuint glu = 0;
    f->glGenTextures(1, &glu);
    f->glBindTexture(GL_TEXTURE_2D, glu);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, levels[0].cols, levels[0].rows, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                      levels[0].data);
    const std::vector<cv::Mat> expected = boundTextureLevels(f);
    f->glDeleteTextures(1, &glu);

    PictureTextureUpload upload(f, levels);
    int bands = 0;
    while (upload.uploadBand()) ++bands;
    EXPECT_EQ(upload.uploadBand(), false);
    const int name = upload.release();
    ASSERT_GT(name, 0);
    GLint bound = 0;
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, name);
    const std::vector<cv::Mat> uploaded = boundTextureLevels(f);
    ASSERT_EQ(uploaded.size(), expected.size());
    for (size_t level = 0; level < expected.size(); ++level) {
      ASSERT_EQ(uploaded[level].size(), expected[level].size()) << "level " << level;
      EXPECT_EQ(cv::norm(uploaded[level], expected[level], cv::NORM_INF), 0) << "level " << level;
    }
    if (size.width == 2048) {
      EXPECT_GE(bands, 2);
    }
    const GLuint texture = static_cast<GLuint>(name);
    f->glDeleteTextures(1, &texture);
  }
}

TEST(PictureTextureUpload, ScalesToPowersOfTwoAsGluDoesAndWithinTheLargestSide) {
  EXPECT_EQ(pictureTextureLevels(noise({4000, 3000}), 16384)[0].size(), cv::Size(4096, 2048));
  EXPECT_EQ(pictureTextureLevels(noise({37, 21}), 16384)[0].size(), cv::Size(32, 16));
  EXPECT_EQ(pictureTextureLevels(noise({3, 6}), 16384)[0].size(), cv::Size(4, 8));
  EXPECT_EQ(pictureTextureLevels(noise({600, 100}), 256)[0].size(), cv::Size(256, 64));
  EXPECT_TRUE(pictureTextureLevels(cv::Mat(), 16384).empty());
}

// An upload not finished deletes its texture and gives no name.
TEST(PictureTextureUpload, AnUnfinishedUploadLeavesNoTexture) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  QOpenGLFunctions_2_0* f = gl.functions();
  GLint name = 0;
  {
    PictureTextureUpload upload(f, pictureTextureLevels(noise({2048, 1024}), 16384));
    ASSERT_TRUE(upload.uploadBand());
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    ASSERT_TRUE(f->glIsTexture(static_cast<GLuint>(name)));
    EXPECT_EQ(upload.release(), -1);
  }
  EXPECT_FALSE(f->glIsTexture(static_cast<GLuint>(name)));
}

// A texture taken into the context that draws with it is bound there in replace mode with alpha
// blending on, whatever that context had before.
TEST(PictureTextureUpload, AUsedTextureIsBoundInReplaceModeWithBlending) {
  GLTestContext gl(16, 16);
  ASSERT_TRUE(gl.valid());
  QOpenGLFunctions_2_0* f = gl.functions();
  PictureTextureUpload upload(f, pictureTextureLevels(noise({8, 8}), 16384));
  while (upload.uploadBand()) {
  }
  const int name = upload.release();
  ASSERT_GT(name, 0);
  f->glBindTexture(GL_TEXTURE_2D, 0);
  f->glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  f->glDisable(GL_BLEND);
  f->glBlendFunc(GL_ONE, GL_ZERO);

  usePictureTexture(f, name);
  GLint bound = 0, mode = 0, source = 0, destination = 0;
  f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  f->glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  f->glGetIntegerv(GL_BLEND_SRC, &source);
  f->glGetIntegerv(GL_BLEND_DST, &destination);
  EXPECT_EQ(bound, name);
  EXPECT_EQ(mode, GL_REPLACE);
  EXPECT_TRUE(f->glIsEnabled(GL_BLEND));
  EXPECT_EQ(source, GL_SRC_ALPHA);
  EXPECT_EQ(destination, GL_ONE_MINUS_SRC_ALPHA);
  const GLuint texture = static_cast<GLuint>(name);
  f->glDeleteTextures(1, &texture);
}

}  // namespace
