/*
 * Builds the generated main-window form on a window whose slots record their calls, then checks
 * what setupUi creates. The checks cover every action's text, shortcut, tool tip, checkable flag
 * and icon, and the order in which the actions are made. They also cover the menus, toolbars and
 * central scroll area, the window's size limits and title, which actions the form connects itself,
 * and how retranslateUi picks up translations. Form builds the window and then runs setupUi on it.
 * actionTable holds one row per action in creation order and feeds both the parameterized test and
 * the order check. Icons are compared pixel by pixel against the resource files the form names.
 */
#include "Ui_MainWindowClass.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QTranslator>
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// A window with the slots that the form connects by signature; it records every call.
class SlotRecorder : public QMainWindow {
  Q_OBJECT
public:
  // Each call appends its slot name and argument as text, such as "onModelingMode(true)", so tests
  // can compare whole call sequences.
  QStringList calls;

public slots:
  // The names and bool parameters must match what the form connects to. A renamed slot or changed
  // parameter makes that connection fail, and the expected calls never arrive.
  void onModelingMode(bool on) { record("onModelingMode", on); }
  void onViewingMode(bool on) { record("onViewingMode", on); }
  void onBorderingMode(bool on) { record("onBorderingMode", on); }
  void changeModelCylinder(bool on) { record("changeModelCylinder", on); }
  void changeModelBox(bool on) { record("changeModelBox", on); }
  void changeModelSphere(bool on) { record("changeModelSphere", on); }
  // openImage takes no argument: it answers a plain trigger.
  void openImage() { calls << "openImage()"; }

private:
  // %1 and %2 are filled in order, giving for example "changeModelBox(false)".
  void record(const char* slot, bool on) { calls << QString("%1(%2)").arg(slot, on ? "true" : "false"); }
};

// window is declared before ui and so is built first. setupUi runs in the constructor body, after
// both exist, and fills the window with the form's actions and widgets.
struct Form {
  SlotRecorder window;
  Ui_MainWindowClass ui;
  Form() { ui.setupUi(&window); }
};

// The result must match the form's tool-tip markup character for character: the heading in a bold
// span, then each line after a <br>. For "Eraser Tool" with one line, that is the heading, one
// <br>, the line, then the closing body and html tags.
QString richTip(const QString& heading, const QStringList& lines) {
  return "<html><head/><body><p><span style=\" font-weight:600;\">" + heading + "</span><br>" + lines.join("<br>") +
         "</body></html>";
}

// One expected action: its object name, its text, its shortcut as text for QKeySequence to parse,
// its icon file under the form's icon resource path, and whether it is checkable.
struct ActionRow {
  const char* name;
  const char* text;
  const char* shortcut;  // "" for none
  const char* icon;      // "" for none
  bool checkable;
  // Rows with an empty tool tip skip the tool-tip check.
  QString toolTip;  // empty when the form sets none
};

