#pragma once

// Whether images can be loaded and drawn, and whether files can be dropped on windows.
// Both hold with Qt; tests turn them off to see the fallbacks.
extern bool IMAGING_AVAILABLE;
extern bool DND_AVAILABLE;
