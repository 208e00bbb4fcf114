#pragma once

#include "AppSettings.h"
#include "ConstraintView.h"
#include "MeshDisplayState.h"
#include "RenderSettings.h"

#include <QOpenGLWidget>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVector3D>
#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class AbstractTool;
class CannyParamWidget;
class ConstraintWindow;
class OVMesh;
struct ConstraintOutcome;
class QOpenGLFramebufferObject;
class QOpenGLFunctions_2_0;
class TextureUploadThread;
class WaitingWidget;

namespace ov {
class Orvane;
}

// Anti-aliasing wanted at start-up, read from the settings file before the canvas exists
// (defined with the canvas, false until start-up sets it).
extern bool antiAliasSetting;

// The OpenGL view: the picture (drawn unscaled and centred, its lower-left pixel on window pixel
// ((W - cols) / 2, (H - rows) / 2)) behind a perspective scene of the core's meshes. It owns the
// modeling core, the current interaction tool, the settings record, the per-mesh display states
// and the clipboard, and routes every input event to the current tool. The constraint window is
// its child and reaches the canvas as its ConstraintView.
// The GL viewport is (0, 0, W - 1, H): one pixel narrower than the widget.
class QGLWindow : public QOpenGLWidget, public ConstraintView {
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
  // The widget position (y down) of the displayed picture's top-left pixel.
  QPoint pictureTopLeft() const;

  // Replaces the current tool by a new tool of kind k (a ToolMode: 0 SweepTool, 1 ManipulateTool,
  // 2 AdjustTool, 3 BorderTool); nothing when a tool of that kind is current or k is none of them.
  // Kinds 0 and 3 start from the default camera; leaving kind 3 commits the edited border when
  // autoConfirmBorder is set and shows the edge picture.
  void setToolMode(int k);
  // The mesh's entry, inserted as {false, -1} when absent.
  MeshDisplayState& displayState(OVMesh* mesh);
  // The scene's selected meshes, in scene order.
  std::vector<OVMesh*> selectedMeshes() override;
  ov::Orvane* constraintCore() override;
  void setAxisHighlight(OVMesh* mesh, int type) override;
  QWidget* viewWidget() override;
  // One entry per scene mesh, each keeping its previous state.
  void rebuildDisplayStates();
  void setupProjection();
  void setupLights();
  void resetCamera(bool fit);
  void setFovY(double degrees);
  void backupBorderEdit();
  void restoreBorderEdit();

  // Opens a picture (path in the local 8-bit encoding); false when it was not opened, because it
  // could not be read or the user cancelled, and then nothing has changed, or because its maps
  // could not be made, and then the canvas holds no picture (the models kept only when asked).
  // A picture that is not read is reported with the core's reason.
  bool loadImage(const std::string& path);
  // displayedPicture = the darkened picture with the edited edges in white.
  void composeBorderPicture();
  // The same after an edit that changed only this rectangle of borderEditImage (bottom row first):
  // only its pixels are composed again.
  void composeBorderPicture(const cv::Rect& changed);
  // The status-bar text that tells what an Optimize did.
  static QString optimizeStatus(const ConstraintOutcome& outcome);
  // Emits statusChanged with "Ready. " and the ids of the selected meshes.
  void updateStatusText();
  // Draws the depth of the scene's meshes (not the active mesh) with the matrices loaded, so that
  // the core's depth reads see the scene; the colour is cleared to black. While anti-aliasing is
  // on it draws into a new framebuffer object, fbo, which the caller releases with
  // releaseDepthPass.
  void renderDepthPass();
  // The same only inside area (window pixels, y up), the rest of the frame left as it was.
  void renderDepthPass(const cv::Rect& area);
  // The window pixels (y up) in which the mesh's vertices are seen, with a margin of two pixels,
  // within the widget: where the core's depth reads for its texture coordinates fall.
  cv::Rect windowBounds(const OVMesh* mesh) const;
  void releaseDepthPass();
  // Fills the background picture behind the meshes: shows the waiting window, renders the meshes'
  // masks with the camera's matrices, and serves the events, so the GUI keeps painting, until the
  // core's worker has filled the background; then hides the window. Returns whether the background
  // was filled: a fill that fails or is refused (nothing to fill, nothing to fill from) is reported
  // in a message box; one given up with the waiting window's Abort (or by the application quitting)
  // leaves the background as it was, with no message.
  bool runBackgroundFill(const std::vector<OVMesh*>& meshes);

