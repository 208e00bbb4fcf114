/*
 * Checks the picking path that draws each mesh in a colour encoding its id, reads pixels back from
 * a pick rectangle and turns them into selection changes or an axis choice. The standalone tests
 * cover the colour encoding and the flip from Qt rows to window rows. MeshPickerTest builds two
 * cylinders on a fresh 800 x 600 canvas for each PickSetup and runs every rule against each
 * read-back target. Each pick paints the scene first, so pickMeshes always reads a current frame.
 * The scene tests follow a single id, 300, through the drawn pixel, the selection and the status
 * text, and check which meshes count as part of the scene.
 */
#include "MeshPicker.h"

#include "QGLWindow.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QOpenGLFunctions_2_0>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(IdentifierColours, EncodeTheIdLowByteFirst) {
  struct Case {
    int id;
    std::array<unsigned char, 3> colour;
  };
  // The colour is low byte, middle byte, high byte: 300 is 44 + 1 * 256, giving {44, 1, 0}, and
  // 65538 is 2 + 1 * 65536, giving {2, 0, 1}.
  const Case cases[] = {{1, {1, 0, 0}}, {255, {255, 0, 0}}, {256, {0, 1, 0}}, {300, {44, 1, 0}}, {65538, {2, 0, 1}}};
  for (const Case& c : cases) {
    EXPECT_EQ(idColour(c.id), c.colour) << c.id;
    EXPECT_EQ(idOfColour(c.colour[0], c.colour[1], c.colour[2]), c.id);
  }
}

TEST(PixelUnder, IsTheWindowPixelOfTheQtRow) {
  // Qt counts rows down from the top and the window counts them up from the bottom, so Qt row 0 of
  // a 600-row widget is window row 600 - 1 - 0 = 599, a one-pixel rectangle from 599 to 600.
  const PickRectangle r = pixelUnder(QPoint(10, 0), 600);
  EXPECT_EQ(r.x0, 10);
  EXPECT_EQ(r.x1, 11);
  EXPECT_EQ(r.y0, 599);
  EXPECT_EQ(r.y1, 600);
}

// Holds a modifier key down through QTest, the only way to set the application's modifiers.
class HeldModifier {
public:
  HeldModifier(QWindow* window, Qt::Key key, Qt::KeyboardModifier modifier) : window(window), key(key) {
    QTest::keyPress(window, key, modifier);
  }
  // The release runs when the object leaves its scope, so a block around one pick limits the
  // modifier to that pick and later picks see none.
  ~HeldModifier() { QTest::keyRelease(window, key, Qt::NoModifier); }

private:
  QWindow* window;
  Qt::Key key;
};

struct PickSetup {
  const char* name;
  bool antiAliasCanvas;  // the canvas is made with anti-aliasing requested (a multisampled surface)
  PickTarget target;
};

// Gives gtest a printer for the parameter, so a failing case reports the setup's name.
void PrintTo(const PickSetup& setup, std::ostream* out) { *out << setup.name; }

class MeshPickerTest : public ::testing::TestWithParam<PickSetup> {
protected:
  void SetUp() override {
    // Each parameter gets a new canvas, so selections and ids from one case never reach the next.
    view = std::make_unique<ToolTestCanvas>(QSize(800, 600), GetParam().antiAliasCanvas);
    canvas = view->canvas.get();
    left = view->addCylinder(300, 450);
    right = view->addCylinder(500, 450);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
  }

  // Painting first keeps the read-back frame in step with any selection the test just changed.
  MeshAxis pick(const PickRectangle& r, const PickRules& rules = {}) {
    view->paint();
    return pickMeshes(canvas, canvas->gl, r, rules, GetParam().target);
  }

  // The window pixel of the mesh's axis centre.
  PickRectangle centreOf(OVMesh* mesh) {
    view->paint();
    // The projection gives window coordinates, counted from the bottom, and the cast truncates
    // them to the pixel that holds the point.
    const OpenMesh::Vec3d p = canvas->core->viewport->project(mesh->axisCentre());
    const int x = static_cast<int>(p[0]);
    const int y = static_cast<int>(p[1]);
    return {x, y, x + 1, y + 1};
  }

