#include "QGLWindow.h"

#include "FailingFileSystemCall.h"
#include "FileSizeLimit.h"
#include "ToolTestCanvas.h"
#include "orvane.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// The canvas with the photograph of a can (picture pixel (x, y) from the top at widget pixel
// (160 + x, 120 + y)) and three cylinders: one on the wall left of the can, untextured, then one
// over the can and one on the wall right of it, both textured.
class ExportTest : public ::testing::Test {
protected:
  void SetUp() override {
    QGLWindow& canvas = *view.canvas;
    ASSERT_TRUE(view.showPicture(ORVANE_TEST_DATA_DIR "/can_photo.png"));
    plain = view.addCylinder(250, 400, 30, 150);
    can = view.addCylinder(400, 410, 56, 196);
    wall = view.addCylinder(560, 400, 30, 150);
    ASSERT_TRUE(plain && can && wall);
    for (OVMesh* mesh : {can, wall}) canvas.displayState(mesh).selected = true;
    canvas.addTexture();
    ASSERT_NE(can->textureId, -1);
    ASSERT_NE(wall->textureId, -1);
    canvas.displayState(plain).selected = true;
    view.answerer.setAnswer([this](QWidget* modal) { answer(modal); });
  }

  // Types `file` into the save dialog (an empty one cancels it) and clicks Yes in the boxes.
  void answer(QWidget* modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      if (file.isEmpty()) return dialog->reject();
      return chooseFile(dialog, file);
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      buttons << box->standardButtons();
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) return yes->click();
    }
    modal->hide();
  }

  QStringList exportSelected() {
    view.answerer.seen.clear();
    view.canvas->saveSelectedObject();
    return view.answerer.seen;
  }
  std::string at(const std::string& name) { return (fs::path(directory.path().toStdString()) / name).string(); }
  std::string bytes(const std::string& name) {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the folder.
  std::set<std::string> entries() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory.path().toStdString()))
      names.insert(entry.path().filename().string());
    return names;
  }
  // The files that the OBJ files and material libraries in the folder name and that are not there.
  std::set<std::string> missingNamedFiles() {
    std::set<std::string> missing;
    for (const std::string& name : entries()) {
      const std::string ext = fs::path(name).extension().string();
      const std::string key = ext == ".obj" ? "mtllib " : ext == ".mtl" ? "map_Kd " : "";
      if (key.empty()) continue;
      std::istringstream lines(bytes(name));
      for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0 && !fs::exists(at(line.substr(key.size())))) missing.insert(line.substr(key.size()));
    }
    return missing;
  }

  ToolTestCanvas view{QSize(800, 600)};
  OVMesh* plain = nullptr;
  OVMesh* can = nullptr;
  OVMesh* wall = nullptr;
  QString file;
  QList<QMessageBox::StandardButtons> buttons;
  QTemporaryDir directory;
};