  AppSettings settings;
  std::array<std::array<unsigned char, 3>, 512> labelColours;
  AbstractTool* currentTool = nullptr;
  ov::Orvane* core;
  int borderSubMode = 0;
  CannyParamWidget* edgeWindow;
  WaitingWidget* waitingWindow;
  ConstraintWindow* constraintWindow;
  QVector3D eye{0, 0, 5};
  QVector3D centre{0, 0, 0};
  QVector3D up{0, 1, 0};
  double fovY = 25.0;
  cv::Mat displayedPicture;  // bottom row first, 8-bit BGR or grey
  int widgetWidth;
  int widgetHeight;
  cv::Mat borderEditBackup;
  cv::Mat borderEditImage;  // bottom row first, 255 edge, 0 none
  // The picture bottom row first at a fifth of its brightness, and it with the edited edges added:
  // made when border editing starts and kept while it lasts, so that an edit composes only what it
  // changed. displayedPicture shares the composite's pixels while the border picture is shown.
  cv::Mat borderBackdrop;
  cv::Mat borderComposite;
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
  // Textures every selected mesh from the picture as the view shows it.
  void addTexture();
  void copyModel();
  void pasteModel();
  void selectAll();
  void toggleConstraint(bool show);
  void doOptimize();
  void viewPicNormal(bool);
  void viewPicEdge(bool);
  void viewPicLabeled(bool);
  void viewPicBackground(bool);
  void penBorder(bool);
  void eraseBorder(bool);
  // Shows the edge window; confirming its edges enters border editing.
  void recalcBorder();
  // Shows the edge window; confirming its edges only hands them to the core.
  void loadPictureCalcBorder();
  void confirmBorder();
  void enterBorderMode();
  void saveCurrentBorder();
  void setBackgroundImage(QString path);
  // Writes the selected meshes to the OBJ file the user chooses, with a material library and one
  // JPEG texture picture per textured mesh beside it.
  void saveSelectedObject();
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
  void abandonToolInteraction();
  void dropOpenBorderSegment();
  void addEdges(const cv::Rect& area);
  void fillLabelColours();
  void reportRendererProblems();
  // The part of the widget that can be seen (Qt coordinates): the widget clipped by its
  // ancestors; the whole widget while paintWholeWidget is set or when no part can be seen.
  QRect paintArea() const;
  // Draws displayedPicture, or only its part inside area (window coordinates, y up) when most of
  // it lies outside.
  void drawDisplayedPicture(const cv::Rect& area);
  // After a load that reset the core without giving it the picture: clears what showed the old one.
  void forgetPicture();
  // A critical box: the text, then the reason on a line of its own.
  void reportFailure(const QString& title, const QString& text, const std::string& reason);
  // Deletes the clipboard's hidden copies from the core and empties the clipboard.
  void dropClipboard();
  // Scales the meshes kept from a picture of size from for one of size to, so that they keep their
  // place and size in the picture.
  void scaleKeptMeshes(const cv::Size& from, const cv::Size& to);
  // Whether the scene holds meshes besides the clipboard's hidden copies.
  bool hasVisibleModels() const;
  // "Keep existing models?": Yes keeps them; false when the user cancelled with Escape or the
  // title bar's close button.
  bool askKeepModels(bool& keep);
  void showEdgeWindow(bool emitOnConfirm);
  // Texture pictures and coordinates of the meshes in the view as the camera shows it,
  // textureAssigned after each when announceEach is set. The pictures are made on worker threads
  // and uploaded a band at a time while the events are served, behind the waiting window. Returns
  // whether every mesh was textured: a failure is reported in a message box; Abort (or the
  // application quitting) stops before the next mesh, those done keeping their new textures.
  bool textureMeshes(const std::vector<OVMesh*>& meshes, bool announceEach);
  // A texture picture and its GL texture in the canvas's context.
  struct MadeTexture {
    cv::Mat picture;
    int name = -1;
  };
  // The texture picture that makePicture makes on a worker thread (reading only what it captured)
  // and its GL texture, made as makePictureTexture makes it, while the events are served; false
  // when given up or failed, and then nothing is made.
  bool makeTexture(const std::function<cv::Mat()>& makePicture, MadeTexture& made);
  // Hands the picture and the texture to the core as the mesh's, with a depth pass over the mesh;
  // false when that failed, and then the texture is deleted unless the mesh has taken it.
  bool applyMadeTexture(OVMesh* mesh, const MadeTexture& texture);
  // Deletes the texture in the canvas's context; nothing for none.
  void deleteMadeTexture(const MadeTexture& texture);
  // Copies of the meshes, each paired with its source, added to the scene hidden (for the
  // clipboard); meshes that cannot be copied (placeholders, meshes without vertices) give none. A
  // copy of a textured mesh gets a clone of its texture picture and a GL texture of its own, made
  // beside the event loop behind the waiting window. False when given up (Abort, the application
  // quitting) or failed (reported in a box): the scene is then as it was.
  bool addHiddenCopies(const std::vector<OVMesh*>& meshes, std::vector<std::pair<OVMesh*, OVMesh*>>& copies);
  // A hidden copy not yet in the scene, with its texture once made.
  struct PendingCopy;
  // The copies of addHiddenCopies, outside the scene, with their textures; false when given up or
  // failed (reported), the textures made so far staying in pending.
  bool makeCopies(const std::vector<OVMesh*>& meshes, std::vector<PendingCopy>& pending);
  // Adds the pending copies to the scene, all or none (a failure is reported); the textures of
  // those added are theirs from then on.
  bool addPendingCopies(std::vector<PendingCopy>& pending, std::vector<std::pair<OVMesh*, OVMesh*>>& copies);
  // The GL texture of the levels, ready to draw with in the canvas's context: made on the upload
  // thread, or, where that has no context sharing the canvas's, here a band at a time, the events
  // served meanwhile. -1 when given up or it could not be made.
  int makePictureTexture(std::vector<cv::Mat> levels);
  // The upload thread sharing the canvas's present context, made at the first need; null when
  // none can be made.
  TextureUploadThread* textureUploadThread();
  // Serves the events until done() holds, Abort was pressed or the application quits; whether
  // done() held and the work was not given up.
  bool waitFor(const std::function<bool()>& done);
  // Ends the work with a message box, shown once the waiting window is gone.
  void failWork(const QString& title, const QString& text);