  bool selected(OVMesh* mesh) { return canvas->displayState(mesh).selected; }
  void select(OVMesh* mesh, bool on) { canvas->displayState(mesh).selected = on; }
  // The rectangle reaches 50 pixels past every edge, so these picks also check clamping to the
  // widget.
  PickRectangle wholeWidget() { return {-50, -50, canvas->widgetWidth + 50, canvas->widgetHeight + 50}; }

  std::unique_ptr<ToolTestCanvas> view;
  QGLWindow* canvas = nullptr;
  OVMesh* left = nullptr;
  OVMesh* right = nullptr;
};

TEST_P(MeshPickerTest, APixelOfAMeshSelectsItAlone) {
  select(left, true);
  pick(centreOf(right));
  EXPECT_TRUE(selected(right));
  EXPECT_FALSE(selected(left));
}

TEST_P(MeshPickerTest, TheClickReadsThePixelUnderTheCursorNotTheRowAbove) {
  const PickRectangle centre = centreOf(left);
  const int top = view->topRowOf(left, centre.x0);
  // A positive top row is needed so that top - 1 is still a row inside the widget.
  ASSERT_GT(top, 0);
  pick(pixelUnder(QPoint(centre.x0, top), canvas->widgetHeight));
  EXPECT_TRUE(selected(left));
  pick(pixelUnder(QPoint(centre.x0, top - 1), canvas->widgetHeight));
  EXPECT_FALSE(selected(left));
}

TEST_P(MeshPickerTest, EmptyBackgroundDeselectsEverythingUnlessShiftIsHeld) {
  // Pixel (20, 20) lies far from both cylinders, so it reads as background.
  const PickRectangle background{20, 20, 21, 21};
  select(left, true);
  select(right, true);
  {
    HeldModifier shift(view->window(), Qt::Key_Shift, Qt::ShiftModifier);
    pick(background);
  }
  EXPECT_TRUE(selected(left));
  EXPECT_TRUE(selected(right));
  pick(background);
  EXPECT_FALSE(selected(left));
  EXPECT_FALSE(selected(right));
}

// The rectangle covers many pixels of each mesh, yet the selected left ends up off and the
// unselected right ends up on: each mesh is inverted once, not once per pixel.
TEST_P(MeshPickerTest, ShiftInvertsEachHitMeshOnceHoweverManyOfItsPixelsAreHit) {
  select(left, true);
  {
    HeldModifier shift(view->window(), Qt::Key_Shift, Qt::ShiftModifier);
    pick(wholeWidget());
  }
  EXPECT_FALSE(selected(left));
  EXPECT_TRUE(selected(right));
}

TEST_P(MeshPickerTest, ARubberBandReplacesTheSelectionByTheMeshesInIt) {
  select(left, true);
  const PickRectangle centre = centreOf(right);
  // Corners in either order, the band reaching past the widget's edge.
  pick({canvas->widgetWidth + 20, centre.y0 + 30, centre.x0 - 30, centre.y0 - 30});
  EXPECT_FALSE(selected(left));
  EXPECT_TRUE(selected(right));
  pick(wholeWidget());
  EXPECT_TRUE(selected(left));
  EXPECT_TRUE(selected(right));
}

// Both rectangles have real extent on one axis and none on the other; neither may change the
// selection or emit statusChanged.
TEST_P(MeshPickerTest, ARectangleOfZeroWidthOrHeightChangesNothingAtAll) {
  select(left, true);
  const PickRectangle centre = centreOf(right);
  QSignalSpy status(canvas, &QGLWindow::statusChanged);
  pick({centre.x0, 0, centre.x0, canvas->widgetHeight});
  pick({0, centre.y0, canvas->widgetWidth, centre.y0});
  EXPECT_TRUE(selected(left));
  EXPECT_FALSE(selected(right));
  EXPECT_TRUE(status.isEmpty());
}

