#include "QGLWindow.h"

#include "AdjustTool.h"
#include "BorderTool.h"
#include "ManipulateTool.h"
#include "MeshExpectations.h"
#include "ModalAnswerer.h"
#include "SweepTool.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QApplication>
#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLFunctions_2_0>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr double kPi = 3.14159265359;

double halfFovFitted(double degrees, double ratio) {
  return 2.0 * std::atan(std::tan(degrees / 2.0 * kPi / 180.0) * ratio) * 180.0 / kPi;
}

// A picture, bottom row first, whose every pixel has its own colour.
cv::Mat numberedPicture(int cols, int rows) {
  cv::Mat picture(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x)
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(x % 256, y % 256, 64 + 16 * (x / 256) + (y / 256));
  return picture;
}

class CanvasTest : public ::testing::Test {
protected:
  void SetUp() override { canvas = std::make_unique<QGLWindow>(); }

  // Shows the canvas at w x h and waits until its GL side has taken the size.
  void showAt(int w, int h) {
    canvas->resize(w, h);
    canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    waitForSize(w, h);
  }

  void waitForSize(int w, int h) {
    for (int i = 0; i < 200 && (canvas->widgetWidth != w || canvas->widgetHeight != h); ++i) QTest::qWait(10);
    ASSERT_EQ(canvas->widgetWidth, w);
    ASSERT_EQ(canvas->widgetHeight, h);
  }

  QPoint reportedPixelAt(int x, int y) {
    QSignalSpy spy(canvas.get(), &QGLWindow::mouseCoordsChanged);
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas.get(), &move);
    EXPECT_EQ(spy.count(), 1);
    return spy.isEmpty() ? QPoint(-2, -2) : QPoint(spy.first()[0].toInt(), spy.first()[1].toInt());
  }

  ModalAnswerer answerer;  // the software renderer of Xvfb is reported in a box
  std::unique_ptr<QGLWindow> canvas;
};

TEST_F(CanvasTest, StartsWithTheSettingsDefaults) {
  EXPECT_EQ(canvas->settings.snapPenThreshold, 20.0);
  EXPECT_TRUE(canvas->settings.autoConfirmBorder);
  EXPECT_EQ(canvas->settings.cobServer, "127.0.0.1:2938");
  EXPECT_EQ(canvas->settings.cobHeadBytes, 50);
  EXPECT_EQ(canvas->settings.cobKey, "");
  EXPECT_EQ(canvas->settings.cobIv, "");
  EXPECT_EQ(canvas->currentTool, nullptr);
  EXPECT_EQ(canvas->core->activeMesh->type, PrimitiveNone);
  EXPECT_EQ(canvas->borderSubMode, 0);
  EXPECT_FALSE(canvas->showGrid);
  EXPECT_EQ(canvas->fbo, nullptr);
}

// The lights are placed under the look-at matrix of the default camera (eye at z = 5), so GL keeps their
// positions in eye coordinates: world z = 7.5 lies 2.5 behind the eye, z = -7.5 12.5 in front of it.
TEST_F(CanvasTest, PaintingLightsTheSceneWithTwoWhiteLightsOnTheAxisBeforeAndBehind) {
  showAt(400, 300);
  canvas->update();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  canvas->makeCurrent();
  QOpenGLFunctions_2_0* gl = canvas->gl;
  ASSERT_NE(gl, nullptr);
  const auto light = [&](GLenum which, GLenum what) {
    GLfloat v[4] = {-9, -9, -9, -9};
    gl->glGetLightfv(which, what, v);
    return std::vector<float>(v, v + 4);
  };
  const std::vector<float> black{0, 0, 0, 1}, white{1, 1, 1, 1};
  for (GLenum which : {GL_LIGHT0, GL_LIGHT1}) {
    SCOPED_TRACE(which == GL_LIGHT0 ? "light 0" : "light 1");
    EXPECT_EQ(light(which, GL_AMBIENT), black);
    EXPECT_EQ(light(which, GL_DIFFUSE), white);
    EXPECT_EQ(light(which, GL_SPECULAR), white);
    EXPECT_TRUE(gl->glIsEnabled(which));
  }
  const std::vector<float> front = light(GL_LIGHT0, GL_POSITION), back = light(GL_LIGHT1, GL_POSITION);
  const float expectedFront[4] = {0, 0, 2.5f, 1}, expectedBack[4] = {0, 0, -12.5f, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(front[k], expectedFront[k], 1e-5) << k;
    EXPECT_NEAR(back[k], expectedBack[k], 1e-5) << k;
  }
  GLint twoSided = 0;
  gl->glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSided);
  EXPECT_EQ(twoSided, 1);
  EXPECT_TRUE(gl->glIsEnabled(GL_LIGHTING));
}

