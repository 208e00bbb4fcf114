/*
 * Builds the main window's actions, central scroll area, menus, tool bars and status bar in code.
 * All actions come from one table, actionForms, and each entry names the member it fills. setupUi
 * creates and stores the actions from the table, and retranslateUi sets their texts, tool tips and
 * shortcuts from the same table, in the same order. Menus and tool bars are then filled from lists
 * in which nullptr marks a separator, and one QAction can appear in several of them. setupUi must
 * run before retranslateUi, which dereferences every member, and the slot connections are made
 * last.
 */
#include "Ui_MainWindowClass.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>

#include <initializer_list>

namespace {

// The rich tool tips keep the form's own markup: a bold heading, lines separated by <br>, and
// no closing paragraph tag.
#define RICH_TIP(heading, lines) \
  "<html><head/><body><p><span style=\" font-weight:600;\">" heading "</span><br>" lines "</body></html>"

// One action's fixed properties. Both the building loop and the translation loop read the table,
// so an action added here gets its member set and its texts set with no other change to either
// loop.
struct ActionForm {
  // A pointer to a member, written and read through this->*member, so a single loop can fill every
  // named field of the Ui object.
  QAction* Ui_MainWindowClass::*member;
  const char* objectName;
  const char* icon;  // file under ":/MainWindow/icons/", or nullptr
  // Checkable actions emit toggled(bool) when switched on and off; the connections below rely on
  // that signal for the mode and primitive actions.
  bool checkable;
  // The untranslated source text; an ampersand marks the following letter as the mnemonic, as in
  // "&Open Image".
  const char* text;
  const char* shortcut;  // nullptr for none
  const char* toolTip;   // nullptr for the default (the text)
};

// In the order of the record.
const ActionForm actionForms[] = {
    {&Ui_MainWindowClass::actionModeling, "actionModeling", "modeling.png", true, "Modeling", "1",
     RICH_TIP("Modeling Mode", "In this mode you can perform orvane modeling step. Select a mesh type in the toolbar "
                               "and drag on the screen to start.")},
    {&Ui_MainWindowClass::actionViewing, "actionViewing", "eye.png", true, "Viewing", "3",
     RICH_TIP("Viewing Mode", "In this mode you can change the position of current camera.<br> + Left click: Mesh "
                              "selection.<br> + Middle click: Panning<br> + Wheeling: Zooming in/out<br> + Right "
                              "click: Orbiting")},
    {&Ui_MainWindowClass::actionBordering, "actionBordering", "border.png", true, "Borde editing", "4",
     RICH_TIP("Border Edit Mode", "In this mode you will edit the edge of the input image manually to reach better "
                                  "performance. See the tooltips in the boder edit toolbar.")},
    {&Ui_MainWindowClass::actionModelCylinder, "actionModelCylinder", "cylinder.png", true, "ModelCylinder", nullptr,
     "Model cylinder"},
    {&Ui_MainWindowClass::actionModelBox, "actionModelBox", "box.png", true, "ModelBox", nullptr, "Model box"},
    {&Ui_MainWindowClass::actionModelSphere, "actionModelSphere", "sphere.png", true, "ModelSphere", nullptr,
     "Model sphere"},
    {&Ui_MainWindowClass::actionOpenImage, "actionOpenImage", "open.png", false, "&Open Image", "Ctrl+O",
     "Load a new image"},
    {&Ui_MainWindowClass::actionExportSelected, "actionExportSelected", "save.png", false, "E&xport selected meshes",
     nullptr, nullptr},
    {&Ui_MainWindowClass::actionExit, "actionExit", "exit.png", false, "Exit", "Ctrl+W", nullptr},
    {&Ui_MainWindowClass::actionDelete, "actionDelete", "delete.png", false, "Delete", "Del", nullptr},
    {&Ui_MainWindowClass::actionTexture, "actionTexture", "silk.png", false, "Assign texture", "T",
     "Assign texture to selected meshes"},
    {&Ui_MainWindowClass::actionCopy, "actionCopy", "copy.png", false, "Copy", "Ctrl+C", nullptr},
    {&Ui_MainWindowClass::actionPaste, "actionPaste", "paste.png", false, "Paste", "Ctrl+V", nullptr},
    {&Ui_MainWindowClass::actionViewSmooth, "actionViewSmooth", "viewSmoothShade.png", true, "Smooth shading", nullptr,
     nullptr},
    {&Ui_MainWindowClass::actionViewFlat, "actionViewFlat", "viewFlatShade.png", true, "Flat shading", nullptr,
     nullptr},
    {&Ui_MainWindowClass::actionViewFull, "actionViewFull", "face.png", true, "Shaded mode", nullptr, nullptr},
    {&Ui_MainWindowClass::actionViewEdge, "actionViewEdge", "edge.png", true, "Edge-only mode", nullptr, nullptr},
    {&Ui_MainWindowClass::actionSceneGrid, "actionSceneGrid", "grid.png", true, "SceneGrid", "G", "Show 3D grid"},
    {&Ui_MainWindowClass::actionOptimize, "actionOptimize", "abacus.png", false, "Optimize", "O",
     "Perform augmented-Lagrangian optimization"},
    {&Ui_MainWindowClass::actionPicNormal, "actionPicNormal", "picNormal.png", true, "Normal picture", nullptr,
     nullptr},
    {&Ui_MainWindowClass::actionPicBorder, "actionPicBorder", "picBorder.png", true, "Border picture", nullptr,
     nullptr},
    {&Ui_MainWindowClass::actionPicLabeled, "actionPicLabeled", "picLabeled.png", true, "Labeled border picture",
     nullptr, nullptr},
    {&Ui_MainWindowClass::actionSnapPen, "actionSnapPen", "pen.png", true, "SnapPen", nullptr,
     RICH_TIP("Pen Tool", "Use this tool to draw in border editing mode.<br> + Left click: Add line segment. Right "
                          "click to end segment.<br> + Right click/drag: Snapping pen")},
    {&Ui_MainWindowClass::actionEraser, "actionEraser", "eraser.png", true, "Eraser", nullptr,
     RICH_TIP("Eraser Tool", "Erase unneeded border. Press '[' or ']' to decrease/increase brush size")},
    {&Ui_MainWindowClass::actionEdgeRevert, "actionEdgeRevert", "reuse.png", false, "EdgeRevert", nullptr,
     RICH_TIP("Re-initialize edge detection",
              "Perform edge detection again. This will show edge detection window.")},
    {&Ui_MainWindowClass::actionPicBackground, "actionPicBackground", "picBackground.png", true, "Background picture",
     nullptr, nullptr},
    {&Ui_MainWindowClass::actionConfirmBorder, "actionConfirmBorder", "confirm.png", false, "ConfirmBorder", nullptr,
     RICH_TIP("Confirm current border",
              "You can set in 'Settings' to confirm border automatically when editing is completed")},
    {&Ui_MainWindowClass::actionSaveBorder, "actionSaveBorder", "save.png", false, "Save border file", nullptr,
     nullptr},
    {&Ui_MainWindowClass::actionScreenshot, "actionScreenshot", "camera.png", false, "Screenshot", "S",
     "Take screenshot"},
    {&Ui_MainWindowClass::actionSetBackground, "actionSetBackground", nullptr, false, "Open background image", nullptr,
     nullptr},
    {&Ui_MainWindowClass::actionConstraintWindow, "actionConstraintWindow", "constraint.png", true,
     "ConstraintWindow", nullptr, "Open constraint window"},
    {&Ui_MainWindowClass::actionResnap, "actionResnap", "magnetic.png", false, "Resnap to boundary", "R",
     "Resnap selected meshes to image boundary"},
    {&Ui_MainWindowClass::actionRestoreCamera, "actionRestoreCamera", "restorecam.png", false, "RestoreCamera",
     nullptr, "Restore camera's position and rotation"},
    {&Ui_MainWindowClass::actionManipulating, "actionManipulating", "graphics.png", true, "Manipulating", "2",
     RICH_TIP("Manipulating Mode", "In this mode you can translate, rotate or scale the mesh.<br> + Left click: Mesh "
                                   "selection.<br> + Middle click: Translating<br> + Wheeling: Scaling<br> + Right "
                                   "click: Rotating")},
    {&Ui_MainWindowClass::actionUserManual, "actionUserManual", nullptr, false, "User manual", nullptr, nullptr},
    {&Ui_MainWindowClass::actionAbout_Orvane, "actionAbout_Orvane", nullptr, false, "About Orvane", nullptr, nullptr},
    {&Ui_MainWindowClass::actionAbout_This_Software, "actionAbout_This_Software", nullptr, false,
     "About this software", nullptr, nullptr},
    {&Ui_MainWindowClass::actionAbout_Qt, "actionAbout_Qt", nullptr, false, "About Qt", nullptr, nullptr},
    {&Ui_MainWindowClass::actionSettings, "actionSettings", "settings.png", false, "Settings", nullptr, nullptr},
    {&Ui_MainWindowClass::actionOrthographicMode, "actionOrthographicMode", nullptr, true, "Canvas Antialiasing",
     nullptr, nullptr},
    {&Ui_MainWindowClass::actionSelectAll, "actionSelectAll", nullptr, false, "Select All", "Ctrl+A",
     "Select all visible meshes"},
    {&Ui_MainWindowClass::actionOpenGLInfo, "actionOpenGLInfo", nullptr, false, "OpenGL info", nullptr,
     "Query information about OpenGL"},
};

#undef RICH_TIP

// Uses the context "MainWindowClass", so the translations for these texts must be stored under
// that context.
QString translated(const char* text) { return QCoreApplication::translate("MainWindowClass", text); }

// Appends actions in order; a null entry stands for a separator.
template <typename Container>
void addEntries(Container* container, std::initializer_list<QAction*> entries) {
  // Works for QMenuBar, QMenu and QToolBar alike, since each has addAction(QAction*) and
  // addSeparator(). For example, {a, nullptr, b} gives a, then a separator, then b.
  for (QAction* action : entries) {
    if (action)
      container->addAction(action);
    else
      container->addSeparator();
  }
}

// Each tool bar is added to the top area as soon as it is created, so the order of calls is the
// order in which the bars are added.
QToolBar* newTopToolBar(QMainWindow* window, const char* objectName) {
  auto* toolBar = new QToolBar(window);
  toolBar->setObjectName(QString::fromUtf8(objectName));
  window->addToolBar(Qt::TopToolBarArea, toolBar);
  return toolBar;
}

}  // namespace