// The rows follow the order in which the form creates the actions, which the order test relies on.
// The table is built once on the first call and returned by reference to every caller.
const std::vector<ActionRow>& actionTable() {
  static const std::vector<ActionRow> rows = {
      {"actionModeling", "Modeling", "1", "modeling.png", true,
       richTip("Modeling Mode", {"In this mode you can perform orvane modeling step. Select a mesh type in the "
                                 "toolbar and drag on the screen to start."})},
      {"actionViewing", "Viewing", "3", "eye.png", true,
       richTip("Viewing Mode", {"In this mode you can change the position of current camera.",
                                " + Left click: Mesh selection.", " + Middle click: Panning",
                                " + Wheeling: Zooming in/out", " + Right click: Orbiting"})},
      {"actionBordering", "Borde editing", "4", "border.png", true,
       richTip("Border Edit Mode", {"In this mode you will edit the edge of the input image manually to reach better "
                                    "performance. See the tooltips in the boder edit toolbar."})},
      {"actionModelCylinder", "ModelCylinder", "", "cylinder.png", true, "Model cylinder"},
      {"actionModelBox", "ModelBox", "", "box.png", true, "Model box"},
      {"actionModelSphere", "ModelSphere", "", "sphere.png", true, "Model sphere"},
      {"actionOpenImage", "&Open Image", "Ctrl+O", "open.png", false, "Load a new image"},
      {"actionExportSelected", "E&xport selected meshes", "", "save.png", false, ""},
      {"actionExit", "Exit", "Ctrl+W", "exit.png", false, ""},
      {"actionDelete", "Delete", "Del", "delete.png", false, ""},
      {"actionTexture", "Assign texture", "T", "silk.png", false, "Assign texture to selected meshes"},
      {"actionCopy", "Copy", "Ctrl+C", "copy.png", false, ""},
      {"actionPaste", "Paste", "Ctrl+V", "paste.png", false, ""},
      {"actionViewSmooth", "Smooth shading", "", "viewSmoothShade.png", true, ""},
      {"actionViewFlat", "Flat shading", "", "viewFlatShade.png", true, ""},
      {"actionViewFull", "Shaded mode", "", "face.png", true, ""},
      {"actionViewEdge", "Edge-only mode", "", "edge.png", true, ""},
      {"actionSceneGrid", "SceneGrid", "G", "grid.png", true, "Show 3D grid"},
      {"actionOptimize", "Optimize", "O", "abacus.png", false, "Perform augmented-Lagrangian optimization"},
      {"actionPicNormal", "Normal picture", "", "picNormal.png", true, ""},
      {"actionPicBorder", "Border picture", "", "picBorder.png", true, ""},
      {"actionPicLabeled", "Labeled border picture", "", "picLabeled.png", true, ""},
      {"actionSnapPen", "SnapPen", "", "pen.png", true,
       richTip("Pen Tool", {"Use this tool to draw in border editing mode.",
                            " + Left click: Add line segment. Right click to end segment.",
                            " + Right click/drag: Snapping pen"})},
      {"actionEraser", "Eraser", "", "eraser.png", true,
       richTip("Eraser Tool", {"Erase unneeded border. Press '[' or ']' to decrease/increase brush size"})},
      {"actionEdgeRevert", "EdgeRevert", "", "reuse.png", false,
       richTip("Re-initialize edge detection", {"Perform edge detection again. This will show edge detection window."})},
      {"actionPicBackground", "Background picture", "", "picBackground.png", true, ""},
      {"actionConfirmBorder", "ConfirmBorder", "", "confirm.png", false,
       richTip("Confirm current border",
               {"You can set in 'Settings' to confirm border automatically when editing is completed"})},
      {"actionSaveBorder", "Save border file", "", "save.png", false, ""},
      {"actionScreenshot", "Screenshot", "S", "camera.png", false, "Take screenshot"},
      {"actionSetBackground", "Open background image", "", "", false, ""},
      {"actionConstraintWindow", "ConstraintWindow", "", "constraint.png", true, "Open constraint window"},
      {"actionResnap", "Resnap to boundary", "R", "magnetic.png", false, "Resnap selected meshes to image boundary"},
      {"actionRestoreCamera", "RestoreCamera", "", "restorecam.png", false, "Restore camera's position and rotation"},
      {"actionManipulating", "Manipulating", "2", "graphics.png", true,
       richTip("Manipulating Mode", {"In this mode you can translate, rotate or scale the mesh.",
                                     " + Left click: Mesh selection.", " + Middle click: Translating",
                                     " + Wheeling: Scaling", " + Right click: Rotating"})},
      {"actionUserManual", "User manual", "", "", false, ""},
      {"actionAbout_Orvane", "About Orvane", "", "", false, ""},
      {"actionAbout_This_Software", "About this software", "", "", false, ""},
      {"actionAbout_Qt", "About Qt", "", "", false, ""},
      {"actionSettings", "Settings", "", "settings.png", false, ""},
      {"actionOrthographicMode", "Canvas Antialiasing", "", "", true, ""},
      {"actionSelectAll", "Select All", "Ctrl+A", "", false, "Select all visible meshes"},
      {"actionOpenGLInfo", "OpenGL info", "", "", false, "Query information about OpenGL"},
  };
  return rows;
}

// Lets gtest print a parameter as the action's name instead of its raw bytes.
void PrintTo(const ActionRow& row, std::ostream* out) { *out << row.name; }

// Both images are brought to one pixel format first, so a pixmap and a loaded file that differ
// only in storage format still compare equal.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

