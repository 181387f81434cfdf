// The last step of start-up: the companion module, if any, as background
// music.
#pragma once

#include <string>

void StartBackgroundMusic(const std::string& patchName);
