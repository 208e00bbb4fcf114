#pragma once

#include <opencv2/core.hpp>

#include <map>
#include <ostream>
#include <string>
#include <vector>

class OVMesh;

// Wavefront OBJ export of meshes: one OBJ file with a group per mesh, a material library (MTL)
// beside it when a mesh is textured, and one JPEG texture picture per textured mesh.
// Paths are byte strings in the local 8-bit encoding; "/" separates folders.

// The files of one export, all beside the OBJ file.
// OBJ readers end a name at the first space ("mtllib my chair.mtl" names "my"), so the names the
// export derives from the OBJ file's name have its spaces replaced by "_".
struct ExportPaths {
  std::string objPath;  // as chosen
  std::string mtlPath;  // objPath with the extension of its file name replaced by ".mtl" (added when it has none)
                        // and the spaces of its file name by "_"
  std::string mtlName;  // the file name of mtlPath, as the OBJ file's "mtllib" line names it
};
ExportPaths exportPaths(const std::string& objPath);

// "<OBJ file's base name>_tex_<id>.jpg", the base name taken from mtlName.
std::string textureName(const std::string& mtlName, int id);
// textureName in the OBJ file's folder.
std::string texturePath(const std::string& objPath, const std::string& textureName);

// Whether a byte of the name is a control byte or lies outside ASCII (0x80 and above).
bool hasSpecialCharacter(const std::string& name);

// A mesh is textured when it carries per-halfedge texture coordinates.
bool isTextured(const OVMesh& mesh);

// A float in the general notation with six significant digits, as C's "%g" writes it in the C
// locale: 0.25, 1e-06, 1.23457e+06.
std::string objNumber(float value);

// The OBJ text of the meshes in order: a "g <id>" group each, "usemtl <id>" for a textured mesh,
// its vertices, one "vt" line per halfedge of a textured mesh, and its faces. Indices count from 1
// over the whole file, vertices and texture coordinates separately. "mtllib <mtlName>" heads the
// groups when any mesh is textured.
void writeObj(std::ostream& out, const std::vector<OVMesh*>& meshes, const std::string& mtlName);

// The MTL text's header, and the entry of one textured mesh.
void writeMtlHeader(std::ostream& out);
void writeMtlEntry(std::ostream& out, int id, const std::string& textureName);

enum class ExportResult {
  Exported,
  ObjNotWritten,      // the OBJ file could not be created
  MtlNotWritten,      // the MTL file could not be created
  TextureNotWritten,  // a texture picture could not be made or created
  NotWritten,         // a file could not be written in full (a full disk)
};

struct ExportOutcome {
  ExportResult result = ExportResult::Exported;
  std::string failedPath;  // the file that could not be written
  std::string reason;      // why not, as "<file>: <the system's reason>"; empty when the system gave none
};

// Writes the OBJ file, then, when a mesh is textured, the MTL file and each textured mesh's picture
// from textures (by mesh id). A mesh without a picture gets its entry alone. Each file is written
// beside the one it replaces, and the old files are replaced only once every new one is complete:
// the first failure ends the export with the files already there as they were. The pictures are
// replaced first and the OBJ file last, so that a failure while they are moved into place leaves
// the OBJ file as it was and no file naming one that is not there.
ExportOutcome exportMeshes(const std::vector<OVMesh*>& meshes, const std::map<int, cv::Mat>& textures,
                           const ExportPaths& paths);