class ActionForms : public ::testing::TestWithParam<ActionRow> {};

TEST_P(ActionForms, CarryTextShortcutToolTipCheckableFlagAndIcon) {
  const ActionRow& row = GetParam();
  Form form;
  // Only direct children of the window are searched, since the form parents its actions to the
  // window.
  auto* action = form.window.findChild<QAction*>(row.name, Qt::FindDirectChildrenOnly);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), row.text);
  // An empty shortcut text gives an empty key sequence, so rows without a shortcut check that none
  // is set.
  EXPECT_EQ(action->shortcut(), QKeySequence(row.shortcut));
  EXPECT_EQ(action->isCheckable(), row.checkable);
  // Every action starts unchecked and enabled, the checkable ones included.
  EXPECT_FALSE(action->isChecked());
  EXPECT_TRUE(action->isEnabled());
  if (!row.toolTip.isEmpty()) {
    EXPECT_EQ(action->toolTip(), row.toolTip);
  }

  // An empty icon field means the form sets no icon, so the action's icon must be null.
  if (*row.icon == '\0') {
    EXPECT_TRUE(action->icon().isNull());
    return;
  }
  const QImage picture(QString(":/MainWindow/icons/") + row.icon);
  ASSERT_FALSE(picture.isNull()) << "missing resource " << row.icon;
  // The icon is asked for a pixmap at the resource picture's size, so the pixels line up one to
  // one.
  const QPixmap shown = action->icon().pixmap(picture.size());
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(argb(shown.toImage()), argb(picture)) << "the icon is not " << row.icon;
}

// The name generator names each test after its action. Names such as actionAbout_Orvane hold only
// letters, digits and underscores, which gtest accepts.
INSTANTIATE_TEST_SUITE_P(AllActions, ActionForms, ::testing::ValuesIn(actionTable()),
                         [](const ::testing::TestParamInfo<ActionRow>& info) { return std::string(info.param.name); });

