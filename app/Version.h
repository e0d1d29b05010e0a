#pragma once

// The version shown to the operator (splash, About box, window title).
inline constexpr const char* APP_VERSION = "2.0";

// How long the splash stays before it hands the window over, in milliseconds.
inline constexpr int SPLASH_DURATION = 2800;
