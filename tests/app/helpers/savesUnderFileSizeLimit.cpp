// savesUnderFileSizeLimit BYTES: started in a folder by the test of the saves under a limit on the
// size of a file. It puts that limit on itself with SIGXFSZ at its default disposition, as a program
// started under `ulimit -f` has them, starts as the program does (its application object, its main
// window), opens photo.png and makes each save of the program in the folder: the border file, an
// export as scene.obj, a screenshot as shot.png and the settings file. The title and text of each
// window it answered go to standard output, each followed by a line "--".
#include "CannyParamWidget.h"
#include "MainWindow.h"
#include "ModalAnswerer.h"
#include "OVMesh.h"
#include "OrvaneApplication.h"
#include "QGLWindow.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

// A scene mesh whose OBJ text is larger than the limits the test sets.
void addBox(ov::Orvane& core) {
  auto* mesh = new OVMesh(PrimitiveNone);
  mesh->type = PrimitiveBox;
  for (int corner = 0; corner < 8; ++corner)
    mesh->add_vertex(OVMesh::Point(corner & 1 ? 0.25f : -0.25f, corner & 2 ? 0.25f : -0.25f, corner & 4 ? 0.25f : -0.25f));
  mesh->visible = true;
  core.meshes.push_back(mesh);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::signal(SIGXFSZ, SIG_DFL);
  rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::strtoull(argv[1], nullptr, 10);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;

  OrvaneApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  QString file;  // the answer to the next save dialog
  ModalAnswerer answerer([&file](QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) return chooseFile(dialog, file);
    auto* box = qobject_cast<QMessageBox*>(modal);
    // The picture's own edges, not those of a border file found beside it.
    if (box && box->button(QMessageBox::No) && box->text().startsWith("A previous drawn edge file"))
      return box->button(QMessageBox::No)->click();
    ModalAnswerer::answerDefault(modal);
  });
  MainWindow window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 4;
  // The first paint reports the software renderer in a box.
  for (int i = 0; i < 300 && answerer.seen.isEmpty(); ++i) QTest::qWait(10);
  QGLWindow& canvas = *window.canvas;
  window.openImageFile("photo.png");
  if (!waitUntilHidden(canvas.edgeWindow)) return 5;
  answerer.seen.clear();

  window.ui.actionSaveBorder->trigger();
  addBox(*canvas.core);
  canvas.rebuildDisplayStates();
  canvas.selectAll();
  file = "scene.obj";
  window.ui.actionExportSelected->trigger();
  file = "shot.png";
  window.ui.actionScreenshot->trigger();
  window.ui.actionOrthographicMode->trigger();  // saves the settings with the new flag
  QTest::qWait(100);
  for (const QString& seen : answerer.seen) std::cout << seen.toStdString() << "\n--\n";
  return 0;
}
