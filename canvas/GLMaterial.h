#pragma once

// One fixed-function material: RGBA colours and the specular exponent.
struct GLMaterial {
  float diffuse[4] = {0, 0, 0, 1};
  float ambient[4] = {0, 0, 0, 1};
  float specular[4] = {0, 0, 0, 1};
  float shininess = 0;
};

// Fills the material from the preset table (index 0..21); any other index leaves it unchanged.
void materialPreset(GLMaterial& material, int index);
