// The OpenGL canvas under Xvfb: what a paint puts on screen (ground, sky,
// scene, shadow), the view menu's check marks, camera moves, texture loading
// failures, a canvas without a context staying off GL entirely, the shapes that
// many objects share drawn from one list, and what lies out of view skipped.
#include "canvas_test_support.h"

#include "GLCanvas/gl_primitives.h"
#include "GLCanvas/gl_shape_lists.h"
#include "GLCanvas/gl_view_volume.h"
#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleCoord.h"
#include "GLCanvas/dvVisibleObject.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"
#include "platform/xml_node.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/memconf.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const Rgb kBackground{0, 0, 255};
const Rgb kPlane{0, 204, 0};
const Rgb kCube{255, 0, 0};

void SetColours(TestCanvas& c)
{
    float* bg = c.GetBackgroundColour();
    bg[0] = 0;
    bg[1] = 0;
    bg[2] = 1;
    PlaneSettings& p = c.GetPlaneSettings();
    p.planeColour[0] = 0;
    p.planeColour[1] = 0.8f;
    p.planeColour[2] = 0;
    p.planeColour[3] = 1;
    p.gridShown = false;
    p.axesShown = false;
}

// The pixels of two pictures of one size one level of 255 apart in their most
// changed channel (shaded), and those further apart (moved).
void CountChangedPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int& shaded,
                        int& moved)
{
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
    {
        int most = 0;
        for (size_t k = i; k < i + 3; ++k)
            most = std::max(most, std::abs(int(a[k]) - int(b[k])));
        shaded += most == 1;
        moved += most > 1;
    }
}

// A red unlit cube at the look-at point of the default view, black in the shadow pass.
void CubeScene(TestCanvas& c, bool colourPass, bool shadowPass)
{
    c.EnableLighting(false);
    if (shadowPass)
        glColor3f(0, 0, 0);
    else
        glColor3f(1, 0, 0);
    glPushMatrix();
    glTranslated(0, 0, 0.5);
    DrawSolidCube(0.3);
    glPopMatrix();
    c.EnableLighting(true);
}

int CountPixels(const TestCanvas& c, const Rgb& colour, int tol = 8)
{
    int n = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (Near(c.At(x, y), colour, tol))
                ++n;
    return n;
}