TEST(MainWindowForm, CreatesTheActionsInTheRecordsOrder) {
  Form form;
  QStringList names;
  // Qt keeps children in the order they were added, so this list gives the order in which setupUi
  // created the actions.
  for (QAction* action : form.window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    names << action->objectName();
  QStringList expected;
  for (const ActionRow& row : actionTable())
    expected << row.name;
  // 42 rows, one per action. The equality on the next line also shows that the window holds no
  // extra action.
  EXPECT_EQ(expected.size(), 42);
  EXPECT_EQ(names, expected);
  // The form's pointers refer to the same objects that the window holds as children.
  EXPECT_EQ(form.ui.actionModeling, form.window.findChild<QAction*>("actionModeling"));
  EXPECT_EQ(form.ui.actionOpenGLInfo, form.window.findChild<QAction*>("actionOpenGLInfo"));
}

TEST(MainWindowForm, SaveActionsShareOneIcon) {
  Form form;
  // Equal cache keys mean the two save actions share one icon object, while the open action's icon
  // is a different one.
  EXPECT_EQ(form.ui.actionExportSelected->icon().cacheKey(), form.ui.actionSaveBorder->icon().cacheKey());
  EXPECT_NE(form.ui.actionExportSelected->icon().cacheKey(), form.ui.actionOpenImage->icon().cacheKey());
}

TEST(MainWindowForm, SplashPictureIsInTheResources) {
  const QImage splash(":/Splash/icons/Splash.png");
  ASSERT_FALSE(splash.isNull());
  // Only minimum dimensions are required of the splash picture.
  EXPECT_GE(splash.width(), 400);
  EXPECT_GE(splash.height(), 240);
}

TEST(MainWindowForm, SetsTheWindowsNameSizeAndTitle) {
  Form form;
  EXPECT_EQ(form.window.objectName(), "MainWindowClass");
  EXPECT_EQ(form.window.size(), QSize(1125, 900));
  EXPECT_EQ(form.window.minimumSize(), QSize(300, 200));
  EXPECT_EQ(form.window.windowTitle(), "Orvane 1.0 beta");

  // setupUi names the window only when it has no name yet, so a window that is already named keeps
  // its name.
  SlotRecorder named;
  named.setObjectName("keptName");
  Ui_MainWindowClass ui;
  ui.setupUi(&named);
  EXPECT_EQ(named.objectName(), "keptName");
}

TEST(MainWindowForm, RefusesToShrinkBelowTheMinimumSize) {
  Form form;
  form.window.show();
  // The resize asks for less than the minimum of 300 by 200. Once events are processed, the window
  // is still at least that size.
  form.window.resize(120, 80);
  QCoreApplication::processEvents();
  EXPECT_GE(form.window.width(), 300);
  EXPECT_GE(form.window.height(), 200);
}

TEST(MainWindowForm, CentralScrollAreaAwaitsTheCanvas) {
  Form form;
  // The central widget holds one horizontal layout with a single item: the resizable scroll area,
  // whose contents widget is where the canvas is placed.
  EXPECT_EQ(form.window.centralWidget(), form.ui.centralWidget);
  EXPECT_EQ(form.ui.centralWidget->objectName(), "centralWidget");
  ASSERT_EQ(form.ui.centralWidget->layout(), form.ui.horizontalLayout_2);
  EXPECT_EQ(form.ui.horizontalLayout_2->objectName(), "horizontalLayout_2");
  EXPECT_EQ(form.ui.horizontalLayout_2->spacing(), 6);
  EXPECT_EQ(form.ui.horizontalLayout_2->contentsMargins(), QMargins(11, 11, 11, 11));
  ASSERT_EQ(form.ui.horizontalLayout_2->count(), 1);
  EXPECT_EQ(form.ui.horizontalLayout_2->itemAt(0)->widget(), form.ui.canvasScrollArea);
  EXPECT_EQ(form.ui.canvasScrollArea->objectName(), "canvasScrollArea");
  EXPECT_TRUE(form.ui.canvasScrollArea->widgetResizable());
  EXPECT_EQ(form.ui.canvasScrollArea->widget(), form.ui.scrollAreaWidgetContents);
  EXPECT_EQ(form.ui.scrollAreaWidgetContents->objectName(), "scrollAreaWidgetContents");
  EXPECT_EQ(form.window.statusBar(), form.ui.statusBar);
  EXPECT_EQ(form.ui.statusBar->objectName(), "statusBar");
  EXPECT_EQ(form.window.menuBar(), form.ui.menuBar);
  EXPECT_EQ(form.ui.menuBar->objectName(), "menuBar");
}

// Object names of a widget's entries, "-" for a separator.
QStringList entries(const QWidget* widget) {
  // Separators have no name of their own, so "-" stands for them.
  QStringList names;
  for (const QAction* action : widget->actions())
    names << (action->isSeparator() ? QString("-") : action->objectName());
  return names;
}

TEST(MainWindowForm, MenusListTheirEntries) {
  Form form;
  QStringList bar;
  // Every menu-bar entry must open a menu. Its object name and title are joined with "|" for a
  // single comparison.
  for (QAction* action : form.ui.menuBar->actions()) {
    ASSERT_NE(action->menu(), nullptr);
    bar << action->menu()->objectName() + "|" + action->menu()->title();
  }
  EXPECT_EQ(bar, QStringList({"menuFile|&File", "menuEdit|&Edit", "menu_View|&View", "menu_Mode|&Mode",
                              "menuHelp|&Help"}));
  EXPECT_EQ(entries(form.ui.menuFile),
            QStringList({"actionOpenImage", "actionSetBackground", "-", "actionExportSelected", "actionSaveBorder",
                         "actionSettings", "actionExit"}));
  EXPECT_EQ(entries(form.ui.menuEdit),
            QStringList({"actionCopy", "actionPaste", "actionSelectAll", "-", "actionTexture", "actionResnap",
                         "actionOptimize", "-", "actionDelete"}));
  EXPECT_EQ(entries(form.ui.menu_View),
            QStringList({"actionPicNormal", "actionPicBackground", "actionPicBorder", "actionPicLabeled", "-",
                         "actionViewFull", "actionViewEdge", "-", "actionViewFlat", "actionViewSmooth", "-",
                         "actionOrthographicMode"}));
  EXPECT_EQ(entries(form.ui.menu_Mode),
            QStringList({"actionModeling", "actionManipulating", "actionViewing", "actionBordering"}));
  EXPECT_EQ(entries(form.ui.menuHelp),
            QStringList({"actionUserManual", "actionOpenGLInfo", "-", "actionAbout_Orvane",
                         "actionAbout_This_Software", "actionAbout_Qt"}));
}

TEST(MainWindowForm, ToolBarsListTheirEntries) {
  Form form;
  EXPECT_EQ(entries(form.ui.operationToolbar),
            QStringList({"actionOpenImage", "actionTexture", "actionScreenshot", "actionConstraintWindow",
                         "actionResnap", "actionOptimize"}));
  EXPECT_EQ(entries(form.ui.modeToolBar),
            QStringList({"actionModeling", "actionManipulating", "actionViewing", "actionBordering"}));
  EXPECT_EQ(entries(form.ui.viewToolBar),
            QStringList({"actionPicNormal", "actionPicBackground", "actionPicBorder", "actionPicLabeled", "-",
                         "actionViewFull", "actionViewEdge", "-", "actionViewSmooth", "actionViewFlat", "-",
                         "actionRestoreCamera", "actionSceneGrid"}));
  EXPECT_EQ(entries(form.ui.modelingToolbar),
            QStringList({"actionModelCylinder", "actionModelBox", "actionModelSphere"}));
  EXPECT_EQ(entries(form.ui.borderToolBar),
            QStringList({"actionSnapPen", "actionEraser", "actionEdgeRevert", "actionConfirmBorder"}));

  // Four toolbars keep the title "toolBar" and the mode toolbar has none. The translation test
  // relies on "toolBar" being the text to translate.
  EXPECT_EQ(form.ui.operationToolbar->windowTitle(), "toolBar");
  EXPECT_EQ(form.ui.modeToolBar->windowTitle(), "");
  EXPECT_EQ(form.ui.viewToolBar->windowTitle(), "toolBar");
  EXPECT_EQ(form.ui.modelingToolbar->windowTitle(), "toolBar");
  EXPECT_EQ(form.ui.borderToolBar->windowTitle(), "toolBar");
  EXPECT_TRUE(form.ui.modelingToolbar->isEnabled());
  EXPECT_TRUE(form.ui.modelingToolbar->isFloatable());
}

TEST(MainWindowForm, ToolBarsSitInOneTopRowInTheirOrder) {
  Form form;
  // Toolbar positions settle only after the window is shown and its events are processed.
  form.window.show();
  QCoreApplication::processEvents();
  const std::vector<QToolBar*> order = {form.ui.operationToolbar, form.ui.modeToolBar, form.ui.viewToolBar,
                                        form.ui.modelingToolbar, form.ui.borderToolBar};
  for (size_t i = 0; i < order.size(); ++i) {
    const std::string name = order[i]->objectName().toStdString();
    // No toolbar has a break before it, so all sit in one top row. The positions check this as
    // equal y and growing x in the listed order.
    EXPECT_EQ(form.window.toolBarArea(order[i]), Qt::TopToolBarArea) << name;
    EXPECT_FALSE(form.window.toolBarBreak(order[i])) << name;
    EXPECT_TRUE(order[i]->isVisible()) << name;
    if (i > 0) {
      EXPECT_EQ(order[i]->y(), order[0]->y()) << name;
      EXPECT_GT(order[i]->x(), order[i - 1]->x()) << name;
    }
  }
}

TEST(MainWindowForm, ConnectsModePrimitiveOpenAndExitActionsToTheWindow) {
  Form form;
  struct Toggle {
    QAction* action;
    const char* slot;
  };
  const Toggle toggles[] = {{form.ui.actionModeling, "onModelingMode"},
                            {form.ui.actionViewing, "onViewingMode"},
                            {form.ui.actionBordering, "onBorderingMode"},
                            {form.ui.actionModelCylinder, "changeModelCylinder"},
                            {form.ui.actionModelBox, "changeModelBox"},
                            {form.ui.actionModelSphere, "changeModelSphere"}};
  for (const Toggle& t : toggles) {
    form.window.calls.clear();
    // Toggling twice from unchecked emits toggled(true) and then toggled(false), and each must
    // reach the slot exactly once.
    t.action->toggle();
    t.action->toggle();
    EXPECT_EQ(form.window.calls, QStringList({QString(t.slot) + "(true)", QString(t.slot) + "(false)"})) << t.slot;
  }

  form.window.calls.clear();
  form.ui.actionOpenImage->trigger();
  EXPECT_EQ(form.window.calls, QStringList({"openImage()"}));

  form.window.show();
  ASSERT_TRUE(form.window.isVisible());
  // Exit hides the shown window, as closing it does.
  form.ui.actionExit->trigger();
  EXPECT_FALSE(form.window.isVisible());
}

TEST(MainWindowForm, LeavesEveryOtherActionToTheWindowsOwnCode) {
  Form form;
  const QList<QAction*> connected = {form.ui.actionModeling,      form.ui.actionViewing,   form.ui.actionBordering,
                                     form.ui.actionModelCylinder, form.ui.actionModelBox,  form.ui.actionModelSphere,
                                     form.ui.actionOpenImage,     form.ui.actionExit};
  form.window.show();
  // Every action not connected by the form is fired once. Checkable ones are toggled, so their
  // toggled signal runs too.
  for (QAction* action : form.window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (connected.contains(action))
      continue;
    if (action->isCheckable())
      action->toggle();
    else
      action->trigger();
  }
  // No recorded slot call and a still-visible window together show that the form wires none of
  // these actions to the window.
  EXPECT_TRUE(form.window.calls.isEmpty()) << form.window.calls.join(", ").toStdString();
  EXPECT_TRUE(form.window.isVisible());
}

// Replaces chosen texts of one context.
class TableTranslator : public QTranslator {
public:
  // context_ keeps the pointer it is given, so the context string must outlive the translator; the
  // tests pass string literals.
  TableTranslator(const char* context, QHash<QString, QString> texts) : context_(context), texts_(std::move(texts)) {}
  // Reporting itself as non-empty keeps the translator from being passed over as holding nothing.
  bool isEmpty() const override { return false; }
  // An empty QString means no translation, and the source text is kept. Only the given context is
  // answered, so the same source text under another context stays as it is.
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    return qstrcmp(context, context_) == 0 ? texts_.value(QString::fromUtf8(sourceText)) : QString();
  }

private:
  const char* context_;
  QHash<QString, QString> texts_;
};