TEST_F(CanvasTest, LabelColoursAvoidByte255AndVary) {
  std::set<std::array<unsigned char, 3>> distinct;
  for (const auto& colour : canvas->labelColours) {
    for (unsigned char byte : colour) EXPECT_LT(byte, 255);
    distinct.insert(colour);
  }
  EXPECT_GT(distinct.size(), 500u);
}

TEST(RendererCheck, SoftwareRenderersAreToldByTheRendererString) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                        {"softpipe", true},
                        {"Mesa X11 swrast", true},
                        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)", false},
                        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false}};
  for (const Case& c : cases) EXPECT_EQ(QGLWindow::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
  EXPECT_TRUE(QGLWindow::isOpenGLES("OpenGL ES 3.2 Mesa 22.3.6"));
  EXPECT_FALSE(QGLWindow::isOpenGLES("4.5 (Compatibility Profile) Mesa 22.3.6"));
}

// Opened inside initializeGL the box would run inside the first paint, before paintGL fetched the
// function table.
TEST(CanvasRendererWarning, SoftwareRendererIsReportedAfterTheFirstPaint) {
  QGLWindow canvas;
  bool paintedWhenAsked = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    paintedWhenAsked = canvas.gl != nullptr;
    static_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
  });
  canvas.resize(400, 300);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  for (int i = 0; i < 100 && answerer.seen.isEmpty(); ++i) QTest::qWait(10);
  EXPECT_NE(canvas.glVersion.find("Mesa"), std::string::npos);
  ASSERT_TRUE(QGLWindow::isSoftwareRenderer(canvas.glRenderer)) << canvas.glRenderer;
  ASSERT_EQ(answerer.seen.size(), 1);
  EXPECT_TRUE(answerer.seen[0].startsWith("OpenGL performance warning|You are using a software implemented"));
  EXPECT_TRUE(paintedWhenAsked);
}

TEST(CanvasAntiAliasing, SoftwareRendererTurnsAntiAliasingOffForTheNextStart) {
  ModalAnswerer answerer;
  antiAliasSetting = true;
  QGLWindow canvas;
  antiAliasSetting = false;
  EXPECT_TRUE(canvas.antiAliasAtStart);
  EXPECT_EQ(canvas.format().samples(), 8);
  QSignalSpy changed(&canvas, &QGLWindow::plsChanged);
  canvas.resize(300, 200);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
  for (int i = 0; i < 200 && answerer.seen.size() < 2; ++i) QTest::qWait(10);
  ASSERT_EQ(answerer.seen.size(), 2);
  EXPECT_TRUE(answerer.seen[0].startsWith("OpenGL performance warning|"));
  EXPECT_TRUE(answerer.seen[1].startsWith("Anti-aliasing Warning|The software implementation of OpenGL does not"));
  EXPECT_FALSE(canvas.antiAliasAtStart);
  EXPECT_FALSE(canvas.antiAliasRequested);
  EXPECT_EQ(changed.count(), 1);
}

