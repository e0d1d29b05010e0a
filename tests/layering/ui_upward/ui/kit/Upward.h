#pragma once

// A styled widget that reaches up into a deck panel: the check must refuse it.
#include "ui/deck/DeckPanel.h"