void Ui_MainWindowClass::setupUi(QMainWindow* MainWindowClass) {
  // The object name is set only when the caller left it empty.
  if (MainWindowClass->objectName().isEmpty())
    MainWindowClass->setObjectName(QString::fromUtf8("MainWindowClass"));
  MainWindowClass->resize(1125, 900);
  MainWindowClass->setMinimumSize(QSize(300, 200));

  // Actions naming the same picture share one icon object.
  QHash<QString, QIcon> icons;
  // Each action has the window as its parent, so Qt deletes it along with the window.
  for (const ActionForm& form : actionForms) {
    QAction* action = new QAction(MainWindowClass);
    action->setObjectName(QString::fromUtf8(form.objectName));
    action->setCheckable(form.checkable);
    if (form.icon) {
      const QString file = QString::fromUtf8(":/MainWindow/icons/") + QString::fromUtf8(form.icon);
      // contains is checked first because operator[] would insert an empty icon. On first sight of
      // a file, the icon is created and loaded; later entries copy it. For example,
      // actionExportSelected and actionSaveBorder both name "save.png" and share one icon.
      if (!icons.contains(file))
        icons[file].addFile(file, QSize(), QIcon::Normal, QIcon::Off);
      action->setIcon(icons[file]);
    }
    // This is where each member listed in the table gets its action, before any code below uses
    // it.
    this->*form.member = action;
  }
  actionOrthographicMode->setEnabled(true);

  centralWidget = new QWidget(MainWindowClass);
  centralWidget->setObjectName(QString::fromUtf8("centralWidget"));
  horizontalLayout_2 = new QHBoxLayout(centralWidget);
  horizontalLayout_2->setSpacing(6);
  horizontalLayout_2->setContentsMargins(11, 11, 11, 11);
  horizontalLayout_2->setObjectName(QString::fromUtf8("horizontalLayout_2"));
  canvasScrollArea = new QScrollArea(centralWidget);
  canvasScrollArea->setObjectName(QString::fromUtf8("canvasScrollArea"));
  // A resizable scroll area stretches its widget to fill the viewport, so scroll bars appear only
  // when the widget needs more than the visible space.
  canvasScrollArea->setWidgetResizable(true);
  // The contents widget is created without a parent; setWidget makes it a child of the scroll
  // area.
  scrollAreaWidgetContents = new QWidget();
  scrollAreaWidgetContents->setObjectName(QString::fromUtf8("scrollAreaWidgetContents"));
  scrollAreaWidgetContents->setGeometry(QRect(0, 0, 1101, 785));
  canvasScrollArea->setWidget(scrollAreaWidgetContents);
  horizontalLayout_2->addWidget(canvasScrollArea);
  MainWindowClass->setCentralWidget(centralWidget);

  menuBar = new QMenuBar(MainWindowClass);
  menuBar->setObjectName(QString::fromUtf8("menuBar"));
  menuBar->setGeometry(QRect(0, 0, 1125, 26));
  // The menus are children of the menu bar but appear in it only once their menuAction is added
  // below.
  menuFile = new QMenu(menuBar);
  menuFile->setObjectName(QString::fromUtf8("menuFile"));
  menuEdit = new QMenu(menuBar);
  menuEdit->setObjectName(QString::fromUtf8("menuEdit"));
  menu_Mode = new QMenu(menuBar);
  menu_Mode->setObjectName(QString::fromUtf8("menu_Mode"));
  menu_View = new QMenu(menuBar);
  menu_View->setObjectName(QString::fromUtf8("menu_View"));
  menuHelp = new QMenu(menuBar);
  menuHelp->setObjectName(QString::fromUtf8("menuHelp"));
  MainWindowClass->setMenuBar(menuBar);

  operationToolbar = newTopToolBar(MainWindowClass, "operationToolbar");
  modeToolBar = newTopToolBar(MainWindowClass, "modeToolBar");
  viewToolBar = newTopToolBar(MainWindowClass, "viewToolBar");
  // The status bar is created between the tool bars; the top tool bars are added in the order
  // operation, mode, view, modeling, border.
  statusBar = new QStatusBar(MainWindowClass);
  statusBar->setObjectName(QString::fromUtf8("statusBar"));
  MainWindowClass->setStatusBar(statusBar);
  modelingToolbar = newTopToolBar(MainWindowClass, "modelingToolbar");
  modelingToolbar->setEnabled(true);
  // A floatable tool bar can be dragged out of the window into a window of its own.
  modelingToolbar->setFloatable(true);
  borderToolBar = newTopToolBar(MainWindowClass, "borderToolBar");

  // The bar shows the menus in this list's order, File, Edit, View, Mode, Help, and not in the
  // order they were created.
  addEntries(menuBar, {menuFile->menuAction(), menuEdit->menuAction(), menu_View->menuAction(),
                       menu_Mode->menuAction(), menuHelp->menuAction()});
  addEntries(menuFile, {actionOpenImage, actionSetBackground, nullptr, actionExportSelected, actionSaveBorder,
                        actionSettings, actionExit});
  addEntries(menuEdit, {actionCopy, actionPaste, actionSelectAll, nullptr, actionTexture, actionResnap,
                        actionOptimize, nullptr, actionDelete});
  // actionOrthographicMode carries the text "Canvas Antialiasing" and sits alone at the end of the
  // View menu.
  addEntries(menu_View, {actionPicNormal, actionPicBackground, actionPicBorder, actionPicLabeled, nullptr,
                         actionViewFull, actionViewEdge, nullptr, actionViewFlat, actionViewSmooth, nullptr,
                         actionOrthographicMode});
  addEntries(menu_Mode, {actionModeling, actionManipulating, actionViewing, actionBordering});
  addEntries(menuHelp, {actionUserManual, actionOpenGLInfo, nullptr, actionAbout_Orvane, actionAbout_This_Software,
                        actionAbout_Qt});
  // An action that appears in both a menu and a tool bar is one object, so its checked state,
  // enabled state and shortcut are shared between them.
  addEntries(operationToolbar, {actionOpenImage, actionTexture, actionScreenshot, actionConstraintWindow,
                                actionResnap, actionOptimize});
  addEntries(modeToolBar, {actionModeling, actionManipulating, actionViewing, actionBordering});
  addEntries(viewToolBar, {actionPicNormal, actionPicBackground, actionPicBorder, actionPicLabeled, nullptr,
                           actionViewFull, actionViewEdge, nullptr, actionViewSmooth, actionViewFlat, nullptr,
                           actionRestoreCamera, actionSceneGrid});
  addEntries(modelingToolbar, {actionModelCylinder, actionModelBox, actionModelSphere});
  addEntries(borderToolBar, {actionSnapPen, actionEraser, actionEdgeRevert, actionConfirmBorder});

  retranslateUi(MainWindowClass);

  // Connections made with SIGNAL and SLOT strings are resolved at run time. A slot the window does
  // not declare gives only a run-time warning and no connection. toggled fires on both checking
  // and unchecking, so each slot receives the new state.
  QObject::connect(actionModeling, SIGNAL(toggled(bool)), MainWindowClass, SLOT(onModelingMode(bool)));
  QObject::connect(actionViewing, SIGNAL(toggled(bool)), MainWindowClass, SLOT(onViewingMode(bool)));
  QObject::connect(actionModelCylinder, SIGNAL(toggled(bool)), MainWindowClass, SLOT(changeModelCylinder(bool)));
  QObject::connect(actionModelBox, SIGNAL(toggled(bool)), MainWindowClass, SLOT(changeModelBox(bool)));
  QObject::connect(actionModelSphere, SIGNAL(toggled(bool)), MainWindowClass, SLOT(changeModelSphere(bool)));
  QObject::connect(actionOpenImage, SIGNAL(triggered()), MainWindowClass, SLOT(openImage()));
  QObject::connect(actionBordering, SIGNAL(toggled(bool)), MainWindowClass, SLOT(onBorderingMode(bool)));
  // Exit closes the window through its own close slot, which sends it a close event.
  QObject::connect(actionExit, SIGNAL(triggered()), MainWindowClass, SLOT(close()));

  // Connects any window slot named on_<objectName>_<signal> to the matching child. This depends on
  // the object names set above.
  QMetaObject::connectSlotsByName(MainWindowClass);
}