// The picture's lower-left pixel is window pixel ((W - cols) / 2, (H - rows) / 2) from the bottom.
TEST_F(CanvasTest, PictureIsDrawnPixelForPixelAtItsPlace) {
  struct Case {
    int width, height, cols, rows, channels;
  };
  const Case cases[] = {{1000, 700, 640, 480, 3}, {1001, 700, 640, 480, 3}, {1000, 701, 640, 480, 3},
                        {1001, 701, 641, 481, 3}, {700, 500, 321, 241, 1}, {701, 501, 321, 240, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " picture " << c.cols << "x" << c.rows);
    showAt(c.width, c.height);
    cv::Mat picture = numberedPicture(c.cols, c.rows);
    if (c.channels == 1) {
      cv::Mat grey(c.rows, c.cols, CV_8UC1);
      for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.cols; ++x) grey.at<uchar>(y, x) = static_cast<uchar>(1 + (x + 3 * y) % 254);
      picture = grey;
    }
    canvas->displayedPicture = picture;
    const QImage frame = canvas->grabFramebuffer();
    ASSERT_EQ(frame.height(), c.height);
    const int left = (c.width - c.cols) / 2;
    const int bottom = (c.height - c.rows) / 2;
    // Qt image row of a window row counted from the bottom.
    auto frameAt = [&](int x, int windowRow) { return QColor(frame.pixel(x, c.height - 1 - windowRow)); };
    auto pictureAt = [&](int x, int y) {
      if (picture.channels() == 1) {
        const int v = picture.at<uchar>(y, x);
        return QColor(v, v, v);
      }
      const cv::Vec3b bgr = picture.at<cv::Vec3b>(y, x);
      return QColor(bgr[2], bgr[1], bgr[0]);
    };
    for (const auto& corner : {cv::Point(0, 0), cv::Point(c.cols - 1, 0), cv::Point(0, c.rows - 1),
                               cv::Point(c.cols - 1, c.rows - 1), cv::Point(c.cols / 2, c.rows / 3)})
      EXPECT_EQ(frameAt(left + corner.x, bottom + corner.y), pictureAt(corner.x, corner.y))
          << "picture pixel " << corner.x << "," << corner.y;
    const QColor background(0, 0, 0);
    EXPECT_EQ(frameAt(left - 1, bottom), background);
    EXPECT_EQ(frameAt(left, bottom - 1), background);
    EXPECT_EQ(frameAt(left + c.cols, bottom + c.rows - 1), background);
    EXPECT_EQ(frameAt(left + c.cols - 1, bottom + c.rows), background);
  }
}

TEST_F(CanvasTest, MouseReportsThePicturePixelUnderTheCursor) {
  showAt(1000, 700);
  canvas->displayedPicture = numberedPicture(640, 480);
  struct Case {
    int x, y;
    QPoint expected;
  };
  const Case cases[] = {{180, 110, {0, 0}},   {179, 110, {-1, 0}},   {819, 589, {639, 479}},
                        {820, 590, {-1, -1}}, {180, 109, {0, -1}},   {500, 300, {320, 190}}};
  for (const Case& c : cases) EXPECT_EQ(reportedPixelAt(c.x, c.y), c.expected) << c.x << "," << c.y;
}

// With an odd height difference the picture's top row is one row lower than (H - rows) / 2.
TEST_F(CanvasTest, MouseReportsThePixelDrawnUnderTheCursorForOddDifferences) {
  for (const QSize& size : {QSize(1000, 701), QSize(1001, 700), QSize(1001, 701)}) {
    showAt(size.width(), size.height());
    const cv::Mat picture = numberedPicture(640, 480);
    canvas->displayedPicture = picture;
    const QImage frame = canvas->grabFramebuffer();
    const int left = (size.width() - 640) / 2;
    const int top = size.height() - (size.height() - 480) / 2 - 480;
    for (const QPoint& at : {QPoint(left, top), QPoint(left + 639, top + 479), QPoint(left + 100, top + 200)}) {
      const QPoint pixel = reportedPixelAt(at.x(), at.y());
      ASSERT_GE(pixel.x(), 0);
      ASSERT_GE(pixel.y(), 0);
      // Reported rows count from the picture's top; the picture is stored bottom row first.
      const cv::Vec3b bgr = picture.at<cv::Vec3b>(479 - pixel.y(), pixel.x());
      EXPECT_EQ(QColor(frame.pixel(at)), QColor(bgr[2], bgr[1], bgr[0])) << at.x() << "," << at.y();
    }
    EXPECT_EQ(reportedPixelAt(left, top - 1), QPoint(0, -1));
    EXPECT_EQ(reportedPixelAt(left + 639, top + 480), QPoint(639, -1));
  }
}

