// The last step of start-up: the module start-up chose, if any, as
// background music.
#pragma once

#include "shell/startup.h"

void StartBackgroundMusic(const startup::MusicChoice& choice);
