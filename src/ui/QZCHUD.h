#pragma once
// HUD feedback configuration: blocks registered to configure the HUD lazily (run the first time a HUD
// needs its look) and the icons of the HUD types. Showing HUDs on views arrives with the HUD's own work.
#include <functional>
#include <map>
#include <optional>
#include <string>

// Registers a block that configures the HUD; blocks run once, in order, at qz_runLazyConfigBlocks.
void qz_setLazyConfigBlock(std::function<void()> block);
void qz_runLazyConfigBlocks();
// The bundle image name of a HUD type's icon (type 1: success).
void qz_setHUDIcon(const std::string& imageName, long type);
std::optional<std::string> qz_HUDIcon(long type);
void qz_resetHUDConfiguration();
