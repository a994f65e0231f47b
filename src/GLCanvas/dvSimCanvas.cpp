#include "GLCanvas/dvSimCanvas.h"

#include "dyna_system/dyna_world.h"

wxBEGIN_EVENT_TABLE(CSimCanvas, my3DCanvas)
    EVT_PAINT(CSimCanvas::OnPaint)
    EVT_SIZE(CSimCanvas::OnSize)
    EVT_ERASE_BACKGROUND(CSimCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()

CSimCanvas::CSimCanvas(wxWindow* parent, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name)
    : my3DCanvas(parent, wxID_ANY, pos, size, style, name)
{
}

CSimCanvas::~CSimCanvas() = default;

void CSimCanvas::SetWorld(dynamic_world* world)
{
    m_world = world;
    if (m_world)
        m_world->AddView(this);
}

void CSimCanvas::RefreshView()
{
    Refresh(true);
}

bool CSimCanvas::LoadViewSettings(const wxString& file, int index)
{
    (void)file;
    (void)index;
    return true;
}

void CSimCanvas::ResetCamera()
{
    my3DCanvas::ResetCamera();
}

bool CSimCanvas::IsSimulationRunning() const
{
    return m_world && m_world->IsRunning();
}
