// Main window: the simulation and application grids and their edits.
#include "DravixFrame.h"

#include "dyna_system/dyna_world.h"

#include <wx/propgrid/propgrid.h>

void DravixFrame::ShowApplicationParameters()
{
    if (m_applicationGrid)
        m_applicationGrid->Clear();
}

void DravixFrame::ShowDefaultSimulationParameters()
{
    if (m_simulationGrid)
        m_simulationGrid->Clear();
}

void DravixFrame::ShowSimulationParameters()
{
    if (!GetCurrentWorld())
        ShowDefaultSimulationParameters();
}

void DravixFrame::OnPropertySimulationChange(wxPropertyGridEvent&) {}

void DravixFrame::OnPropertyAppChange(wxPropertyGridEvent&) {}
