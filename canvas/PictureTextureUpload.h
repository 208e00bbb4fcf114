#pragma once

#include <opencv2/core.hpp>

#include <vector>

class QOpenGLFunctions_2_0;

// The mipmap levels of a picture's texture: the 8-bit picture (BGR; grey and BGRA are converted)
// scaled to power-of-two sides as gluBuild2DMipmaps scales them (halved further while a side
// exceeds maxSide), then each level half the last as gluBuild2DMipmaps halves it, down to 1 x 1;
// empty for an empty picture or one of another type. Needs no GL: it may run on any thread.
std::vector<cv::Mat> pictureTextureLevels(const cv::Mat& picture, int maxSide);

// Makes a mipmapped 2D texture of such levels a band of rows at a time, so that its maker can
// serve its events between the bands. Construction makes the texture and reserves its levels;
// each uploadBand() fills the next band; a finished texture is taken with release(), which leaves
// it bound; an unfinished one is deleted with the upload. Every call needs the context whose
// function table gl is current.
class PictureTextureUpload {
public:
  PictureTextureUpload(QOpenGLFunctions_2_0* gl, std::vector<cv::Mat> levels);
  ~PictureTextureUpload();
  PictureTextureUpload(const PictureTextureUpload&) = delete;
  PictureTextureUpload& operator=(const PictureTextureUpload&) = delete;

  // Uploads the next band of about a few megabytes; false once every level is complete.
  bool uploadBand();
  bool finished() const;
  // The finished texture's name, given up by the upload; -1 when there were no levels or the
  // upload is not finished.
  int release();

private:
  QOpenGLFunctions_2_0* gl_;
  std::vector<cv::Mat> levels_;
  unsigned int name_ = 0;
  size_t level_ = 0;  // the level being uploaded
  int row_ = 0;       // its first row not yet uploaded
};

// Binds a picture texture in the current context of gl, in replace mode and with blending on, as
// the drawing of textured meshes needs them: texture objects are shared between contexts, these
// settings are not.
void usePictureTexture(QOpenGLFunctions_2_0* gl, int name);
