#pragma once

#include "Ui_MainWindowClass.h"

#include <QMainWindow>
#include <QSet>
#include <QString>

class QGLWindow;
class QLabel;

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
  void userManual();
  void aboutOrvane();
  void aboutThisSoftware();
  void aboutQt();
  void openGLInfo();
  void onModelingProtect(bool protect);
  void onFirstLoadImage();

private:
  bool setExclusivePrimitive(QToolBar* toolBar, QAction* action, QAction* fallback, bool checked);
  void choosePrimitive(QAction* action, int type, bool checked);
  void createStatusFields();
  void connectCanvas();
  void createActionGroups();
  void showModeToolBars(bool modeling, bool border);
  // Installs the tool of a mode other than border editing.
  void enterMode(int kind, bool modelingToolBar);
  bool available(const QAction* action) const;
  // The actions that need a picture: border editing, texturing, screenshots, the background
  // picture and saving the border.
  void enablePictureActions(bool enable);

  // Actions whose commands this program does not offer: they stay disabled.
  QSet<QAction*> unavailable_;
  // Border editing needs a picture.
  bool bordersAllowed_ = false;
};
