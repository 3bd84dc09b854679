#pragma once

namespace braskfin {

// Corner radii in logical pixels.
namespace Radius {
inline constexpr int card = 20;
inline constexpr int button = 16;
inline constexpr int field = 14;
inline constexpr int chip = 12;
inline constexpr int headerButton = 12;
inline constexpr int sheet = 28;
inline constexpr int dialog = 28;
inline constexpr int menu = 12;
} // namespace Radius

// Animation lengths in milliseconds.
namespace Durations {
inline constexpr int hover = 180;
inline constexpr int chipSelect = 180;
inline constexpr int emptyStateFade = 320;
inline constexpr int breathe = 1600;
inline constexpr int logoOrbit = 7000;
inline constexpr int tabCrossFade = 220;
inline constexpr int pageTransition = 300;
inline constexpr int sheetEnter = 260;
inline constexpr int sheetExit = 200;
inline constexpr int dialogEnter = 180;
inline constexpr int dialogExit = 140;
inline constexpr int ripple = 450;
inline constexpr int countUp = 550;
inline constexpr int tooltipDelay = 600;
} // namespace Durations

// Widths that decide between layouts and bound the sheets.
namespace Breakpoints {
inline constexpr int wide = 720;
inline constexpr int dialogMaxWidth = 520;
inline constexpr int bottomSheetMaxWidth = 560;
} // namespace Breakpoints

} // namespace braskfin
