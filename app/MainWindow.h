#pragma once

#include "Ui_MainWindowClass.h"

#include <QMainWindow>
#include <QString>

#include <vector>

class QGLWindow;
class QLabel;
class SettingsWindow;

// The application's main window: menus, tool bars and status bar around the canvas. It
// computes nothing itself; every command goes to the canvas or to a message box.
class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  MainWindow();

  // What openImage does once a path is chosen: modeling mode, load, show the normal picture.
  void openImageFile(const QString& path);

  Ui::MainWindowClass ui;
  QGLWindow* canvas;
  SettingsWindow* settingsWindow;
  QLabel* hintLabel;
  QLabel* coordLabel;
  QLabel* fovLabel;
  bool exclusiveGuard = false;

public slots:
  void updateHintMessage(const QString& text);
  void updateDisplayCoord(int x, int y);
  void updateDisplayFov(double fovY);
  void onModelingMode(bool checked);
  void onManipulatingMode(bool checked);
  void onViewingMode(bool checked);
  void onBorderingMode(bool checked);
  void changeModelCylinder(bool checked);
  void changeModelBox(bool checked);
  void changeModelSphere(bool checked);
  void openImage();
  void changeViewFull();
  void forceUpdateBackground();
  void setBackgroundImg();
  // The constraint window was closed by its own close button.
  void constraintClosed();
  void doSettings();
  void userManual();
  void aboutOrvane();
  void aboutThisSoftware();
  void aboutQt();
  void openGLInfo();
  void onModelingProtect(bool protect);
  void onFirstLoadImage();

protected:
  // File > Exit, its shortcut and the window's close button: with meshes in the scene, quits only
  // when the user says so.
  void closeEvent(QCloseEvent* event) override;

private:
  bool setExclusivePrimitive(QToolBar* toolBar, QAction* action, QAction* fallback, bool checked);
  void choosePrimitive(QAction* action, int type, bool checked);
  void createStatusFields();
  void connectCanvas();
  void createActionGroups();
  void showModeToolBars(bool modeling, bool border);
  // Installs the tool of a mode other than border editing.
  void enterMode(int kind, bool modelingToolBar);
  // The actions that need a picture: disabled until the first one is loaded.
  std::vector<QAction*> pictureActions() const;
  // The modes and the commands that change the scene, the selection, the camera or the picture:
  // disabled while a sweep is in progress.
  std::vector<QAction*> sweepBlockedActions() const;
  // Whether the action may be enabled now: it has the picture it needs.
  bool allowed(QAction* action) const;

  bool pictureLoaded_ = false;
};