// As in the main window, a canvas as large as its picture inside a smaller scroll area: the part
// in view shows the picture, also after scrolling and after the view area grows.
TEST(CanvasInAScrollArea, ThePartInViewShowsThePictureAfterScrollingAndGrowing) {
  ModalAnswerer answerer;
  QScrollArea area;
  area.setWidgetResizable(true);
  area.resize(300, 220);
  auto* canvas = new QGLWindow();  // owned by the scroll area
  canvas->setMinimumSize(640, 480);
  const cv::Mat picture = numberedPicture(640, 480);
  canvas->displayedPicture = picture;
  area.setWidget(canvas);
  QSignalSpy frames(canvas, &QOpenGLWidget::frameSwapped);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  for (int i = 0; i < 200 && canvas->widgetWidth != 640; ++i) QTest::qWait(10);
  ASSERT_EQ(canvas->widgetHeight, 480);

  // The canvas's frame, read without painting it again, at points spread over the part in view.
  const auto expectPictureInView = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(frames.count() > 0 || frames.wait(3000)) << "no frame after the change";
    frames.clear();
    const QRect view = QRect(canvas->mapFrom(area.viewport(), QPoint(0, 0)), area.viewport()->size()) & canvas->rect();
    ASSERT_FALSE(view.isEmpty());
    canvas->makeCurrent();
    for (int fx = 0; fx <= 4; ++fx) {
      for (int fy = 0; fy <= 4; ++fy) {
        const QPoint at(view.left() + (view.width() - 1) * fx / 4, view.top() + (view.height() - 1) * fy / 4);
        GLubyte rgba[4] = {};
        canvas->gl->glReadPixels(at.x(), 479 - at.y(), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        const cv::Vec3b bgr = picture.at<cv::Vec3b>(479 - at.y(), at.x());
        EXPECT_EQ(QColor(rgba[0], rgba[1], rgba[2]), QColor(bgr[2], bgr[1], bgr[0])) << "at " << at.x() << "," << at.y();
      }
    }
    canvas->doneCurrent();
  };
  expectPictureInView("at first");
  frames.clear();
  area.resize(460, 360);  // the canvas stays where it is
  expectPictureInView("grown");
  frames.clear();
  area.horizontalScrollBar()->setValue(150);
  area.verticalScrollBar()->setValue(100);
  expectPictureInView("scrolled");
}

TEST_F(CanvasTest, MouseWithoutPictureReportsNoPixel) {
  showAt(640, 480);
  for (const QPoint& at : {QPoint(0, 0), QPoint(320, 240), QPoint(639, 479)})
    EXPECT_EQ(reportedPixelAt(at.x(), at.y()), QPoint(-1, -1));
}

TEST_F(CanvasTest, ResizeKeepsThePictureSizeOnScreen) {
  showAt(1000, 700);
  canvas->fovY = 25.0;
  QSignalSpy changed(canvas.get(), &QGLWindow::fovYChanged);
  canvas->resize(1000, 350);
  waitForSize(1000, 350);
  EXPECT_NEAR(canvas->fovY, halfFovFitted(25.0, 0.5), 1e-9);
  EXPECT_NEAR(canvas->fovY, 12.65, 0.01);
  ASSERT_GE(changed.count(), 1);
  EXPECT_DOUBLE_EQ(changed.last()[0].toDouble(), canvas->fovY);
  canvas->resize(1000, 700);
  waitForSize(1000, 700);
  EXPECT_NEAR(canvas->fovY, 25.0, 1e-9);
}

