// Whether the player's SSE2 paths are built: where the target has SSE2 and
// the build does not ask for the plain C++ ones (MUSIC_PORTABLE, from
// PATCHER_PORTABLE_MIX). Both give the same bits.
#pragma once

#if defined(__SSE2__) && !defined(MUSIC_PORTABLE)
#define MUSIC_SSE2 1
#endif