TEST_F(ExportTest, RefusalsAndFailuresAreToldAndNothingIsWritten) {
  const struct {
    QString typed;   // in the save dialog; empty cancels it
    bool selected;   // the meshes are selected
    QStringList boxes;
  } cases[] = {
      {"never.obj", false, {"Export Mesh|No mesh is selected."}},
      {"", true, {"Save File|"}},
      {QString::fromUtf8("caf\u00e9.obj"), true,
       {"Save File|", "Export Mesh|Please do not include special character in your file name."}},
      {"no/such/folder/scene.obj", true, {"Save File|", "Export Mesh|Output location is not valid."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    for (OVMesh* mesh : {plain, can, wall}) view.canvas->displayState(mesh).selected = c.selected;
    file = c.typed.isEmpty() ? QString() : QString::fromStdString(at(c.typed.toStdString()));
    EXPECT_EQ(exportSelected(), c.boxes);
  }
  EXPECT_TRUE(QDir(directory.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  for (const QMessageBox::StandardButtons& shown : buttons) EXPECT_EQ(shown, QMessageBox::Yes);
}

// A failed export writes none of its files: an OBJ file beside its material library would name
// materials or pictures that are not there.
TEST_F(ExportTest, MaterialsThatCannotBeWrittenAreToldAndNothingIsWritten) {
  fs::create_directories(at("scene.mtl"));
  fs::create_directories(at("shelf_tex_" + std::to_string(wall->id) + ".jpg"));
  file = QString::fromStdString(at("scene.obj"));
  EXPECT_EQ(exportSelected(), (QStringList{"Save File|", "Export Mesh|Cannot output material"}));
  EXPECT_FALSE(fs::exists(at("scene.obj")));
  file = QString::fromStdString(at("shelf.obj"));
  const QString picture = QString::fromStdString(at("shelf_tex_" + std::to_string(wall->id) + ".jpg"));
  EXPECT_EQ(exportSelected(),
            (QStringList{"Save File|", "Export Mesh|The texture picture " + picture + " could not be written."}));
  EXPECT_FALSE(fs::exists(at("shelf.obj")));
  EXPECT_FALSE(fs::exists(at("shelf_tex_" + std::to_string(can->id) + ".jpg")));
}

// A disk that fills during an export over an earlier one (a file size limit here) is told, and
// the earlier export keeps every byte of its files.
TEST_F(ExportTest, AnExportThatCannotBeCompletedKeepsTheEarlierOne) {
  file = QString::fromStdString(at("scene.obj"));
  ASSERT_EQ(exportSelected(), (QStringList{"Save File|", "Export Mesh|Mesh Exported Successfully."}));
  const auto bytes = [this](const std::string& name) {
    std::ifstream in(at(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<std::string> names = {"scene.obj", "scene.mtl", "scene_tex_" + std::to_string(can->id) + ".jpg",
                                          "scene_tex_" + std::to_string(wall->id) + ".jpg"};
  std::vector<std::string> before;
  for (const std::string& name : names) before.push_back(bytes(name));
  view.canvas->displayState(plain).selected = false;  // an export of other contents
  QStringList told;
  {
    const FileSizeLimit limit(4096);
    told = exportSelected();
  }
  ASSERT_FALSE(told.isEmpty());
  EXPECT_TRUE(told.contains("Save File|scene.obj already exists.\nDo you want to replace it?"));
  EXPECT_EQ(told.last(), QString::fromStdString("Export Mesh|The export could not be written in full. The files "
                                                "already there are unchanged.\n" +
                                                at("scene.obj") + ": File too large"));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bytes(names[i]), before[i]) << names[i];
  EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files).size(), 4) << "nothing left beside them";
}

// The files of an export are moved into place pictures first, then the material library, then the
// OBJ file. When a move fails, part way or not, the export is told as failed with the reason, the OBJ
// file is as it was, every file named by an OBJ file or a material library there is there too, and
// nothing is left beside them.
TEST_F(ExportTest, AnExportWhoseFilesCannotAllBeMovedIntoPlaceKeepsTheObjFileAndWhatItNames) {
  const std::string canPicture = "scene_tex_" + std::to_string(can->id) + ".jpg";
  const std::string wallPicture = "scene_tex_" + std::to_string(wall->id) + ".jpg";
  const std::string movedInTurn[] = {wallPicture, canPicture, "scene.mtl", "scene.obj"};
  file = QString::fromStdString(at("scene.obj"));
  for (const bool overAnEarlierExport : {false, true}) {
    for (int movesBefore = 0; movesBefore < 4; ++movesBefore) {
      SCOPED_TRACE((overAnEarlierExport ? "over an earlier export, failing " : "failing ") + movedInTurn[movesBefore]);
      for (const std::string& name : entries()) fs::remove(at(name));
      std::set<std::string> earlier;
      if (overAnEarlierExport) {
        view.canvas->displayState(wall).selected = false;
        ASSERT_EQ(exportSelected().last(), "Export Mesh|Mesh Exported Successfully.");
        view.canvas->displayState(wall).selected = true;
        earlier = entries();
      }
      const std::string obj = bytes("scene.obj");
      QStringList told;
      {
        const FailingFileSystemCall disk(FailingFileSystemCall::Rename, EIO, movesBefore);
        told = exportSelected();
      }
      EXPECT_EQ(told.last(), QString::fromStdString("Export Mesh|The export could not be written in full. The files "
                                                    "already there are unchanged.\n" +
                                                    at(movedInTurn[movesBefore]) + ": Input/output error"));
      EXPECT_EQ(bytes("scene.obj"), obj);
      EXPECT_EQ(missingNamedFiles(), std::set<std::string>{});
      std::set<std::string> expected = earlier;
      expected.insert(movedInTurn, movedInTurn + movesBefore);
      EXPECT_EQ(entries(), expected) << "the files moved into place and nothing beside them";
    }
  }
}

// An export whose longest name, a picture's, is 250 bytes long is written whole.
TEST_F(ExportTest, AnExportWithLongNamesIsWritten) {
  const std::string base(250 - std::string("_tex_" + std::to_string(wall->id) + ".jpg").size(), 'b');
  file = QString::fromStdString(at(base + ".obj"));
  EXPECT_EQ(exportSelected(), (QStringList{"Save File|", "Export Mesh|Mesh Exported Successfully."}));
  const std::set<std::string> written = {base + ".obj", base + ".mtl", base + "_tex_" + std::to_string(can->id) + ".jpg",
                                         base + "_tex_" + std::to_string(wall->id) + ".jpg"};
  EXPECT_EQ(entries(), written);
  EXPECT_EQ(missingNamedFiles(), std::set<std::string>{});
  EXPECT_NE(bytes(base + ".obj").find("mtllib " + base + ".mtl\n"), std::string::npos);
}

// What the program exports, read back by another program's OBJ reader.
TEST_F(ExportTest, AnotherReaderFindsEveryMeshWithItsMaterialAndPicture) {
  file = QString::fromStdString(at("scene"));  // the dialog adds the extension
  testing::internal::CaptureStdout();
  const QStringList boxes = exportSelected();
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(boxes, (QStringList{"Save File|", "Export Mesh|Mesh Exported Successfully."}));
  EXPECT_NE(trace.find(at("scene.obj") + " " + at("scene.mtl") + " scene.mtl\n"), std::string::npos);

  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(at("scene.obj"), 0);
  ASSERT_NE(scene, nullptr) << importer.GetErrorString();
  ASSERT_EQ(scene->mRootNode->mNumChildren, 3u);
  const OVMesh* meshes[] = {plain, can, wall};
  for (unsigned i = 0; i < 3; ++i) {
    const OVMesh& mesh = *meshes[i];
    SCOPED_TRACE(mesh.id);
    const aiNode* group = scene->mRootNode->mChildren[i];
    EXPECT_EQ(std::string(group->mName.C_Str()), std::to_string(mesh.id));
    ASSERT_EQ(group->mNumMeshes, 1u);
    const aiMesh* read = scene->mMeshes[group->mMeshes[0]];
    EXPECT_EQ(read->mNumFaces, mesh.n_faces());
    std::set<std::tuple<float, float, float>> positions;
    for (unsigned v = 0; v < read->mNumVertices; ++v)
      positions.emplace(read->mVertices[v].x, read->mVertices[v].y, read->mVertices[v].z);
    EXPECT_EQ(positions.size(), mesh.n_vertices());
    OpenMesh::Vec3f low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    for (unsigned v = 0; v < read->mNumVertices; ++v) {
      low.minimize(OpenMesh::Vec3f(read->mVertices[v].x, read->mVertices[v].y, read->mVertices[v].z));
      high.maximize(OpenMesh::Vec3f(read->mVertices[v].x, read->mVertices[v].y, read->mVertices[v].z));
    }
    OpenMesh::Vec3f ownLow(1e9f, 1e9f, 1e9f), ownHigh(-1e9f, -1e9f, -1e9f);
    for (const OpenMesh::VertexHandle v : mesh.vertices()) {
      ownLow.minimize(mesh.point(v));
      ownHigh.maximize(mesh.point(v));
    }
    EXPECT_LT((low - ownLow).norm() + (high - ownHigh).norm(), 1e-4);

    const bool textured = &mesh != plain;
    ASSERT_EQ(read->HasTextureCoords(0), textured);
    if (!textured) continue;
    for (unsigned v = 0; v < read->mNumVertices; ++v) {
      const aiVector3D& uv = read->mTextureCoords[0][v];
      EXPECT_TRUE(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) << uv.x << ", " << uv.y;
    }
    aiString texture;
    ASSERT_EQ(scene->mMaterials[read->mMaterialIndex]->GetTexture(aiTextureType_DIFFUSE, 0, &texture), AI_SUCCESS);
    const std::string name = "scene_tex_" + std::to_string(mesh.id) + ".jpg";
    EXPECT_EQ(std::string(texture.C_Str()), name);
    std::ifstream picture(at(name), std::ios::binary);
    char magic[2] = {};
    picture.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "\xff\xd8");
    EXPECT_EQ(cv::imread(at(name)).size(), cv::Size(480, 360));
  }
}

}  // namespace