// Every action gets its text; a tool tip only when the table gives one, otherwise Qt shows the
// action text as the tip. The shortcut string goes through translation too, so a translation can
// change the key, and QKeySequence parses its portable form, such as "Ctrl+O".
void Ui_MainWindowClass::retranslateUi(QMainWindow* MainWindowClass) {
  MainWindowClass->setWindowTitle(translated("Orvane 1.0 beta"));
  for (const ActionForm& form : actionForms) {
    QAction* action = this->*form.member;
    action->setText(translated(form.text));
    if (form.toolTip)
      action->setToolTip(translated(form.toolTip));
    if (form.shortcut)
      action->setShortcut(QKeySequence(translated(form.shortcut)));
  }
  menuFile->setTitle(translated("&File"));
  menuEdit->setTitle(translated("&Edit"));
  menu_Mode->setTitle(translated("&Mode"));
  menu_View->setTitle(translated("&View"));
  menuHelp->setTitle(translated("&Help"));
  // These titles appear wherever the window lists its tool bars by name; modeToolBar is not given
  // one here.
  operationToolbar->setWindowTitle(translated("toolBar"));
  viewToolBar->setWindowTitle(translated("toolBar"));
  modelingToolbar->setWindowTitle(translated("toolBar"));
  borderToolBar->setWindowTitle(translated("toolBar"));
}
