/*
 * Computes a viewport from a pinhole camera without a GL context: setCamera derives the viewport,
 * projection and modelview arrays once, and project, projectToImage and unproject apply them in
 * GLU's order. The matrices are column-major doubles whose entries have been rounded to float, and
 * local helpers transform, multiply and invert them. readDepth looks up a depth buffer filled by
 * the test, and the texture calls keep pictures in a map and record every deleted name.
 */
#include "FakeViewport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265359;

void identity(double m[16]) {
  std::fill(m, m + 16, 0.0);
  m[0] = m[5] = m[10] = m[15] = 1.0;
}

// GL keeps its matrices in single precision.
void roundToFloat(double m[16]) {
  // Each entry goes through float and back, so the later double arithmetic starts from the values
  // GL would hold.
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(m[i]);
}

// out = m v for a column-major m.
void transform(const double m[16], const double v[4], double out[4]) {
  for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
}

void multiply(const double a[16], const double b[16], double out[16]) {
  // Column c of out is a applied to column c of b, the same layout transform uses.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      out[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
}

// Inverse of a column-major 4x4 matrix by cofactors; false when singular.
bool invert(const double m[16], double out[16]) {
  // Each inv entry is a cofactor placed transposed, which gives the adjugate. The determinant is
  // its expansion along the first column, and only an exact zero counts as singular.
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0) return false;
  for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
  return true;
}

}  // namespace

FakeViewport::FakeViewport() : FakeViewport(Camera{}) {}

FakeViewport::FakeViewport(const Camera& camera) { setCamera(camera); }

void FakeViewport::setCamera(const Camera& camera) {
  camera_ = camera;
  viewport[0] = 0;
  viewport[1] = 0;
  // Width W - 1 but height H: the default 1000 by 800 camera gives (0, 0, 999, 800).
  viewport[2] = camera.width - 1;
  viewport[3] = camera.height;

  // The canvas computes the clipping range in single precision from its float camera.
  const float d = static_cast<float>((camera.eye - camera.centre).norm());
  const float h = static_cast<float>(2.0 * d * std::tan(camera.fovY / 2.0 * kPi / 180.0));
  const double zNear = std::max(d - h, 0.5f);
  const double zFar = d + h;
  const double aspect = static_cast<double>(camera.width) / camera.height;
  // gluPerspective's own formulas, so that the single-precision entries round alike.
  const double radians = camera.fovY / 2 * M_PI / 180;
  // With the defaults the cotangent of 12.5° is about 4.511 and the aspect is 1.25, so entry 0 is
  // about 3.609.
  const double cotangent = std::cos(radians) / std::sin(radians);
  const double deltaZ = zFar - zNear;
  identity(projection);
  projection[0] = cotangent / aspect;
  projection[5] = cotangent;
  projection[10] = -(zFar + zNear) / deltaZ;
  // Entry 11 is row 3, column 2, which makes clip w = -z in eye space; entry 15 is cleared so w
  // has no constant term.
  projection[11] = -1.0;
  projection[14] = -2.0 * zNear * zFar / deltaZ;
  projection[15] = 0.0;
  roundToFloat(projection);

  // gluLookAt works in single precision.
  OpenMesh::Vec3f forward = OpenMesh::Vec3f(camera.centre - camera.eye).normalized();
  OpenMesh::Vec3f side = OpenMesh::cross(forward, OpenMesh::Vec3f(camera.up)).normalized();
  OpenMesh::Vec3f upward = OpenMesh::cross(side, forward);
  double rotation[16];
  identity(rotation);
  // Column i holds the i-th components of side, upward and -forward, so those three vectors are
  // the rotation's rows.
  for (int i = 0; i < 3; ++i) {
    rotation[i * 4 + 0] = side[i];
    rotation[i * 4 + 1] = upward[i];
    rotation[i * 4 + 2] = -forward[i];
  }
  roundToFloat(rotation);
  // gluLookAt ends with glTranslated(-eye), which GL applies to the float matrix in float
  // arithmetic, column by column: m[12 + r] = m[r] x + m[4 + r] y + m[8 + r] z + m[12 + r].
  std::copy(rotation, rotation + 16, modelview);
  const float x = static_cast<float>(-camera.eye[0]);
  const float y = static_cast<float>(-camera.eye[1]);
  const float z = static_cast<float>(-camera.eye[2]);
  // Each sum uses the float-rounded rotation and the float eye, so the translation column carries
  // float rounding before it is stored as a double.
  for (int r = 0; r < 4; ++r) {
    const float column = static_cast<float>(rotation[r]) * x + static_cast<float>(rotation[4 + r]) * y +
                         static_cast<float>(rotation[8 + r]) * z + static_cast<float>(rotation[12 + r]);
    modelview[12 + r] = column;
  }
}

