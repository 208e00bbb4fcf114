/*
 * Tests GLViewportInterface, the adapter between world points and the canvas's GL window and
 * picture. The tests cover pixel mapping by projectToImage, agreement of project, projectToImage
 * and unproject with FakeViewport under the canvas's real camera, depth-buffer reads, and texture
 * creation and deletion. Each test gets a fresh QGLWindow. showAt must run before any call that
 * reads GL matrices or the depth buffer, because it makes the context current and loads the
 * projection.
 */
#include "GLViewportInterface.h"

#include "FakeViewport.h"
#include "ModalAnswerer.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QOpenGLFunctions_2_0>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// An adapter whose projection is replaced: projectToImage must go through it.
class FixedProjection : public GLViewportInterface {
public:
  using GLViewportInterface::GLViewportInterface;
  // Returns the stored window coordinates for any point, so projectToImage's own arithmetic is
  // tested in isolation.
  OpenMesh::Vec3d project(const OpenMesh::Vec3d&) override { return window; }
  OpenMesh::Vec3d window;
};

class ViewportTest : public ::testing::Test {
protected:
  void SetUp() override { canvas = std::make_unique<QGLWindow>(); }

  // Shows the canvas at w x h with its GL context current and the camera's matrices loaded.
  void showAt(int w, int h, const QVector3D& eye = QVector3D(0, 0, 5), const QVector3D& up = QVector3D(0, 1, 0)) {
    canvas->resize(w, h);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    // The resize may land after the window is exposed, so this polls for up to 200 × 10 ms until
    // the widget size matches.
    for (int i = 0; i < 200 && (canvas->widgetWidth != w || canvas->widgetHeight != h); ++i) QTest::qWait(10);
    ASSERT_EQ(canvas->widgetWidth, w);
    ASSERT_EQ(canvas->widgetHeight, h);
    canvas->makeCurrent();
    canvas->eye = eye;
    canvas->up = up;
    // Marks the camera changed so setupProjection rebuilds the matrices from the new eye and up.
    canvas->cameraDirty = true;
    canvas->setupProjection();
  }

  // Gives the fake the same width, height, fovY, eye, centre and up as the canvas, so any
  // disagreement lies in the projection maths itself.
  FakeViewport::Camera cameraOfCanvas() const {
    FakeViewport::Camera camera;
    camera.width = canvas->widgetWidth;
    camera.height = canvas->widgetHeight;
    camera.fovY = canvas->fovY;
    camera.eye = OpenMesh::Vec3d(canvas->eye.x(), canvas->eye.y(), canvas->eye.z());
    camera.centre = OpenMesh::Vec3d(canvas->centre.x(), canvas->centre.y(), canvas->centre.z());
    camera.up = OpenMesh::Vec3d(canvas->up.x(), canvas->up.y(), canvas->up.z());
    return camera;
  }

  ModalAnswerer answerer;
  std::unique_ptr<QGLWindow> canvas;
};

TEST_F(ViewportTest, ProjectToImageCountsFromThePicturesLowerLeftCorner) {
  canvas->widgetWidth = 800;
  canvas->widgetHeight = 600;
  canvas->displayedPicture = cv::Mat(480, 640, CV_8UC3);
  FixedProjection viewport(canvas.get());
  struct Case {
    OpenMesh::Vec3d window;
    cv::Point expected;
  };
  // Widget 800×600 and picture 640×480 give offsets of 80 and 60. First case: 100.7−80 = 20.7 →
  // 20, and 60.2−60 = 0.2 → 0. Second case: 79.9−80 = −0.1 → −1, so the result is floored, not
  // truncated. Third case: 639.99 → 639 and 479.5 → 479. The depth output equals the window z.
  const Case cases[] = {{{100.7, 60.2, 0.25}, {20, 0}}, {{79.9, 50, 0.5}, {-1, -10}}, {{719.99, 539.5, 0.75}, {639, 479}}};
  for (const Case& c : cases) {
    viewport.window = c.window;
    double depth = -1;
    EXPECT_EQ(viewport.projectToImage({0, 0, 0}, &depth), c.expected);
    EXPECT_EQ(depth, c.window[2]);
    EXPECT_EQ(viewport.projectToImage({0, 0, 0}, nullptr), c.expected);
  }
  // The halving rounds down, so the one extra pixel of width does not move the result.
  canvas->widgetWidth = 801;  // W - cols = 161: the offset is 80
  viewport.window = {100.7, 60.2, 0.25};
  EXPECT_EQ(viewport.projectToImage({0, 0, 0}, nullptr), cv::Point(20, 0));
}