// A binary PPM of one colour.
void WritePpm(const wxString& path, int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    std::FILE* f = std::fopen(path.utf8_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    for (int i = 0; i < w * h; ++i)
    {
        const unsigned char px[3] = {r, g, b};
        std::fwrite(px, 1, 3, f);
    }
    std::fclose(f);
}

wxString MakeTempDir(const char* tag)
{
    const wxString dir = wxFileName::CreateTempFileName(wxFileName::GetTempDir() + "/dravix_" + tag);
    wxRemoveFile(dir);
    wxFileName::Mkdir(dir + "/ppm", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    return dir;
}

} // namespace

TEST_F(CanvasTest, PaintShowsBackgroundAboveAndGroundBelowWithTheScene)
{
    SetColours(*canvas_);
    canvas_->scene = CubeScene;
    ASSERT_TRUE(Paint());
    const int w = canvas_->width, h = canvas_->height;
    EXPECT_TRUE(Near(canvas_->At(w / 4, h - 3), kBackground)) << "top: sky colour";
    EXPECT_TRUE(Near(canvas_->At(w / 4, 3), kPlane)) << "bottom: ground plane";
    EXPECT_TRUE(Near(canvas_->At(w / 2, h / 2), kCube)) << "centre: the scene at the look-at point";

    // Without a scene the centre shows the ground behind the look-at point.
    canvas_->scene = nullptr;
    ASSERT_TRUE(Paint());
    EXPECT_FALSE(Near(canvas_->At(w / 2, h / 2), kCube));
    EXPECT_TRUE(Near(canvas_->At(w / 4, 3), kPlane));
}

TEST_F(CanvasTest, PlaneTypesOpacityAndGrid)
{
    SetColours(*canvas_);
    PlaneSettings& p = canvas_->GetPlaneSettings();
    const int w = canvas_->width;

    p.type = 3;  // draws nothing
    ASSERT_TRUE(Paint());
    EXPECT_TRUE(Near(canvas_->At(w / 4, 3), kBackground));
    p.type = 1;  // grid only, seen edge on
    p.gridShown = true;
    ASSERT_TRUE(Paint());
    EXPECT_TRUE(Near(canvas_->At(w / 4, 3), kBackground));

    p.type = 0;
    p.gridShown = false;
    p.planeColour[3] = 0.5f;  // below 0.99: blended over the background
    ASSERT_TRUE(Paint());
    const Rgb blended = canvas_->At(w / 4, 3);
    EXPECT_TRUE(Near(blended, {0, 102, 128}, 12)) << blended[1] << " " << blended[2];

    p.planeColour[3] = 0.995f;  // opaque
    p.gridShown = true;
    p.gridColour[0] = 1;
    p.gridColour[1] = 1;
    p.gridColour[2] = 0;
    ASSERT_TRUE(Paint());
    EXPECT_GT(CountPixels(*canvas_, {255, 255, 0}, 40), 100) << "grid lines drawn";
    EXPECT_TRUE(Near(canvas_->At(w / 4 + 1, 2), kPlane, 20) ||
                Near(canvas_->At(w / 4 + 4, 2), kPlane, 20));
}

TEST_F(CanvasTest, ShadowNeedsAStencilBufferAndDarkensTheGround)
{
    ASSERT_TRUE(canvas_->Current());
    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_GE(stencilBits, 1) << "the shadow path uses the stencil test";

    SetColours(*canvas_);
    canvas_->scene = CubeScene;
    ASSERT_TRUE(Paint());
    EXPECT_EQ(CountPixels(*canvas_, {0, 0, 0}), 0);
    canvas_->SetShadow(true);
    ASSERT_TRUE(Paint());
    const int dark = CountPixels(*canvas_, {0, 0, 0});
    EXPECT_GT(dark, 20) << "the cube's shadow on the plane";

    // No plane and no ground texture: no shadow even with the flag set.
    canvas_->GetPlaneSettings().planeShown = false;
    ASSERT_TRUE(Paint());
    EXPECT_EQ(CountPixels(*canvas_, {0, 0, 0}), 0);
}

TEST_F(CanvasTest, ShadowMatrixFlattensOntoThePlane)
{
    canvas_->SetShadow(true);
    ASSERT_TRUE(Paint());
    const double* plane = canvas_->GetShadowPlane();
    const double* m = canvas_->GetShadowMatrix();
    // A point above the plane lands on it.
    const double p[4] = {0.3, -0.2, 1.5, 1};
    double q[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            q[r] += m[4 * c + r] * p[c];
    ASSERT_NE(q[3], 0);
    const double onPlane = plane[0] * q[0] / q[3] + plane[1] * q[1] / q[3] + plane[2] * q[2] / q[3] + plane[3];
    EXPECT_NEAR(onPlane, 0, 1e-9);
    EXPECT_NEAR(-plane[3] / plane[2], 0.005, 1e-12) << "the plane lies just above z = 0";
}

TEST(CanvasSky, SkyTextureIsDrawnAndMissingTexturesAreHarmless)
{
    if (!GuiAvailable())
        GTEST_SKIP() << "no display";
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    const wxString withSky = MakeTempDir("sky");
    WritePpm(withSky + "/ppm/sky.ppm", 8, 8, 255, 255, 255);
    WritePpm(withSky + "/ppm/ground.ppm", 8, 8, 90, 60, 30);
    const wxString empty = MakeTempDir("nosky");

    for (const wxString& folder : {withSky, empty})
    {
        my3DCanvas::SetTextureFolder(folder);
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "sky");
        TestCanvas* canvas = new TestCanvas(frame);
        frame->SetClientSize(200, 200);
        frame->Show();
        SetColours(*canvas);
        canvas->SetFog(-1, 0, 0, 0);
        canvas->SetSkyShown(true);
        canvas->scene = [](TestCanvas& c, bool colourPass, bool) {
            if (colourPass)
                c.DrawSky();
        };
        for (int i = 0; i < 2000 && canvas->renders == 0; ++i)
        {
            canvas->Refresh(false);
            canvas->Update();
            wxTheApp->Yield(true);
            wxMilliSleep(10);
        }
        ASSERT_GT(canvas->renders, 0);
        const Rgb top = canvas->At(canvas->width / 4, canvas->height - 3);
        if (folder == withSky)
        {
            EXPECT_NE(canvas->GetSkyTexture(), kNoTextureName);
            EXPECT_NE(canvas->GetGroundTexture(), kNoTextureName);
            EXPECT_TRUE(Near(top, {222, 222, 250}, 10)) << top[0] << " " << top[1] << " " << top[2];
            // The dome is centred on the eye with radius plane size x pi / 2.
            EXPECT_TRUE(Near(canvas->At(canvas->width / 4, 3), kPlane));
        }
        else
        {
            EXPECT_EQ(canvas->GetSkyTexture(), kNoTextureName);
            EXPECT_EQ(canvas->GetGroundTexture(), kNoTextureName);
            EXPECT_TRUE(Near(top, kBackground));
        }
        frame->Destroy();
        wxTheApp->Yield(true);
    }
    my3DCanvas::SetTextureFolder("");
    wxFileName::Rmdir(withSky, wxPATH_RMDIR_RECURSIVE);
    wxFileName::Rmdir(empty, wxPATH_RMDIR_RECURSIVE);
}

TEST_F(CanvasTest, PopupMenuCheckMarksFollowTheSettings)
{
    struct Item
    {
        int id;
        const char* label;
    } items[] = {{6999, "Center View"}, {7000, "Reset View"}, {7001, "Back View"},
                 {7002, "Front View"},  {7003, "Left View"},  {7004, "Right View"},
                 {7005, "Top View"},    {7008, "Smooth mode"}, {7009, "Multi Sampling mode"},
                 {7010, "Perspective mode"}};
    std::unique_ptr<wxMenu> menu(canvas_->BuildPopupMenu());
    ASSERT_EQ(menu->GetMenuItemCount(), 13u);  // ten items and three separators
    for (const Item& it : items)
    {
        wxMenuItem* item = menu->FindItem(it.id);
        ASSERT_NE(item, nullptr) << it.id;
        EXPECT_EQ(item->GetItemLabelText(), it.label);
    }
    EXPECT_EQ(menu->FindItem(7006), nullptr);
    EXPECT_EQ(menu->FindItem(7007), nullptr);
    EXPECT_EQ(menu->FindItemByPosition(9)->GetId(), 7008);
    EXPECT_TRUE(menu->IsChecked(7008));
    EXPECT_TRUE(menu->IsChecked(7009));
    EXPECT_TRUE(menu->IsChecked(7010));

    canvas_->SetSmoothMode(false);
    canvas_->SetMultiSampling(false);
    canvas_->GetCamera().SetPerspective(false);
    menu.reset(canvas_->BuildPopupMenu());
    EXPECT_FALSE(menu->IsChecked(7008));
    EXPECT_FALSE(menu->IsChecked(7009));
    EXPECT_FALSE(menu->IsChecked(7010));
    canvas_->SetSmoothMode(true);
    menu.reset(canvas_->BuildPopupMenu());
    EXPECT_TRUE(menu->IsChecked(7008));
}

TEST_F(CanvasTest, MoveCameraAlongTheSignedLineOfSight)
{
    wxGLCamera& cam = canvas_->GetCamera();
    struct Case
    {
        double ey, d;
        double expectEy, expectCy;
    } cases[] = {
        {-4, 1, -3, 1},   // eye behind the centre: forward is +y
        {4, 1, 3, -1},    // eye on the other side: forward is -y
        {-4, -1, -5, -1}, // negative distances go back
        {-4, 0, -4, 0},
    };
    for (const Case& c : cases)
    {
        cam.SetEyeAndCenter(0, c.ey, 0.5, 0, 0, 0.5);
        canvas_->MoveCamera(c.d, true);
        EXPECT_NEAR(cam.GetEye()[1], c.expectEy, 1e-12) << c.ey << " " << c.d;
        EXPECT_NEAR(cam.GetCenter()[1], c.expectCy, 1e-12) << c.ey << " " << c.d;
        EXPECT_NEAR(cam.GetEye()[2], 0.5, 1e-12);
        EXPECT_NEAR(cam.GetCenter()[2], 0.5, 1e-12) << "view direction kept";
    }
    // Eye on the centre: no direction, nothing moves.
    cam.SetEyeAndCenter(1, 1, 1, 1, 1, 1);
    canvas_->MoveCamera(1, true);
    EXPECT_NEAR(cam.GetEye()[0], 1, 0);

    // Orthographic: the eye distance scales, the centre stays.
    cam.SetEyeAndCenter(0, -4, 0, 0, 0, 0);
    canvas_->MoveCamera(-0.5, false);
    canvas_->MoveCamera(-0.5, false);
    EXPECT_NEAR(cam.GetEye()[1], -1, 1e-12);
    canvas_->MoveCamera(-1, false);
    EXPECT_NEAR(cam.GetEye()[1], 0, 1e-12);
    EXPECT_NEAR(cam.GetCenter()[1], 0, 0);
}

TEST_F(CanvasTest, StandardViewsCancelAPendingPickAndDefaultViewResets)
{
    canvas_->GetMouseState().pickPending = true;
    canvas_->SetPresetView(&wxGLCamera::SetTopView);
    EXPECT_FALSE(canvas_->GetMouseState().pickPending);
    EXPECT_GT(canvas_->GetCamera().GetEye()[2], 1);

    canvas_->GetMouseState().pickPending = true;
    canvas_->RestoreDefaultView();
    EXPECT_FALSE(canvas_->GetMouseState().pickPending);
    const t_vector3 eye = canvas_->GetCamera().GetEye();
    EXPECT_NEAR(eye[1], -4, 1e-12);
    EXPECT_NEAR(eye[2], 1, 1e-12);
    EXPECT_DOUBLE_EQ(canvas_->GetCamera().GetCMax(), 3000);
}

TEST_F(CanvasTest, LightsOffMeansLightingOff)
{
    int n = 0;
    CanvasLight* lights = canvas_->GetLights(n);
    ASSERT_EQ(n, 8);
    EXPECT_TRUE(lights[0].enable && lights[1].enable && !lights[2].enable);
    EXPECT_FLOAT_EQ(lights[1].position[0], 10);
    EXPECT_EQ(lights[3].type, GL_DIFFUSE);
    for (int i = 0; i < n; ++i)
        lights[i].enable = false;
    canvas_->ApplyLights();
    ASSERT_TRUE(canvas_->Current());
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    lights[2].enable = true;
    canvas_->ApplyLights();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST_F(CanvasTest, FailedTextureLoadsReturnTheNoTextureValue)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    ASSERT_TRUE(canvas_->Current());
    const wxString dir = MakeTempDir("tex");
    auto write = [&](const wxString& name, const std::string& bytes) {
        std::FILE* f = std::fopen((dir + "/" + name).utf8_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return dir + "/" + name;
    };
    wxImage png(100, 300);
    png.SetRGB(wxRect(0, 0, 100, 300), 10, 20, 30);
    ASSERT_TRUE(png.SaveFile(dir + "/tall.png", wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(png.SaveFile(dir + "/tall.rgba", wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(png.SaveFile(dir + "/tall.RGB", wxBITMAP_TYPE_PNG));

    const wxString failing[] = {
        dir + "/missing.png",
        write("corrupt.png", "\x89PNG\r\n\x1a\n garbage"),
        write("empty.bw", ""),
    };
    for (const wxString& path : failing)
        EXPECT_EQ(LoadTexture(path, GL_LINEAR, GL_LINEAR, GL_REPEAT, false), kNoTextureName) << path;
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "a failure leaves no texture bound";

    auto size = [](GLuint tex, GLint& w, GLint& h) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    // The kind is the bytes': a PNG named RGB is read as the PNG it is.
    for (const char* name : {"/tall.png", "/tall.rgba", "/tall.RGB"})
    {
        const GLuint tex = LoadTexture(dir + name, GL_LINEAR, GL_LINEAR, GL_REPEAT, false);
        ASSERT_NE(tex, kNoTextureName) << name;
        GLint w = 0, h = 0;
        size(tex, w, h);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 256);
        glDeleteTextures(1, &tex);
    }

    // An SGI file 3 pixels wide: rows of 9 bytes upload unskewed.
    std::string sgi(512, '\0');
    sgi[0] = 0x01;
    sgi[1] = char(0xDA);
    sgi[3] = 1;
    sgi[7] = 3;   // xsize
    sgi[9] = 2;   // ysize
    sgi[11] = 3;  // zsize
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 6; ++i)
            sgi.push_back(char(40 * c + i + 1));
    const GLuint tex = LoadTexture(write("small.rgb", sgi), GL_NEAREST, GL_NEAREST, GL_REPEAT, false);
    ASSERT_NE(tex, kNoTextureName);
    GLint w = 0, h = 0;
    size(tex, w, h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    unsigned char texels[18] = {};
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels[9], 4) << "second row, first pixel, red";
    EXPECT_EQ(texels[10], 44);
    EXPECT_EQ(texels[17], 86);
    glDeleteTextures(1, &tex);
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}

TEST_F(CanvasTest, CanvasWithoutAContextIssuesNoGLCalls)
{
    TestCanvas* bare = new TestCanvas(frame_);
    bare->SetSize(0, 0, 50, 50);
    bare->DropContext();
    ASSERT_FALSE(bare->IsGLReady());

    // The working canvas's context is current; none of its state may change.
    ASSERT_TRUE(canvas_->Current());
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glViewport(1, 2, 3, 4);
    glClearColor(0.25f, 0.5f, 0.75f, 1);

    bare->ApplyLights();
    bare->ApplyFog();
    bare->SetWireMode(true);
    bare->SetSmoothMode(false);
    bare->EnableLighting(true);
    bare->UpdateViewport();
    bare->RestoreDefaultView();
    bare->LoadSkyTextures(wxFileName::GetTempDir());
    bare->Render();  // TestCanvas reads pixels only after a render that ran
    bare->DrawSky();
    for (int i = 0; i < 5; ++i)
    {
        bare->Refresh();
        ProcessPendingEvents();
    }

    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 1);
    EXPECT_EQ(vp[3], 4);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.25f);
    bare->Destroy();
}

TEST_F(CanvasTest, SettingsStoreRoundTrip)
{
    wxMemoryConfig config;
    canvas_->SetSmoothMode(false);
    canvas_->SetShadow(true);
    canvas_->GetBackgroundColour()[1] = 0.25f;
    canvas_->GetCamera().SetEye(1, -3, 2);
    canvas_->SaveSettings(&config);
    EXPECT_TRUE(config.HasEntry("/3DCanvas/smooth"));
    EXPECT_TRUE(config.HasEntry("/Camera/Eye_2"));

    canvas_->SetSmoothMode(true);
    canvas_->SetShadow(false);
    canvas_->GetBackgroundColour()[1] = 1;
    canvas_->GetCamera().SetEye(0, -9, 0);
    canvas_->LoadSettings(&config);
    EXPECT_FALSE(canvas_->GetRenderFlags().smooth);
    EXPECT_TRUE(canvas_->GetShadow());
    EXPECT_FLOAT_EQ(canvas_->GetBackgroundColour()[1], 0.25f);
    EXPECT_NEAR(canvas_->GetCamera().GetEye()[2], 2, 1e-12);
}

TEST_F(CanvasTest, TexturesOfTheSameNameKeepTheirOwnCopies)
{
    // Two objects textured from two different "wood.ppm" files: the user texture
    // folder and the model folder each keep both, under different names, and a
    // saved model reads back each object's own texture.
    ASSERT_TRUE(canvas_->Current());
    const wxString dir = MakeTempDir("wood");
    for (const char* sub : {"/a", "/b", "/user", "/model.dir"})
        wxFileName::Mkdir(dir + sub, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    WritePpm(dir + "/a/wood.ppm", 4, 4, 200, 0, 0);
    WritePpm(dir + "/b/wood.ppm", 4, 4, 0, 0, 200);
    const wxString oldUser = GetUserTextureFolder(), oldShared = GetSharedTextureFolder();
    SetUserTextureFolder(dir + "/user");
    SetSharedTextureFolder(dir + "/shared");
    TVisibleObject red, blue;
    ASSERT_TRUE(red.SetTexture(dir + "/a/wood.ppm", false));
    ASSERT_TRUE(blue.SetTexture(dir + "/b/wood.ppm", false));
    EXPECT_NE(red.GetTextureName(), blue.GetTextureName());
    EXPECT_TRUE(wxFileName::FileExists(red.GetTextureName())) << red.GetTextureName();
    EXPECT_TRUE(wxFileName::FileExists(blue.GetTextureName())) << blue.GetTextureName();
    // The same texture again reuses its copy.
    TVisibleObject again;
    ASSERT_TRUE(again.SetTexture(dir + "/a/wood.ppm", false));
    EXPECT_EQ(again.GetTextureName(), red.GetTextureName());

    dynamic_world::SetModelFolder(dir + "/model.dir");
    XmlNode redNode = XmlNode::CreateRoot("GEO"), blueNode = XmlNode::CreateRoot("GEO");
    ASSERT_TRUE(red.ToFile(redNode, false));
    ASSERT_TRUE(blue.ToFile(blueNode, false));
    auto colourOf = [](const wxString& path) {
        wxImage image;
        wxLogNull quiet;
        return image.LoadFile(path) ? int(image.GetRed(0, 0)) * 1000 + image.GetBlue(0, 0) : -1;
    };
    TVisibleObject redBack(redNode), blueBack(blueNode);
    dynamic_world::SetModelFolder(wxString());
    SetUserTextureFolder(oldUser);
    SetSharedTextureFolder(oldShared);
    EXPECT_NEAR(colourOf(redBack.GetTextureName()), 200000, 3000) << redBack.GetTextureName();
    EXPECT_NEAR(colourOf(blueBack.GetTextureName()), 200, 3) << blueBack.GetTextureName();
    EXPECT_NEAR(colourOf(dir + "/model.dir/wood.ppm"), 200000, 3000);
    wxFileName::Rmdir(dir, wxPATH_RMDIR_RECURSIVE);
}

// A ground box whose top lies in the plane (the model's ground) hides the plane
// wherever they overlap: the plane never fights it for the pixels.
TEST_F(CanvasTest, GroundTopInThePlaneHidesThePlane)
{
    SetColours(*canvas_);
    const float size = canvas_->GetPlaneSettings().size;
    canvas_->scene = [size](TestCanvas& c, bool, bool shadowPass) {
        if (shadowPass)
            return;
        c.EnableLighting(false);
        glColor3f(1, 0.5f, 0);
        glPushMatrix();
        glTranslated(0, 0, -0.1);
        glScaled(size * 0.75, size * 0.75, 0.2);
        DrawSolidCube(1.0);
        glPopMatrix();
        c.EnableLighting(true);
    };
    for (int view = 0; view < 3; ++view)
    {
        canvas_->GetCamera().SetCenterOnly(0.3 * view, -0.2 * view, 0);
        ASSERT_TRUE(Paint());
        const int plane = CountPixels(*canvas_, kPlane, 30);
        const int ground = CountPixels(*canvas_, {255, 128, 0}, 30);
        EXPECT_GT(ground, 100) << view;
        // The plane shows only beyond the box's edges, never inside them.
        int inside = 0;
        for (int y = 0; y < canvas_->height / 3; ++y)
            for (int x = canvas_->width / 3; x < 2 * canvas_->width / 3; ++x)
                if (!Near(canvas_->At(x, y), {255, 128, 0}, 30))
                    ++inside;
        EXPECT_EQ(inside, 0) << view << " plane pixels: " << plane;
    }
}

// Joint symbols other than hinges are replayed from one list per shape in the
// render pass, and what lies out of view is skipped: the picture is the one that
// the direct drawing of every object makes, joints alike share one list, and the
// lists are forgotten with their context.
TEST_F(CanvasTest, SharedListsAndSkippedObjectsLeaveThePictureAsDirectDrawingMakesIt)
{
    SetColours(*canvas_);
    dynamic_world world(nullptr, true, false, 1);
    TSolidManager* solids = world.GetSolidManager();
    TConstrainManager* joints = world.GetConstrainManager();
    // A chain in view, one far to the side and one behind the eye.
    const double places[][3] = {{-0.3, 0, 0.4}, {0, 0, 0.5}, {0.3, 0, 0.6}, {40, 0, 0.5}, {0, -30, 0.5}};
    TVisibleSolid* previous = nullptr;
    for (const auto& p : places)
    {
        const double size[3] = {0.1, 0.1, 0.2};
        TVisibleSolid* box = new TBox(p, size);
        solids->AddSolid(box);
        if (previous)
        {
            TCoord* a = previous->GetCoordById(previous->AddNewCoordXYZ(0, 0, 0.1, 1.5707963267948966, 0, 0));
            TCoord* b = box->GetCoordById(box->AddNewCoordXYZ(0, 0, -0.1, 1.5707963267948966, 0, 0));
            // Hinges, and one joint of another kind whose symbol is listed.
            const int kind = joints->GetCount() == 1 ? 3 : 2;
            joints->Add(new TVisibleConstrain(std::vector<TCoord*>{a, b}, kind, joints->GetCount(), false, false,
                                              true, 0.0, world.GetEngine()));
        }
        previous = box;
    }
    solids->RebuildCoordList();
    ASSERT_EQ(solids->GetCoordCount(), 8);

    const void* context = canvas_->GetGLContext();
    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        solids->Draw(GL_RENDER, true, context, colourPass, shadowPass);
        joints->Draw(GL_RENDER, true, context, colourPass, shadowPass);
    };
    ASSERT_TRUE(Paint());
    const std::vector<unsigned char> listed = canvas_->pixels;
    EXPECT_EQ(SharedShapeListCount(context), 1) << "plain frames, boxes and hinges are batched, the other joint listed";

    // Every object by itself, without a context: drawn directly, none skipped.
    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        for (int i = 0; i < solids->GetCount(); ++i)
            solids->GetSolid(i)->Draw(GL_RENDER, true, nullptr, colourPass, shadowPass);
        for (int i = 0; i < solids->GetCoordCount(); ++i)
            solids->GetCoord(i)->Draw(GL_RENDER, true, nullptr, colourPass, shadowPass);
        for (int i = 0; i < joints->GetCount(); ++i)
            joints->GetConstrain(i)->Draw(GL_RENDER, true, nullptr, colourPass, shadowPass);
    };
    ASSERT_TRUE(Paint());
    EXPECT_TRUE(listed == canvas_->pixels) << "the lists or the skipping changed the picture";

    canvas_->scene = nullptr;
    ASSERT_TRUE(Paint());
    EXPECT_FALSE(listed == canvas_->pixels) << "the scene drew nothing";

    frame_->Destroy();
    frame_ = nullptr;
    canvas_ = nullptr;
    ProcessPendingEvents();
    EXPECT_EQ(SharedShapeListCount(context), 0);
}

// The render pass batches plain frames and draws the rest one by one: frames of
// several lengths, colours and turns, selected, transparent, hidden and without
// their owner line, among hinges, other joints, a selected and a transparent
// hinge, in both stages and the shadow pass, make the picture that each object
// drawn by itself makes, but for rounding. A batch that drops or misplaces a
// frame, or loses its colour, turn or lighting, changes it.
TEST_F(CanvasTest, BatchedFramesAndJointsLeaveThePictureAsDirectDrawingMakesIt)
{
    SetColours(*canvas_);
    canvas_->SetShadow(true);
    // Close enough that every frame, letter and symbol covers pixels of its own.
    canvas_->GetCamera().SetEyeAndCenter(0.1, -0.9, 0.8, 0, 0, 0.4);
    dynamic_world world(nullptr, true, false, 1);
    TSolidManager* solids = world.GetSolidManager();
    TConstrainManager* joints = world.GetConstrainManager();
    const int kinds[] = {2, 1, 2, 3, 2, 6, 2};
    const double quarter = 1.5707963267948966;
    TVisibleSolid* previous = nullptr;
    for (int i = 0; i < 8; ++i)
    {
        const double p[3] = {-0.42 + 0.12 * i, 0.05 * (i % 3), 0.35 + 0.08 * (i % 2)};
        const double size[3] = {0.05, 0.05, 0.1};
        TVisibleSolid* box = new TBox(p, size);
        box->UpdateDisplayPose();
        solids->AddSolid(box);
        // A frame of its own, turned about all three axes, its owner line out of the box.
        box->AddNewCoordXYZ(0.09, -0.02, 0.03, 0.3 * i, 0.5, -0.2 * i);
        if (previous)
        {
            TCoord* a = previous->GetCoordById(previous->AddNewCoordXYZ(0, 0, 0.05, quarter, 0, 0.1 * i));
            TCoord* b = box->GetCoordById(box->AddNewCoordXYZ(0, 0, -0.05, quarter, 0, 0));
            joints->Add(new TVisibleConstrain(std::vector<TCoord*>{a, b}, kinds[i - 1], joints->GetCount(),
                                              false, false, true, 0.0, world.GetEngine()));
        }
        previous = box;
    }
    solids->RebuildCoordList();
    ASSERT_EQ(solids->GetCoordCount(), 8 + 2 * 7);
    ASSERT_EQ(joints->GetCount(), 7);
    const float colours[][4] = {{1, 0, 0, 1}, {0.2f, 0.7f, 0.9f, 1}, {1, 1, 0, 1}, {0.6f, 0.2f, 0.8f, 1}};
    for (int i = 0; i < solids->GetCoordCount(); ++i)
    {
        TVisibleCoord* f = solids->GetCoord(i);
        const float* c = colours[i % 4];
        f->GetColor() = {c[0], c[1], c[2], c[3]};
        f->SetLength(0.04 + 0.02 * (i % 5));
        switch (i % 7)
        {
        case 1: f->SetSelectionOrder(1); break;
        case 3: f->GetColor().a = 0.5f; break;
        case 4: f->SetLine(false); break;
        case 6: f->SetVisible(false); break;
        default: break;
        }
    }
    for (int i = 0; i < joints->GetCount(); ++i)
    {
        const float* c = colours[(i + 1) % 4];
        joints->GetConstrain(i)->GetColor() = {c[0], c[1], c[2], c[3]};
    }
    joints->GetConstrain(2)->SetSelectionOrder(1);
    joints->GetConstrain(4)->GetColor().a = 0.5f;

    const void* context = canvas_->GetGLContext();
    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        world.Draw(GL_RENDER, context, colourPass, shadowPass);
    };
    ASSERT_TRUE(Paint());
    const std::vector<unsigned char> batched = canvas_->pixels;
    EXPECT_GT(SharedShapeListCount(context), 0) << "selected frames and other joints are still listed";

    // Every object by itself, without a context, in the world's two stages.
    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        auto stage = [&](bool opaque) {
            for (int i = 0; i < solids->GetCount(); ++i)
                solids->GetSolid(i)->Draw(GL_RENDER, opaque, nullptr, colourPass, shadowPass);
            for (int i = 0; i < solids->GetCoordCount(); ++i)
                solids->GetCoord(i)->Draw(GL_RENDER, opaque, nullptr, colourPass, shadowPass);
            for (int i = 0; i < joints->GetCount(); ++i)
                joints->GetConstrain(i)->Draw(GL_RENDER, opaque, nullptr, colourPass, shadowPass);
        };
        if (!shadowPass)
        {
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
        stage(true);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        stage(false);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    };
    ASSERT_TRUE(Paint());
    // The batch places vertices and turns normals on the CPU in double precision
    // where GL multiplies single-precision matrices, so a pixel on a line's edge
    // may fall on the other side; and a lit surface drawn after the array draws
    // comes out of Mesa one level of 255 apart in places (tens of pixels here). A frame dropped, misplaced, turned or lit wrongly
    // changes tens of pixels by far more.
    int shaded = 0, moved = 0;
    CountChangedPixels(batched, canvas_->pixels, shaded, moved);
    EXPECT_LE(moved, 3) << "the batches changed the picture (" << shaded << " pixels one level apart)";

    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        for (int i = 0; i < solids->GetCount(); ++i)
            solids->GetSolid(i)->Draw(GL_RENDER, true, nullptr, colourPass, shadowPass);
    };
    ASSERT_TRUE(Paint());
    EXPECT_FALSE(batched == canvas_->pixels) << "the frames and joints drew nothing";
}