TEST_F(CanvasTest, ResetCameraFitsTheViewToTheWidgetHeight) {
  canvas->eye = QVector3D(1, 2, 3);
  canvas->widgetHeight = 800;
  canvas->resetCamera(true);
  EXPECT_NEAR(canvas->fovY, 25.0, 1e-9);
  EXPECT_EQ(canvas->eye, QVector3D(0, 0, 5));
  EXPECT_TRUE(canvas->cameraDirty);
  canvas->widgetHeight = 400;
  canvas->resetCamera(true);
  EXPECT_NEAR(canvas->fovY, halfFovFitted(25.0, 0.5), 1e-9);
  canvas->resetCamera(false);
  EXPECT_NEAR(canvas->fovY, halfFovFitted(25.0, 0.5), 1e-9);
}

// near = m14 / (m10 - 1) for a perspective matrix.
TEST_F(CanvasTest, ProjectionUsesTheTrueAspectAndNeverClipsNearerThanHalfAUnit) {
  showAt(1001, 700);
  canvas->makeCurrent();
  struct Case {
    QVector3D eye;
    double fovY, expectedNear;
  };
  const double farFromCentre = 5.0 - 10.0 * std::tan(12.5 * kPi / 180.0);
  const Case cases[] = {{{0, 0, 5}, 25.0, farFromCentre}, {{0, 0, 0.2f}, 90.0, 0.5}, {{0, 0, 0.2f}, 170.0, 0.5}};
  for (const Case& c : cases) {
    canvas->eye = c.eye;
    canvas->fovY = c.fovY;
    canvas->cameraDirty = true;
    canvas->setupProjection();
    EXPECT_FALSE(canvas->cameraDirty);
    double m[16];
    canvas->gl->glGetDoublev(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[14] / (m[10] - 1.0), c.expectedNear, 1e-4) << c.fovY;
    EXPECT_NEAR(m[5] / m[0], 1001.0 / 700.0, 1e-5);
    GLint viewport[4];
    canvas->gl->glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1000);
    EXPECT_EQ(viewport[3], 700);
  }
}

// Each kind builds its own tool; a second call with the same kind keeps the tool and its state.
// Only modeling and border editing start from the default camera.
TEST_F(CanvasTest, SetToolModeInstallsTheToolOfEachKindOnce) {
  showAt(400, 300);
  struct Kind {
    bool restoresCamera;
    std::function<bool(AbstractTool*)> isItsTool;
    // Leaves a mark in the tool's state; the second function finds it.
    std::function<void(AbstractTool*)> mark;
    std::function<bool(AbstractTool*)> marked;
  };
  const Kind kinds[] = {
      {true, [](AbstractTool* t) { return dynamic_cast<SweepTool*>(t) != nullptr; },
       [](AbstractTool* t) { static_cast<SweepTool*>(t)->pressPoint = QPoint(7, 9); },
       [](AbstractTool* t) { return static_cast<SweepTool*>(t)->pressPoint == QPoint(7, 9); }},
      {false, [](AbstractTool* t) { return dynamic_cast<ManipulateTool*>(t) != nullptr; },
       [](AbstractTool* t) { static_cast<ManipulateTool*>(t)->rubberBand.start = QPoint(7, 9); },
       [](AbstractTool* t) { return static_cast<ManipulateTool*>(t)->rubberBand.start == QPoint(7, 9); }},
      {false, [](AbstractTool* t) { return dynamic_cast<AdjustTool*>(t) != nullptr; },
       [](AbstractTool* t) { static_cast<AdjustTool*>(t)->grabPoint = QVector3D(7, 9, 1); },
       [](AbstractTool* t) { return static_cast<AdjustTool*>(t)->grabPoint == QVector3D(7, 9, 1); }},
      {true, [](AbstractTool* t) { return dynamic_cast<BorderTool*>(t) != nullptr; },
       [](AbstractTool* t) { static_cast<BorderTool*>(t)->eraserRadius = 40; },
       [](AbstractTool* t) { return static_cast<BorderTool*>(t)->eraserRadius == 40; }},
  };
  // Every kind follows every other one.
  for (const int kind : {ToolModeling, ToolManipulating, ToolViewing, ToolBorderEditing, ToolManipulating,
                         ToolModeling, ToolBorderEditing, ToolViewing, ToolModeling}) {
    SCOPED_TRACE(kind);
    const Kind& k = kinds[kind];
    const QVector3D moved(3, 1, 2);
    canvas->eye = moved;
    canvas->fovY = 40.0;
    canvas->setToolMode(kind);
    AbstractTool* tool = canvas->currentTool;
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(k.isItsTool(tool));
    EXPECT_EQ(tool->kind, kind);
    EXPECT_EQ(tool->canvas, canvas.get());
    EXPECT_EQ(tool->gl, canvas->gl);
    EXPECT_EQ(canvas->eye, k.restoresCamera ? QVector3D(0, 0, 5) : moved);
    EXPECT_EQ(canvas->fovY, 40.0);
    k.mark(tool);
    canvas->eye = moved;
    canvas->setToolMode(kind);
    EXPECT_EQ(canvas->currentTool, tool);
    EXPECT_TRUE(k.marked(canvas->currentTool));
    EXPECT_EQ(canvas->eye, moved);
  }
}

