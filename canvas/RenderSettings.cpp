/*
 * Fills both mesh materials from GLMaterial presets when settings are built.
 */
#include "RenderSettings.h"

RenderSettings::RenderSettings() {
  materialPreset(materialSelected, 0);
  materialPreset(materialUnselected, 4);
}