// Plain opaque boxes and cubes (turned, with and without a margin) and hinge
// symbols go to GL together: a picture of them compiles no list for each, and it
// is the picture that each object drawn by itself makes, but for rounding. A box
// whose margin scale or turn the batch misses, or a hinge misplaced, changes
// tens of pixels; a list compiled per object (a draw's setup each when replayed)
// shows in the count.
TEST_F(CanvasTest, PlainBoxesAndHingesAreDrawnTogetherWithoutAListEach)
{
    SetColours(*canvas_);
    canvas_->GetCamera().SetEyeAndCenter(0.2, -1.2, 0.9, 0, 0, 0.4);
    dynamic_world world(nullptr, true, false, 1);
    TSolidManager* solids = world.GetSolidManager();
    TConstrainManager* joints = world.GetConstrainManager();
    const double quarter = 1.5707963267948966;
    const int kCount = 24;
    TVisibleSolid* previous = nullptr;
    for (int i = 0; i < kCount; ++i)
    {
        const double p[3] = {-0.6 + 0.05 * i, 0.04 * (i % 4), 0.3 + 0.06 * (i % 3)};
        const double turn[3] = {0.4 * i, 0.3, -0.2 * i};
        const double size[3] = {0.03, 0.04 + 0.002 * i, 0.06};
        TVisibleSolid* box = i % 3 == 1 ? static_cast<TVisibleSolid*>(new TCube(p, turn, 0.04))
                                        : new TBox(p, turn, size);
        box->UpdateDisplayPose();
        if (i % 2 == 0)
            box->SetMargin(0.01 * (1 + i % 3));
        const float c[3] = {0.2f + 0.03f * i, 0.9f - 0.03f * i, 0.5f};
        box->GetColor() = {c[0], c[1], c[2], 1.0f};
        solids->AddSolid(box);
        if (previous)
        {
            TCoord* a = previous->GetCoordById(previous->AddNewCoordXYZ(0, 0, 0.03, quarter, 0.1 * i, 0));
            TCoord* b = box->GetCoordById(box->AddNewCoordXYZ(0, 0, -0.03, quarter, 0, 0));
            auto* hinge = new TVisibleConstrain(std::vector<TCoord*>{a, b}, 2, joints->GetCount(), false, false,
                                                true, 0.0, world.GetEngine());
            hinge->GetColor() = {1.0f, 0.3f + 0.02f * i, 0.1f, 1.0f};
            joints->Add(hinge);
        }
        previous = box;
    }
    solids->RebuildCoordList();
    // The frames are batched already; hidden, the boxes and hinges show alone.
    for (int i = 0; i < solids->GetCoordCount(); ++i)
        solids->GetCoord(i)->SetVisible(false);

    const void* context = canvas_->GetGLContext();
    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        world.Draw(GL_RENDER, context, colourPass, shadowPass);
    };
    ASSERT_TRUE(Paint());
    const std::vector<unsigned char> batched = canvas_->pixels;
    ASSERT_TRUE(canvas_->Current());
    int lists = 0;
    for (GLuint name = 1; name < 4 * kCount; ++name)
        lists += glIsList(name) == GL_TRUE;
    EXPECT_EQ(lists, 0) << "a list per box or for the hinge symbol";

    canvas_->scene = [&](TestCanvas&, bool colourPass, bool shadowPass) {
        for (int i = 0; i < solids->GetCount(); ++i)
            solids->GetSolid(i)->Draw(GL_RENDER, true, nullptr, colourPass, shadowPass);
        for (int i = 0; i < joints->GetCount(); ++i)
            joints->GetConstrain(i)->Draw(GL_RENDER, true, nullptr, colourPass, shadowPass);
    };
    ASSERT_TRUE(Paint());
    int shaded = 0, moved = 0, drawn = 0;
    CountChangedPixels(batched, canvas_->pixels, shaded, moved);
    const Rgb background = canvas_->At(0, 0);
    for (size_t i = 0; i + 2 < batched.size(); i += 3)
        drawn += !Near({canvas_->pixels[i], canvas_->pixels[i + 1], canvas_->pixels[i + 2]}, background, 4);
    EXPECT_GT(drawn, 2000) << "the boxes and hinges cover too little of the view to tell";
    EXPECT_LE(moved, 3) << "the batch changed the picture (" << shaded << " pixels one level apart)";
}