  // From its first to its last nested piece of work, the waiting window is up, the canvas draws the
  // meshes' faces when the first piece asks for it (so that textures show as they come), and Abort
  // gives the work up.
  class WorkInProgress {
  public:
    explicit WorkInProgress(QGLWindow& canvas, bool showFaces = true);
    ~WorkInProgress();
    WorkInProgress(const WorkInProgress&) = delete;
    WorkInProgress& operator=(const WorkInProgress&) = delete;

  private:
    QGLWindow& canvas_;
  };
  int workDepth_ = 0;
  bool workShowsFaces_ = true;
  bool workAborted_ = false;
  std::pair<QString, QString> workFailure_;  // title and text of the box the work ends with
  std::unique_ptr<TextureUploadThread> textureUploads_;
  bool sharedTextureUploads_ = true;  // false once no upload thread could use a shared context
  // Textures again those of the meshes that have a texture, from a depth pass of the scene as it
  // stands now (the meshes have moved since the last paint).
  void retextureTexturedMeshes(const std::vector<OVMesh*>& meshes);
  // The save dialog's answer, given the extension of the chosen filter when it has none; empty when
  // cancelled.
  QString askSavePath(const QString& filters, QString* chosenFilter = nullptr);
  // The save dialog's answer with an extension the image library can write; empty when cancelled.
  QString askScreenshotPath();

  QPointer<QWidget> watchedParent_;  // whose resizes change the part of the canvas seen
};
