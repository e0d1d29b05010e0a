/*
 * Defines two program-wide flags that can be changed at run time.
 */
#include "ui/kit/Capabilities.h"

bool IMAGING_AVAILABLE = true;
bool DND_AVAILABLE = true;
