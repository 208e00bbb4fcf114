#pragma once

#include "AppSettings.h"
#include "MeshDisplayState.h"
#include "RenderSettings.h"

#include <QOpenGLWidget>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector3D>
#include <opencv2/core.hpp>

#include <array>
#include <map>
#include <string>
#include <vector>

class AbstractTool;
class OVMesh;
class QOpenGLFramebufferObject;
class QOpenGLFunctions_2_0;

namespace ov {
class Orvane;
}

// Anti-aliasing wanted at start-up, read from the settings file before the canvas exists
// (defined with the canvas, false until start-up sets it).
extern bool antiAliasSetting;

// The OpenGL view: the picture (drawn unscaled and centred, its lower-left pixel on window pixel
// ((W - cols) / 2, (H - rows) / 2)) behind a perspective scene of the core's meshes. It owns the
// modeling core, the current interaction tool, the settings record, the per-mesh display states
// and the clipboard, and routes every input event to the current tool.
// The GL viewport is (0, 0, W - 1, H): one pixel narrower than the widget.
class QGLWindow : public QOpenGLWidget {
  Q_OBJECT
public:
  QGLWindow();
  ~QGLWindow() override;

  // Whether the GL renderer string names a software rasteriser (llvmpipe, softpipe, swrast).
  // GL_VERSION cannot tell: every Mesa driver, hardware ones included, reports "Mesa" there.
  static bool isSoftwareRenderer(const std::string& renderer);
  // Whether the GL version string is that of an OpenGL ES context.
  static bool isOpenGLES(const std::string& version);

  // The picture pixel under a widget position (y down), y counted from the top row of the
  // displayed picture; -1 for a coordinate outside the picture, both -1 without a picture.
  QPoint picturePixelAt(const QPoint& widgetPosition) const;

  // Whether this canvas has a tool of the given kind (a ToolMode).
  static bool hasTool(int kind);
  // Replaces the current tool by a new tool of kind k (a ToolMode); nothing when it is current.
  void setToolMode(int k);
  // The mesh's entry, inserted as {false, -1} when absent.
  MeshDisplayState& displayState(OVMesh* mesh);
  // The scene's selected meshes, in scene order.
  std::vector<OVMesh*> selectedMeshes();
  // One entry per scene mesh, each keeping its previous state.
  void rebuildDisplayStates();
  void setupProjection();
  void setupLights();
  void resetCamera(bool fit);
  void setFovY(double degrees);
  void backupBorderEdit();
  void restoreBorderEdit();

  // Opens a picture (path in the local 8-bit encoding).
  void loadImage(const std::string& path);
  // displayedPicture = the darkened picture with the edited edges in white.
  void composeBorderPicture();
  // Emits statusChanged with "Ready. " and the ids of the selected meshes.
  void updateStatusText();

  AppSettings settings;
  std::array<std::array<unsigned char, 3>, 512> labelColours;
  AbstractTool* currentTool = nullptr;
  ov::Orvane* core;
  int borderSubMode = 0;
  QVector3D eye{0, 0, 5};
  QVector3D centre{0, 0, 0};
  QVector3D up{0, 1, 0};
  double fovY = 25.0;
  cv::Mat displayedPicture;  // bottom row first, 8-bit BGR or grey
  int widgetWidth;
  int widgetHeight;
  cv::Mat borderEditBackup;
  cv::Mat borderEditImage;  // bottom row first, 255 edge, 0 none
  QOpenGLFramebufferObject* fbo = nullptr;
  RenderSettings renderSettings;
  bool showGrid = false;
  bool constraintWindowVisible = false;
  bool cameraDirty = true;
  std::map<OVMesh*, MeshDisplayState> displayStates;
  std::vector<OVMesh*> clipboard;  // hidden copies, owned by the core
  QOpenGLFunctions_2_0* gl = nullptr;
  bool antiAliasAtStart;
  bool antiAliasRequested;
  std::string glVendor;
  std::string glRenderer;
  std::string glVersion;
  // Paint the whole widget, not only the part of it that can be seen (for a grab of its frame).
  bool paintWholeWidget = false;

signals:
  void modelingProtected(bool);
  void statusChanged(const QString& msg);
  void mouseCoordsChanged(int nX, int nY);
  void fovYChanged(double fovY);
  void textureAssigned();
  void firstImageLoaded();
  void plsChanged();

public slots:
  void deleteSelected();
  void viewSmooth(bool smooth);
  void viewModelEdge(bool edge);
  void showSceneGrid(bool show);
  void correctSceneByModel();
  void copyModel();
  void pasteModel();
  void selectAll();
  void viewPicNormal(bool);
  void viewPicEdge(bool);
  void viewPicLabeled(bool);
  void viewPicBackground(bool);
  void penBorder(bool);
  void eraseBorder(bool);
  void confirmBorder();
  void enterBorderMode();
  void saveCurrentBorder();
  void setBackgroundImage(QString path);
  void doRestoreCamera();
  void doResnap();
  void doScreenshot();
  void onSwitchOrthographic(bool t);

protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // A picture's canvas is as large as the picture; in the main window's scroll area only a part
  // of it can be seen, and paintGL draws the picture in only that part. Scrolling moves the
  // canvas and a larger view area shows more of it: both paint it again.
  void moveEvent(QMoveEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fillLabelColours();
  void reportRendererProblems();
  // The part of the widget that can be seen (Qt coordinates): the widget clipped by its
  // ancestors; the whole widget while paintWholeWidget is set or when no part can be seen.
  QRect paintArea() const;
  // Draws displayedPicture, or only its part inside area (window coordinates, y up) when most of
  // it lies outside.
  void drawDisplayedPicture(const cv::Rect& area);
  // Deletes the clipboard's hidden copies from the core and empties the clipboard.
  void dropClipboard();
  // The save dialog's answer with an extension the image library can write; empty when cancelled.
  QString askScreenshotPath();

  QPointer<QWidget> watchedParent_;  // whose resizes change the part of the canvas seen
};