// The test double must stay true to the real adapter over the canvas's real matrices.
TEST_F(ViewportTest, AgreesWithTheTestDoubleUnderTheCanvasCamera) {
  const std::vector<OpenMesh::Vec3d> points = {
      {0, 0, 0}, {0.3, -0.2, 0.1}, {-1.1, 0.7, -0.4}, {0.9, 0.95, 1.2}, {-0.05, -1.3, -1.5}};
  struct Case {
    QSize size;
    QVector3D eye, up;
  };
  // Odd sizes such as 801, 481, 1333×977 and 1001 exercise rounding of the centring offset. The
  // last two cases add an off-axis eye and a tilted up vector.
  const Case cases[] = {{{1000, 800}, {0, 0, 5}, {0, 1, 0}},
                        {{801, 600}, {0, 0, 5}, {0, 1, 0}},
                        {{640, 481}, {0, 0, 5}, {0, 1, 0}},
                        {{1333, 977}, {0, 0, 5}, {0, 1, 0}},
                        {{1001, 700}, {1.3f, 0.8f, 4.2f}, {0.1f, 1, 0}},
                        {{640, 480}, {-2.5f, 3.1f, -1.7f}, {0, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " eye " << c.eye.x() << ","
                                    << c.eye.y() << "," << c.eye.z());
    showAt(c.size.width(), c.size.height(), c.eye, c.up);
    ov::ViewportInterface& real = *canvas->core->viewport;
    FakeViewport fake(cameraOfCanvas());
    // Both sides get the same 400×301 picture, whose odd height exercises the vertical offset.
    canvas->displayedPicture = cv::Mat(301, 400, CV_8UC3);
    fake.setPictureSize(400, 301);
    for (const OpenMesh::Vec3d& point : points) {
      const OpenMesh::Vec3d window = real.project(point);
      const OpenMesh::Vec3d expected = fake.project(point);
      EXPECT_NEAR(window[0], expected[0], 1e-6);
      EXPECT_NEAR(window[1], expected[1], 1e-6);
      EXPECT_NEAR(window[2], expected[2], 1e-9);
      double depth = 0, fakeDepth = 0;
      EXPECT_EQ(real.projectToImage(point, &depth), fake.projectToImage(point, &fakeDepth));
      EXPECT_NEAR(depth, fakeDepth, 1e-9);
      const OpenMesh::Vec3d back = real.unproject(window);
      const OpenMesh::Vec3d fakeBack = fake.unproject(window);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(back[k], fakeBack[k], 1e-6);
        // The round trip unproject(project(p)) must also give back p itself, not merely match the
        // fake.
        EXPECT_NEAR(back[k], point[k], 1e-4);
      }
    }
  }
}

TEST_F(ViewportTest, ReadsTheDepthBufferAndManagesTextures) {
  showAt(320, 240);
  ov::ViewportInterface& viewport = *canvas->core->viewport;
  QOpenGLFunctions_2_0* gl = canvas->gl;
  // Clearing to 0.25 and then to 1.0 shows that readDepth reads the buffer afresh at pixel (10,
  // 20) each time.
  gl->glClearDepth(0.25);
  gl->glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_NEAR(viewport.readDepth({10, 20}), 0.25, 1e-6);
  gl->glClearDepth(1.0);
  gl->glClear(GL_DEPTH_BUFFER_BIT);
  EXPECT_NEAR(viewport.readDepth({10, 20}), 1.0, 1e-6);

  const cv::Mat picture(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
  // The returned name must be a live GL texture until deleteTexture releases it.
  const int name = viewport.createTexture(picture);
  EXPECT_TRUE(gl->glIsTexture(name));
  viewport.deleteTexture(name);
  EXPECT_FALSE(gl->glIsTexture(name));
}

}  // namespace