OpenMesh::Vec3d FakeViewport::project(const OpenMesh::Vec3d& world) {
  ++projectCalls;
  const double in[4] = {world[0], world[1], world[2], 1.0};
  double eyeSpace[4], clip[4];
  transform(modelview, in, eyeSpace);
  transform(projection, eyeSpace, clip);
  if (clip[3] == 0.0) return {0, 0, 0};
  const double x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
  // Maps the normalised range -1..1 onto the viewport and depth onto 0..1; the default camera
  // sends the world origin to x 499.5 and y 400.
  return {(x * 0.5 + 0.5) * viewport[2] + viewport[0], (y * 0.5 + 0.5) * viewport[3] + viewport[1], z * 0.5 + 0.5};
}

cv::Point FakeViewport::projectToImage(const OpenMesh::Vec3d& world, double* depth) {
  const OpenMesh::Vec3d w = project(world);
  // Centres the picture in the widget. A 640 by 480 picture in the default widget gives offsets
  // 180 and 160, so the origin's (499.5, 400) becomes (319, 240), with x truncated toward zero and
  // y not flipped.
  const int offsetX = (camera_.width - pictureCols) / 2;
  const int offsetY = (camera_.height - pictureRows) / 2;
  if (depth) *depth = w[2];
  return {static_cast<int>(w[0]) - offsetX, static_cast<int>(w[1]) - offsetY};
}

OpenMesh::Vec3d FakeViewport::unproject(const OpenMesh::Vec3d& window) {
  ++unprojectCalls;
  double combined[16], inverse[16];
  // Inverts projection times modelview as one matrix and maps window coordinates back to -1..1
  // before applying it, which reverses project; a singular product yields the origin.
  multiply(projection, modelview, combined);
  if (!invert(combined, inverse)) return {0, 0, 0};
  const double in[4] = {(window[0] - viewport[0]) / viewport[2] * 2 - 1, (window[1] - viewport[1]) / viewport[3] * 2 - 1,
                        2 * window[2] - 1, 1.0};
  double out[4];
  transform(inverse, in, out);
  if (out[3] == 0.0) return {0, 0, 0};
  return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

double FakeViewport::readDepth(const cv::Point& pixel) {
  // With no buffer set, or a pixel outside it, the result is 1.0, the far end of the depth range.
  // Rows are indexed by pixel.y as it stands.
  if (depthBuffer.empty() || pixel.x < 0 || pixel.y < 0 || pixel.x >= depthBuffer.cols || pixel.y >= depthBuffer.rows)
    return 1.0;
  return depthBuffer.at<float>(pixel.y, pixel.x);
}

int FakeViewport::createTexture(const cv::Mat& picture) {
  // Names start at 1 and only grow, so a deleted name is never handed out again. The clone keeps
  // later edits to the caller's picture out of the stored texture.
  const int name = nextTexture_++;
  textures[name] = picture.clone();
  return name;
}

void FakeViewport::deleteTexture(int name) {
  // An unknown name leaves the map unchanged but is still recorded.
  textures.erase(name);
  deletedTextures.push_back(name);
}