// A sphere is skipped only when it lies wholly outside one bound of the view;
// the sides are widened by a twentieth, the near and far bounds are not.
TEST(ViewVolume, OnlySpheresWhollyOutsideABoundAreSkipped)
{
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const ViewVolume volume = ViewVolume::FromMatrix(identity);
    const double nan = std::nan("");
    struct Case
    {
        double x, y, z, r;
        bool outside;
    } cases[] = {{0, 0, 0, 0.1, false},    {1.2, 0, 0, 0.1, true},  {1.1, 0, 0, 0.1, false},
                 {0, -1.2, 0, 0.1, true},  {0, 0, 1.2, 0.1, true},  {0, 0, 1.05, 0.1, false},
                 {5, 5, 5, 10, false},     {nan, 0, 0, 0.1, false}, {3, 0, 0, nan, false}};
    for (const Case& c : cases)
    {
        const double centre[3] = {c.x, c.y, c.z};
        EXPECT_EQ(volume.Outside(centre, c.r), c.outside) << c.x << " " << c.y << " " << c.z << " " << c.r;
    }
    const double zero[16] = {};
    const double far[3] = {100, 0, 0};
    EXPECT_FALSE(ViewVolume::FromMatrix(zero).Outside(far, 0.1)) << "a degenerate view skips nothing";
}
