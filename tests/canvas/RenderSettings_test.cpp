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

TEST(RenderSettings, SelectedMeshesTakePresetZeroAndTheOthersPresetFour) {
  const RenderSettings settings;
  GLMaterial selected, unselected;
  materialPreset(selected, 0);
  materialPreset(unselected, 4);
  EXPECT_EQ(values(settings.materialSelected), values(selected));
  EXPECT_EQ(values(settings.materialUnselected), values(unselected));
}

}  // namespace
