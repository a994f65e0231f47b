// Support of the drawing tests: a canvas in a shown frame whose events are bound
// the way the simulation view binds them, that captures the frame it renders
// (read back before the buffers swap), and draws a scene given by the test.
// Run under xvfb-run -a -s "-screen 0 1280x1024x24".
#pragma once

#include "GLCanvas/dvViewGlobals.h"
#include "GLCanvas/wx3DWindow.h"
#include "gui_fixture.h"

#include <wx/frame.h>
#include <wx/utils.h>

#include <GL/gl.h>

#include <array>
#include <functional>
#include <vector>

using Rgb = std::array<int, 3>;

class TestCanvas : public my3DCanvas
{
public:
    using Scene = std::function<void(TestCanvas&, bool colourPass, bool shadowPass)>;

    explicit TestCanvas(wxWindow* parent) : my3DCanvas(parent, wxID_ANY)
    {
        Bind(wxEVT_PAINT, &my3DCanvas::OnPaint, this);
        Bind(wxEVT_SIZE, &my3DCanvas::OnSize, this);
        Bind(wxEVT_ERASE_BACKGROUND, &my3DCanvas::OnEraseBackground, this);
    }

    void DrawScene(bool colourPass, bool shadowPass) override
    {
        if (scene)
            scene(*this, colourPass, shadowPass);
    }

    void Render() override
    {
        my3DCanvas::Render();
        if (!IsGLReady())
            return;  // a canvas without a context draws nothing, so nothing to read
        ++renders;
        const wxSize size = GetClientSize();
        width = size.x;
        height = size.y;
        glFinish();
        pixels.assign(size_t(width) * height * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }

    // Pixel (x, y) with y counted from the bottom, as GL reads it.
    Rgb At(int x, int y) const
    {
        const unsigned char* p = &pixels[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }

    bool Current() { return MakeCurrent(); }
    void DropContext()
    {
        if (GetCurrentGLKey() == m_context)
            SetCurrentGLKey(nullptr);
        delete m_context;
        m_context = nullptr;
    }

    Scene scene;
    int renders = 0;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

inline bool Near(const Rgb& a, const Rgb& b, int tol = 8)
{
    for (int i = 0; i < 3; ++i)
        if (a[i] - b[i] > tol || b[i] - a[i] > tol)
            return false;
    return true;
}

inline Rgb ToRgb(const float* c)
{
    return {int(c[0] * 255 + 0.5f), int(c[1] * 255 + 0.5f), int(c[2] * 255 + 0.5f)};
}

// A frame holding one canvas, shown, with its GL state initialised by a real paint.
class CanvasTest : public GuiTest
{
protected:
    static constexpr int kSize = 200;

    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;
        frame_ = new wxFrame(nullptr, wxID_ANY, "canvas test", wxPoint(20, 20), wxDefaultSize);
        canvas_ = new TestCanvas(frame_);
        frame_->SetClientSize(kSize, kSize);
        frame_->Show();
        ASSERT_TRUE(canvas_->GetGLContext()) << "no GL context";
        // Crisp colours: no fog, a distinct background.
        canvas_->SetFog(-1, 0.05, 0, 10);
        ASSERT_TRUE(Paint()) << "the canvas was never painted";
    }

    void TearDown() override
    {
        if (frame_)
            frame_->Destroy();
        frame_ = nullptr;
        canvas_ = nullptr;
        ProcessPendingEvents();
    }

    // One full paint (Paint -> Render -> capture) through the toolkit.
    bool Paint()
    {
        const int before = canvas_->renders;
        for (int i = 0; i < 2000 && canvas_->renders == before; ++i)
        {
            canvas_->Refresh(false);
            canvas_->Update();
            ProcessPendingEvents();
            if (canvas_->renders == before)
                wxMilliSleep(10);
        }
        return canvas_->renders > before && canvas_->width > 0;
    }

    wxFrame* frame_ = nullptr;
    TestCanvas* canvas_ = nullptr;
};
