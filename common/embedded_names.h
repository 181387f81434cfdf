// The resources (RT_RCDATA) of a copy made to travel alone: the information
// text and the module that are otherwise companion files beside it. Written
// by stubsmith make --embed, read by the program when no companion is found.
// Neither name may begin with "PATCH": as a string in the program's data,
// after zero padding, it would form the payload marker.
#pragma once

inline constexpr char kEmbeddedTextName[] = "INFOTEXT";
inline constexpr char kEmbeddedMusicName[] = "MUSICXM";