TEST_F(CanvasTest, SetToolModeIgnoresKindsThatNameNoTool) {
  canvas->setToolMode(ToolModeling);
  AbstractTool* tool = canvas->currentTool;
  for (int kind : {-1, 4, 17}) {
    canvas->setToolMode(kind);
    EXPECT_EQ(canvas->currentTool, tool) << kind;
  }
}

TEST_F(CanvasTest, DisplayStatesFollowTheScene) {
  auto* a = new OVMesh(PrimitiveCylinder);
  auto* b = new OVMesh(PrimitiveBox);
  canvas->core->meshes = {a, b};
  EXPECT_TRUE(canvas->selectedMeshes().empty());
  EXPECT_EQ(canvas->displayStates.size(), 2u);  // looked up with default entries
  canvas->displayState(b).selected = true;
  canvas->displayState(b).highlight = 4;
  EXPECT_EQ(canvas->selectedMeshes(), std::vector<OVMesh*>{b});
  canvas->core->deleteMesh(a);
  auto* c = new OVMesh(PrimitiveSphere);
  canvas->core->meshes.push_back(c);
  canvas->rebuildDisplayStates();
  ASSERT_EQ(canvas->displayStates.size(), 2u);
  EXPECT_TRUE(canvas->displayStates.at(b).selected);
  EXPECT_EQ(canvas->displayStates.at(b).highlight, 4);
  EXPECT_FALSE(canvas->displayStates.at(c).selected);
  EXPECT_EQ(canvas->displayStates.at(c).highlight, -1);
}

// A mesh the allocator places where a deleted one was is a new mesh: it starts unselected, whether
// the states are rebuilt before it is looked up or not.
TEST_F(CanvasTest, AMeshAtADeletedMeshsAddressStartsUnselected) {
  for (const bool rebuild : {true, false}) {
    SCOPED_TRACE(rebuild);
    auto* mesh = new OVMesh(PrimitiveCylinder);
    canvas->core->meshes = {mesh};
    canvas->displayState(mesh).selected = true;
    canvas->displayState(mesh).highlight = 2;
    // What a mesh made at the same address looks like to the canvas: another id.
    mesh->id = nextMeshId++;
    if (rebuild) canvas->rebuildDisplayStates();
    EXPECT_TRUE(canvas->selectedMeshes().empty());
    EXPECT_EQ(canvas->displayState(mesh).highlight, -1);
    canvas->core->deleteMesh(mesh);
    canvas->rebuildDisplayStates();
  }
}

TEST_F(CanvasTest, BorderEditBackupRestoresTheEditedImage) {
  canvas->borderEditImage = cv::Mat(4, 5, CV_8UC1, cv::Scalar(0));
  canvas->backupBorderEdit();
  canvas->borderEditImage.at<uchar>(1, 2) = 255;
  canvas->restoreBorderEdit();
  EXPECT_EQ(cv::countNonZero(canvas->borderEditImage), 0);
  canvas->borderEditImage.at<uchar>(1, 2) = 255;
  EXPECT_EQ(cv::countNonZero(canvas->borderEditBackup), 0);  // a copy, not a share
}

}  // namespace