// Alt stays held for the whole test. With the manipulate rules the pick only reports the right
// mesh's axis, from its first ring centre along axisDir, and leaves the selection alone. Without
// those rules it returns no mesh and selects normally.
TEST_P(MeshPickerTest, AltChoosesAStraightMeshAsAxisOnlyUnderTheManipulateRules) {
  select(left, true);
  const PickRectangle centre = centreOf(right);
  HeldModifier alt(view->window(), Qt::Key_Alt, Qt::AltModifier);
  const MeshAxis axis = pick(centre, PickRules{true});
  ASSERT_EQ(axis.mesh, right);
  EXPECT_EQ(axis.meshId, right->id);
  EXPECT_EQ(axis.point, OpenMesh::Vec3f(right->ringCentres[0]));
  EXPECT_EQ(axis.direction, OpenMesh::Vec3f(right->axisDir));
  EXPECT_TRUE(selected(left));
  EXPECT_FALSE(selected(right));
  EXPECT_EQ(pick(centre).mesh, nullptr);
  EXPECT_FALSE(selected(left));
  EXPECT_TRUE(selected(right));
}

// The third lambda names each instance after its setup, for example
// Targets/MeshPickerTest.APixelOfAMeshSelectsItAlone/FramebufferObject.
INSTANTIATE_TEST_SUITE_P(Targets, MeshPickerTest,
                         ::testing::Values(PickSetup{"CurrentFramebuffer", false, PickTarget::Automatic},
                                           PickSetup{"FramebufferObject", false, PickTarget::FramebufferObject},
                                           PickSetup{"AntiAliasedCanvas", true, PickTarget::Automatic}),
                         [](const ::testing::TestParamInfo<PickSetup>& info) { return info.param.name; });

class MeshPickerSceneTest : public ::testing::Test {
protected:
  ToolTestCanvas view;
};

TEST_F(MeshPickerSceneTest, AMeshWithId300IsDrawnIn44_1_0AndPickedAs300) {
  // Setting the counter first makes the next cylinder take id 300.
  nextMeshId = 300;
  view.canvas->core->setPrimitiveType(PrimitiveCylinder);
  OVMesh* mesh = view.addCylinder(400, 450);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->id, 300);
  view.paint();
  QGLWindow* canvas = view.canvas.get();
  const OpenMesh::Vec3d centre = canvas->core->viewport->project(mesh->axisCentre());
  const int x = static_cast<int>(centre[0]);
  const int y = static_cast<int>(centre[1]);
  QSignalSpy status(canvas, &QGLWindow::statusChanged);
  // No target is passed here, so the default one is used.
  pickMeshes(canvas, canvas->gl, {x, y, x + 1, y + 1}, PickRules{});
  // Without anti-aliasing the identifier pass is left in the canvas's framebuffer until the next paint.
  unsigned char pixel[3] = {0, 0, 0};
  // Reading the canvas's own framebuffer at the same window pixel shows the colour that was drawn
  // for id 300.
  canvas->gl->glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 44);
  EXPECT_EQ(pixel[1], 1);
  EXPECT_EQ(pixel[2], 0);
  EXPECT_TRUE(canvas->displayState(mesh).selected);
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status[0][0].toString(), "Ready. Selected Mesh(es): #300 ");
}

// isSceneMesh holds only when the pointer and the id belong to the same mesh in the scene: a wrong
// id, the active mesh and a deleted mesh all fail.
TEST_F(MeshPickerSceneTest, AMeshIsInTheSceneOnlyUnderItsOwnId) {
  OVMesh* mesh = view.addCylinder(400, 450);
  ASSERT_NE(mesh, nullptr);
  ov::Orvane* core = view.canvas->core;
  const int id = mesh->id;
  EXPECT_TRUE(isSceneMesh(core, mesh, id));
  EXPECT_FALSE(isSceneMesh(core, mesh, id + 1));
  EXPECT_FALSE(isSceneMesh(core, core->activeMesh, core->activeMesh->id));
  core->deleteMesh(mesh);
  EXPECT_FALSE(isSceneMesh(core, mesh, id));
}

}  // namespace