TEST(MainWindowForm, TranslatesTextsAndShortcutsInItsContext) {
  Form form;
  TableTranslator german("MainWindowClass", {{"Orvane 1.0 beta", "Orvane 1.0 Beta"},
                                             {"&Open Image", "Bild &öffnen"},
                                             {"Ctrl+O", "Ctrl+Shift+B"},
                                             {"Load a new image", "Ein neues Bild laden"},
                                             {"&File", "&Datei"},
                                             {"toolBar", "Werkzeuge"}});
  TableTranslator elsewhere("OtherWindow", {{"Exit", "Beenden"}});
  // Translators installed later are asked first. elsewhere answers first but returns nothing for
  // MainWindowClass, so german supplies the texts.
  QCoreApplication::installTranslator(&german);
  QCoreApplication::installTranslator(&elsewhere);
  // retranslateUi reapplies every text at once, so the translators can be removed before the
  // checks.
  form.ui.retranslateUi(&form.window);
  QCoreApplication::removeTranslator(&elsewhere);
  QCoreApplication::removeTranslator(&german);

  EXPECT_EQ(form.window.windowTitle(), "Orvane 1.0 Beta");
  EXPECT_EQ(form.ui.actionOpenImage->text(), "Bild &öffnen");
  // The shortcut goes through translation as text: "Ctrl+O" becomes "Ctrl+Shift+B", which is then
  // parsed into the key sequence.
  EXPECT_EQ(form.ui.actionOpenImage->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
  EXPECT_EQ(form.ui.actionOpenImage->toolTip(), "Ein neues Bild laden");
  EXPECT_EQ(form.ui.menuFile->title(), "&Datei");
  EXPECT_EQ(form.ui.viewToolBar->windowTitle(), "Werkzeuge");
  // "Beenden" is filed under OtherWindow, so Exit keeps its source text.
  EXPECT_EQ(form.ui.actionExit->text(), "Exit");
}

}  // namespace

#include "Ui_MainWindowClass_test.moc"
