// Main window: the instrument, input, measure and height-map commands.
#include "DravixFrame.h"
