#pragma once

class QAction;
class QHBoxLayout;
class QMainWindow;
class QMenu;
class QMenuBar;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QWidget;

// The main window's widgets and actions, built in code the way the UI compiler builds a form.
// Every widget and action is a Qt child of the window. The canvas replaces
// scrollAreaWidgetContents as the widget of canvasScrollArea; the window adds the status-bar
// fields, the action groups and the connections to the canvas itself.
class Ui_MainWindowClass {
public:
  QAction* actionModeling;
  QAction* actionViewing;
  QAction* actionBordering;
  QAction* actionModelCylinder;
  QAction* actionModelBox;
  QAction* actionModelSphere;
  QAction* actionOpenImage;
  QAction* actionExportSelected;
  QAction* actionExit;
  QAction* actionDelete;
  QAction* actionTexture;
  QAction* actionCopy;
  QAction* actionPaste;
  QAction* actionViewSmooth;
  QAction* actionViewFlat;
  QAction* actionViewFull;
  QAction* actionViewEdge;
  QAction* actionSceneGrid;
  QAction* actionOptimize;
  QAction* actionPicNormal;
  QAction* actionPicBorder;
  QAction* actionPicLabeled;
  QAction* actionSnapPen;
  QAction* actionEraser;
  QAction* actionEdgeRevert;
  QAction* actionPicBackground;
  QAction* actionConfirmBorder;
  QAction* actionSaveBorder;
  QAction* actionScreenshot;
  QAction* actionSetBackground;
  QAction* actionConstraintWindow;
  QAction* actionResnap;
  QAction* actionRestoreCamera;
  QAction* actionManipulating;
  QAction* actionUserManual;
  QAction* actionAbout_Orvane;
  QAction* actionAbout_This_Software;
  QAction* actionAbout_Qt;
  QAction* actionSettings;
  QAction* actionOrthographicMode;
  QAction* actionSelectAll;
  QAction* actionOpenGLInfo;
  QWidget* centralWidget;
  QHBoxLayout* horizontalLayout_2;
  QScrollArea* canvasScrollArea;
  QWidget* scrollAreaWidgetContents;
  QMenuBar* menuBar;
  QMenu* menuFile;
  QMenu* menuEdit;
  QMenu* menu_Mode;
  QMenu* menu_View;
  QMenu* menuHelp;
  QToolBar* operationToolbar;
  QToolBar* modeToolBar;
  QToolBar* viewToolBar;
  QStatusBar* statusBar;
  QToolBar* modelingToolbar;
  QToolBar* borderToolBar;

  // Builds everything, translates the texts, and connects the mode, primitive, open and exit
  // actions by signature to the window's slots onModelingMode(bool), onViewingMode(bool),
  // onBorderingMode(bool), changeModelCylinder(bool), changeModelBox(bool),
  // changeModelSphere(bool), openImage() and close(); the window must declare them.
  void setupUi(QMainWindow* MainWindowClass);
  // Sets the window title, the action texts, tool tips and shortcuts, the menu titles and the
  // tool-bar titles through translation in the context "MainWindowClass".
  void retranslateUi(QMainWindow* MainWindowClass);
};

namespace Ui {
class MainWindowClass : public Ui_MainWindowClass {};
}  // namespace Ui
