#include "shell/music_start.h"

// Filled in with the player's output; until then the program is silent.
void StartBackgroundMusic(const std::string&) {}
