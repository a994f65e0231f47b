// Main window: the IK commands.
#include "DravixFrame.h"

void DravixFrame::UpdateIkContextTool() {}
