// The canvas's export of the selected meshes as OBJ, MTL and JPEG files.
#include "QGLWindow.h"

#include "MeshExport.h"
#include "orvane.h"

#include <QMessageBox>

#include <iostream>

// Exports the selected meshes to an OBJ path the user chooses, with its material library and
// texture pictures, through exportMeshes. Every outcome, including success, is reported in a modal
// box with a single Yes button.
void QGLWindow::saveSelectedObject() {
  const std::vector<OVMesh*> selected = selectedMeshes();
  // exec blocks until the box is dismissed, so each message is seen before this method goes on or
  // returns.
  const auto tell = [this](QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, tr("Export Mesh"), text, QMessageBox::Yes, this);
    // The reason of a failure quotes a file name: never rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  if (selected.empty()) {
    tell(QMessageBox::Information, tr("No mesh is selected."));
    return;
  }
  const QString chosen = askSavePath(tr("Wavefront Obj (*.obj)"));
  if (chosen.isEmpty()) return;

  // The OBJ path, the material library's path and the library's name all come from the one chosen
  // path.
  const ExportPaths paths = exportPaths(chosen.toLocal8Bit().toStdString());
  std::cout << paths.objPath << " " << paths.mtlPath << " " << paths.mtlName << std::endl;
  // Only the material library's name is checked, and nothing has been written yet when this
  // refuses.
  if (hasSpecialCharacter(paths.mtlName)) {
    tell(QMessageBox::Information, tr("Please do not include special character in your file name."));
    return;
  }
  const ExportOutcome outcome = exportMeshes(selected, core->getTextures(), paths);
  // Each result has its own message; only NotWritten says the existing files stay unchanged.
  switch (outcome.result) {
  case ExportResult::ObjNotWritten:
    tell(QMessageBox::Information, tr("Output location is not valid."));
    break;
  case ExportResult::MtlNotWritten:
    tell(QMessageBox::Critical, tr("Cannot output material"));
    break;
  case ExportResult::TextureNotWritten:
    tell(QMessageBox::Critical,
         tr("The texture picture %1 could not be written.").arg(QString::fromLocal8Bit(outcome.failedPath.c_str())));
    break;
  case ExportResult::NotWritten:
    tell(QMessageBox::Critical, tr("The export could not be written in full. The files already there are "
                                   "unchanged.\n%1")
                                    .arg(QString::fromLocal8Bit(outcome.reason.c_str())));
    break;
  case ExportResult::Exported:
    tell(QMessageBox::Information, tr("Mesh Exported Successfully."));
    break;
  }
}
