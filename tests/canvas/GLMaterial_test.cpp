/*
 * Checks materialPreset against a table of 22 expected presets. Each valid index must write its
 * row's diffuse, ambient and specular as RGB followed by the row's alpha, along with the row's
 * shininess. Only indices 12 to 17 may give an alpha below one. An index outside 0..21 must leave
 * the material exactly as it was. Colours are turned into std::vector before comparing, so a
 * failure prints every channel.
 */
#include "GLMaterial.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// One expected preset. A single alpha serves all three colours, because rgba appends the same
// value to each of them.
struct PresetRow {
  std::array<float, 3> diffuse, ambient, specular;
  float shininess;
  float alpha;
};

// clang-format off
const std::vector<PresetRow> presetTable{
    {{0.529412f, 0.807843f, 0.980392f}, {0.1f, 0.1f, 0.5f}, {0.3f, 0.3f, 0.5f}, 100, 1},
    {{0.329412f, 0.223529f, 0.027451f}, {0.780392f, 0.568627f, 0.113725f}, {0.992157f, 0.941176f, 0.807843f}, 27.8974f, 1},
    {{0.2125f, 0.1275f, 0.054f}, {0.714f, 0.4284f, 0.18144f}, {0.393548f, 0.271906f, 0.166721f}, 25.6f, 1},
    {{0.25f, 0.148f, 0.06475f}, {0.4f, 0.2368f, 0.1036f}, {0.774597f, 0.458561f, 0.200621f}, 76.8f, 1},
    {{0.75f, 0.75f, 0.75f}, {0.1f, 0.1f, 0.5f}, {0.3f, 0.3f, 0.5f}, 100, 1},
    {{0.19125f, 0.0735f, 0.0225f}, {0.7038f, 0.27048f, 0.0828f}, {0.256777f, 0.137622f, 0.086014f}, 12.8f, 1},
    {{0.2295f, 0.08825f, 0.0275f}, {0.5508f, 0.2118f, 0.066f}, {0.580594f, 0.223257f, 0.06957f}, 51.2f, 1},
    {{0.24725f, 0.1995f, 0.0745f}, {0.75164f, 0.60648f, 0.22648f}, {0.628281f, 0.555802f, 0.366065f}, 51.2f, 1},
    {{0.24725f, 0.2245f, 0.0645f}, {0.34615f, 0.3143f, 0.0903f}, {0.797357f, 0.723991f, 0.208006f}, 83.2f, 1},
    {{0.105882f, 0.058824f, 0.113725f}, {0.427451f, 0.470588f, 0.541176f}, {0.333333f, 0.333333f, 0.521569f}, 9.84615f, 1},
    {{0.19225f, 0.19225f, 0.19225f}, {0.50754f, 0.50754f, 0.50754f}, {0.508273f, 0.508273f, 0.508273f}, 51.2f, 1},
    {{0.23125f, 0.23125f, 0.23125f}, {0.2775f, 0.2775f, 0.2775f}, {0.773911f, 0.773911f, 0.773911f}, 89.6f, 1},
    {{0.0215f, 0.1745f, 0.0215f}, {0.07568f, 0.61424f, 0.07568f}, {0.633f, 0.727811f, 0.633f}, 76.8f, 0.55f},
    {{0.135f, 0.2225f, 0.1575f}, {0.54f, 0.89f, 0.63f}, {0.316228f, 0.316228f, 0.316228f}, 12.8f, 0.95f},
    {{0.05375f, 0.05f, 0.06625f}, {0.18275f, 0.17f, 0.22525f}, {0.332741f, 0.328634f, 0.346435f}, 38.4f, 0.82f},
    {{0.25f, 0.20725f, 0.20725f}, {1, 0.829f, 0.829f}, {0.296648f, 0.296648f, 0.296648f}, 11.264f, 0.922f},
    {{0.1745f, 0.01175f, 0.01175f}, {0.61424f, 0.04136f, 0.04136f}, {0.727811f, 0.626959f, 0.626959f}, 76.8f, 0.55f},
    {{0.1f, 0.18725f, 0.1745f}, {0.396f, 0.74151f, 0.69102f}, {0.297254f, 0.30829f, 0.306678f}, 12.8f, 0.8f},
    {{0.8f, 0.8f, 0.8f}, {0.5f, 0.5f, 0.5f}, {0.9f, 0.9f, 0.9f}, 50, 1},
    {{0.980392f, 0.807843f, 0.529412f}, {0.5f, 0.1f, 0.1f}, {0.5f, 0.3f, 0.3f}, 50, 1},
    {{1, 0.560784f, 0.117647f}, {0.1f, 0.1f, 0.5f}, {0.3f, 0.3f, 0.5f}, 100, 1},
    {{0.4f, 0.4f, 0.4f}, {0.5f, 0.5f, 0.5f}, {0.9f, 0.9f, 0.9f}, 50, 1},
};
// clang-format on

std::vector<float> rgba(const std::array<float, 3>& rgb, float alpha) { return {rgb[0], rgb[1], rgb[2], alpha}; }
// Copies the four channels into a vector so EXPECT_EQ compares values; the raw array arguments
// would decay to pointers and compare by address.
std::vector<float> values(const float (&colour)[4]) { return {colour[0], colour[1], colour[2], colour[3]}; }

TEST(MaterialPreset, FillsEveryPresetFromTheTable) {
  // The loops below hard-code 22, so this guard keeps the table and the loop bound from drifting
  // apart.
  ASSERT_EQ(presetTable.size(), 22u);
  for (int index = 0; index < 22; ++index) {
    const PresetRow& row = presetTable[index];
    GLMaterial material;
    materialPreset(material, index);
    // The comparison is exact float equality, so each preset must store these literals unchanged,
    // with no arithmetic on them.
    EXPECT_EQ(values(material.diffuse), rgba(row.diffuse, row.alpha)) << "preset " << index;
    EXPECT_EQ(values(material.ambient), rgba(row.ambient, row.alpha)) << "preset " << index;
    EXPECT_EQ(values(material.specular), rgba(row.specular, row.alpha)) << "preset " << index;
    EXPECT_EQ(material.shininess, row.shininess) << "preset " << index;
  }
}

TEST(MaterialPreset, OnlyTheTranslucentPresetsHaveAlphaBelowOne) {
  for (int index = 0; index < 22; ++index) {
    GLMaterial material;
    materialPreset(material, index);
    // Rows 12 to 17 carry alphas of 0.55, 0.95, 0.82, 0.922, 0.55 and 0.8; every other row has 1.
    // Only the diffuse alpha is checked here.
    const bool translucent = index >= 12 && index <= 17;
    EXPECT_EQ(material.diffuse[3] < 1, translucent) << "preset " << index;
  }
}

TEST(MaterialPreset, IndexOutsideTheTableLeavesTheMaterialUnchanged) {
  for (int index : {22, -1, 1000}) {
    GLMaterial material;
    // Loading preset 9 first fills the material with known values, so any write by the invalid
    // index shows as a difference. The invalid indices are 22 (one past the end), -1 and 1000.
    materialPreset(material, 9);
    const GLMaterial before = material;
    materialPreset(material, index);
    EXPECT_EQ(values(material.diffuse), values(before.diffuse)) << index;
    EXPECT_EQ(values(material.ambient), values(before.ambient)) << index;
    EXPECT_EQ(values(material.specular), values(before.specular)) << index;
    EXPECT_EQ(material.shininess, before.shininess) << index;
  }
}

}  // namespace