namespace {

// A drag interrupted by a change of mode: the drag's button, the tool it was pressed in and the
// tool that receives the rest of it.
struct Interruption {
  int from;
  Qt::MouseButton button;
  int to;
};

void PrintTo(const Interruption& k, std::ostream* out) {
  const char* button = k.button == Qt::LeftButton ? "left" : k.button == Qt::MiddleButton ? "middle" : "right";
  *out << button << " drag from tool " << k.from << " to tool " << k.to;
}

std::vector<Interruption> everyInterruption() {
  std::vector<Interruption> all;
  for (int from : {ToolModeling, ToolManipulating, ToolViewing, ToolBorderEditing})
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton})
      for (int to : {ToolModeling, ToolManipulating, ToolViewing, ToolBorderEditing})
        if (to != from) all.push_back({from, button, to});
  return all;
}

class ToolSwitchTest : public ::testing::TestWithParam<Interruption> {
protected:
  void SetUp() override {
    view = std::make_unique<ToolTestCanvas>();
    canvas = view->canvas.get();
    a = view->addCylinder(300, 450);
    b = view->addCylinder(540, 430, 30, 150);
    ASSERT_TRUE(a && b);
    ToolTestCanvas::placeAsRecorded({a, b});
    for (OVMesh* mesh : {a, b}) canvas->displayState(mesh).selected = true;
  }

  std::unique_ptr<ToolTestCanvas> view;
  QGLWindow* canvas = nullptr;
  OVMesh* a = nullptr;
  OVMesh* b = nullptr;
};

// Whatever the drag and the tools, nothing of it is left half done: the meshes keep the vertices
// and transforms they had (a drag of the selection is taken back, not committed), a sweep is
// abandoned, an open pen segment is dropped before the border is committed, and the moves and
// release that reach the new tool change nothing. Run under the address sanitizer in CI, where a
// tool that kept a pointer into the old one would fail.
TEST_P(ToolSwitchTest, ChangingModeInTheMiddleOfADragLeavesNothingHalfDone) {
  const Interruption& k = GetParam();
  canvas->setToolMode(k.from);
  view->paint();
  const Vertices startA = verticesOf(a), startB = verticesOf(b);
  const Recorded recordA = recordedOf(a), recordB = recordedOf(b);
  const cv::Mat edgesBefore = canvas->borderEditImage.clone();
  const size_t scene = canvas->core->meshes.size();
  QSignalSpy protection(canvas, &QGLWindow::modelingProtected);

  // Starts next to mesh a, over a dark part of the picture, and ends over mesh b.
  const QPoint start(350, 330), end(520, 350);
  view->press(start, k.button);
  view->move({380, 320});
  view->move({420, 340});
  canvas->setToolMode(k.to);
  view->paint();
  const QVector3D eye = canvas->eye, centre = canvas->centre, up = canvas->up;
  view->move({470, 345});
  view->move(end);
  view->release(end, k.button);

  EXPECT_EQ(verticesOf(a), startA);
  EXPECT_EQ(verticesOf(b), startB);
  expectSameRecord(recordedOf(a), recordA);
  expectSameRecord(recordedOf(b), recordB);
  EXPECT_EQ(canvas->core->meshes.size(), scene);
  EXPECT_FALSE(canvas->core->activeMesh->visible);
  EXPECT_TRUE(protection.isEmpty() || !protection.last()[0].toBool());
  EXPECT_EQ(canvas->eye, eye);
  EXPECT_EQ(canvas->centre, centre);
  EXPECT_EQ(canvas->up, up);
  // The pen's open segment is not part of the committed border.
  if (k.from == ToolBorderEditing && k.button == Qt::LeftButton) {
    EXPECT_EQ(cv::countNonZero((canvas->core->getLabelMap() > 0) != edgesBefore), 0);
  }

  // The new tool works as it should: a click on the background deselects everything, although it
  // saw the moves of a drag whose press it never had.
  if (k.to == ToolManipulating || k.to == ToolViewing) {
    view->click({100, 80});
    EXPECT_TRUE(canvas->selectedMeshes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Drags, ToolSwitchTest, ::testing::ValuesIn(everyInterruption()));

}  // namespace
