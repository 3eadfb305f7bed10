// The desktop's standard icons, as the system hands them out by number.
#pragma once

#include "platform/rtl/types.h"

class TBitmap;

inline constexpr Integer IDI_APPLICATION = 32512;
inline constexpr Integer IDI_HAND = 32513;
inline constexpr Integer IDI_QUESTION = 32514;
inline constexpr Integer IDI_EXCLAMATION = 32515;
inline constexpr Integer IDI_ASTERISK = 32516;
inline constexpr Integer IDI_WINLOGO = 32517;

// Draws the desktop's picture for the standard icon IconId (one of the numbers above) into the
// box (X, Y, W, H) of Bitmap, over what is there. False for a number the desktop has no
// picture for, or before the window system has started.
bool DrawSystemIcon(TBitmap* Bitmap, Integer IconId, Integer X, Integer Y, Integer W, Integer H);
