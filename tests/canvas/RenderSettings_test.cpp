#include "RenderSettings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> values(const GLMaterial& m) {
  std::vector<float> all(m.diffuse, m.diffuse + 4);
  all.insert(all.end(), m.ambient, m.ambient + 4);
  all.insert(all.end(), m.specular, m.specular + 4);
  all.push_back(m.shininess);
  return all;
}

// Meshes start as outlines with flat shading; the outline colours are given in bytes.
TEST(RenderSettings, DefaultsDrawFlatOutlinesInTheirColours) {
  const RenderSettings settings;
  EXPECT_FALSE(settings.drawFaces);
  EXPECT_TRUE(settings.drawEdges);
  EXPECT_FALSE(settings.smoothShading);
  const struct {
    GLColour colour;
    GLColour bytes;
  } colours[] = {{settings.ringColourSelected, {13, 13, 255}},
                 {settings.ringColour, {67, 113, 178}},
                 {settings.sideColourSelected, {242, 56, 23}},
                 {settings.sideColour, {189, 109, 30}}};
  for (const auto& c : colours)
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(c.colour[k] * 255, c.bytes[k]) << k;
}

// Selected meshes: preset 0, light blue; the others: preset 4, light grey. Both with a dark blue ambient,
// a bluish specular of exponent 100 and alpha 1.
TEST(RenderSettings, SelectedMeshesTakePresetZeroAndTheOthersPresetFour) {
  const RenderSettings settings;
  const std::vector<float> selected{0.529412f, 0.807843f, 0.980392f, 1, 0.1f, 0.1f, 0.5f, 1, 0.3f, 0.3f, 0.5f, 1, 100};
  const std::vector<float> unselected{0.75f, 0.75f, 0.75f, 1, 0.1f, 0.1f, 0.5f, 1, 0.3f, 0.3f, 0.5f, 1, 100};
  EXPECT_EQ(values(settings.materialSelected), selected);
  EXPECT_EQ(values(settings.materialUnselected), unselected);
}

}  // namespace
