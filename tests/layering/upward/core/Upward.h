#pragma once
#include "device/HyperDeck.h"
