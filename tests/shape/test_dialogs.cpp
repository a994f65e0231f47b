// The height-map import and noise-map dialogs, driven through their controls.
#include "gui_fixture.h"
#include "shape_fixture.h"

#include "HeightMapDlg.h"
#include "NoiseDialog.h"
#include "dvAppGlobals.h"
#include "dvPrompter.h"

#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace
{
// Gives null when no window has the id or when it is of another class. The helpers and tests use
// the result at once, so T must be the class the dialog really creates for that id.
template <class T>
T* Control(wxWindow* dialog, long id)
{
    return dynamic_cast<T*>(dialog->FindWindow(id));
}

// Setting a wxSpinCtrl from code sends no wxEVT_SPINCTRL, so the value is set first and the event
// is then sent by hand, as if the user had changed the field.
void ChangeSpin(wxWindow* dialog, long id, int value)
{
    auto* spin = Control<wxSpinCtrl>(dialog, id);
    spin->SetValue(value);
    wxSpinEvent event(wxEVT_SPINCTRL, id);
    event.SetEventObject(spin);
    // Read back from the control, so the handler gets what the field holds even if it did not take
    // the value as given.
    event.SetPosition(spin->GetValue());
    spin->GetEventHandler()->ProcessEvent(event);
}

// The class of the window picks the event: check box, radio button, or else a plain button. As
// with the spin fields, SetValue alone would not run the dialog's handler. For a button, the
// checked argument only ends up in the event's integer.
void Click(wxWindow* dialog, long id, bool checked)
{
    wxWindow* w = dialog->FindWindow(id);
    wxEventType type = wxEVT_BUTTON;
    if (auto* box = dynamic_cast<wxCheckBox*>(w))
    {
        box->SetValue(checked);
        type = wxEVT_CHECKBOX;
    }
    else if (auto* radio = dynamic_cast<wxRadioButton*>(w))
    {
        // A click can only switch a radio button on, so the checked argument is not used for its
        // state.
        radio->SetValue(true);
        type = wxEVT_RADIOBUTTON;
    }
    wxCommandEvent event(type, id);
    event.SetEventObject(w);
    event.SetInt(checked ? 1 : 0);
    w->GetEventHandler()->ProcessEvent(event);
}

// The preview's pixels as the dialog shows them.
std::string PreviewBytes(wxWindow* dialog, long id)
{
    const wxBitmap bmp = Control<wxStaticBitmap>(dialog, id)->GetBitmap();
    // Without a bitmap the result is empty, so comparing sizes or bytes shows the missing preview.
    if (!bmp.IsOk())
        return std::string();
    const wxImage img = bmp.ConvertToImage();
    // Three bytes a pixel, red, green and blue. The length is passed explicitly because a pixel
    // byte may be 0, which would end a C string early.
    return std::string(reinterpret_cast<const char*>(img.GetData()), img.GetWidth() * img.GetHeight() * 3);
}

std::string ImagePixels(const wxImage& img)
{
    return std::string(reinterpret_cast<const char*>(img.GetData()), img.GetWidth() * img.GetHeight() * 3);
}

// Answers the file selectors with a fixed path.
class FixedPrompter : public dvPrompter
{
public:
    // Installs itself while being built and keeps the prompter that SetPrompter hands back for the
    // destructor. Nested instances must therefore end in reverse order, which block scope ensures.
    explicit FixedPrompter(const wxString& answer) : m_answer(answer), m_previous(SetPrompter(this)) {}
    ~FixedPrompter() override { SetPrompter(m_previous); }
    wxString FileSelector(const wxString& title, const wxString&, const wxString&, const wxString&,
                          const wxString&, int, wxWindow*) override
    {
        titles.push_back(title);
        return m_answer;
    }
    // One entry per call, so a test can tell how often the dialog asked as well as what it asked.
    std::vector<wxString> titles;

private:
    wxString m_answer;
    dvPrompter* m_previous;
};

// Keeps log output and the map folder to the test: messages go to a capture and maps into a
// temporary folder, and TearDown puts the earlier folder back.
class DialogTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be checked here before
        // going on.
        if (IsSkipped())
            return;
        m_quiet = std::make_unique<CaptureLog>();
        // wxWidgets registers only the BMP handler by itself; the tests also write and read PNM
        // files.
        wxInitAllImageHandlers();
        m_mapFolder = GetMapFolder();
        SetMapFolder(dir.SubFolder("maps"));
    }
    void TearDown() override
    {
        SetMapFolder(m_mapFolder);
        m_quiet.reset();
    }

    // Writes a colour gradient and returns its path. The channel values wrap at 256: x = 37 gives
    // 259, stored as 3.
    wxString Image(const wxString& name, int w, int h)
    {
        wxImage img(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.SetRGB(x, y, static_cast<unsigned char>(x * 7), static_cast<unsigned char>(y * 3), 100);
        const wxString path = dir.File(name);
        img.SaveFile(path, wxBITMAP_TYPE_PNM);
        return path;
    }

    // Nothing may reach the toolkit's own log target: it would show a message box.
    std::unique_ptr<CaptureLog> m_quiet;
    TempFolder dir;
    wxString m_mapFolder;
};
}

TEST_F(DialogTest, HeightMapSizesRatioAndRefusedImages)
{
    HeightMapDlg dlg(nullptr);
    EXPECT_EQ(dlg.GetTitle(), "HeightMap Loader");
    wxString file;
    int w = 0, h = 0;
    bool invert = true;
    double sxy = 0, sh = 0;
    // The call returns false without an image but still fills in the defaults. The variables start
    // with other values (0, and true for invert), so the checks prove they were written.
    EXPECT_FALSE(dlg.GetMapParameters(file, w, h, invert, sxy, sh));
    EXPECT_EQ(w, 128);
    EXPECT_FALSE(invert);
    EXPECT_DOUBLE_EQ(sxy, 0.3);
    EXPECT_DOUBLE_EQ(sh, 3.0);
    EXPECT_FALSE(dlg.FindWindow(wxID_OK)->IsEnabled());

    FixedPrompter prompter(Image("wide.ppm", 400, 200));
    Click(&dlg, HeightMapDlg::ID_LOAD_BITMAP, false);
    ASSERT_EQ(prompter.titles.size(), 1u);
    EXPECT_EQ(prompter.titles[0], "Import heightmap file");
    ASSERT_TRUE(dlg.GetMapParameters(file, w, h, invert, sxy, sh));
    EXPECT_EQ(file, dir.File("wide.ppm"));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
    EXPECT_TRUE(dlg.FindWindow(wxID_OK)->IsEnabled());
    EXPECT_EQ(Control<wxStaticText>(&dlg, HeightMapDlg::ID_FILENAME)->GetLabel(), "wide");

    // The image is 400 x 200, and with the ratio locked either field drives the other: 300 / 2 =
    // 150, then 101 * 2 = 202.
    ChangeSpin(&dlg, HeightMapDlg::ID_SIZE_X, 300);
    EXPECT_EQ(Control<wxSpinCtrl>(&dlg, HeightMapDlg::ID_SIZE_Y)->GetValue(), 150);
    ChangeSpin(&dlg, HeightMapDlg::ID_SIZE_Y, 101);
    EXPECT_EQ(Control<wxSpinCtrl>(&dlg, HeightMapDlg::ID_SIZE_X)->GetValue(), 202);

    // Invert shows the inverse; switching it off shows the grey image again.
    const std::string plain = PreviewBytes(&dlg, HeightMapDlg::ID_STATICBITMAP1);
    Click(&dlg, HeightMapDlg::ID_CHECKBOX2, true);
    const std::string inverted = PreviewBytes(&dlg, HeightMapDlg::ID_STATICBITMAP1);
    ASSERT_EQ(plain.size(), inverted.size());
    // A byte v and its inverse 255 - v add up to 255.
    EXPECT_EQ(static_cast<unsigned char>(plain[0]) + static_cast<unsigned char>(inverted[0]), 255);
    Click(&dlg, HeightMapDlg::ID_CHECKBOX2, false);
    EXPECT_EQ(PreviewBytes(&dlg, HeightMapDlg::ID_STATICBITMAP1), plain);

    // Without the lock the preview follows Size X : Size Y.
    Click(&dlg, HeightMapDlg::ID_CHECKBOX1, false);
    // Size X stays at 202 from the step before, so the ratio is 202 : 404 = 1 : 2 and a preview
    // 296 high is 148 wide.
    ChangeSpin(&dlg, HeightMapDlg::ID_SIZE_Y, 404);
    const wxBitmap shown = Control<wxStaticBitmap>(&dlg, HeightMapDlg::ID_STATICBITMAP1)->GetBitmap();
    EXPECT_EQ(shown.GetHeight(), 296);
    EXPECT_EQ(shown.GetWidth(), 148);

    // 2047 is accepted, 2048 refused with the warning; the last valid file stays.
    {
        CaptureLog log;
        EXPECT_FALSE(dlg.LoadImageFile(Image("big.ppm", 2048, 10)));
        EXPECT_TRUE(log.Has("Invalid Image size : 2048x10")) << log.All();
    }
    EXPECT_FALSE(dlg.FindWindow(wxID_OK)->IsEnabled());
    EXPECT_TRUE(dlg.GetMapParameters(file, w, h, invert, sxy, sh));
    EXPECT_EQ(file, dir.File("wide.ppm"));
    EXPECT_TRUE(dlg.LoadImageFile(Image("edge.ppm", 2047, 4)));
    EXPECT_FALSE(dlg.LoadImageFile(dir.File("missing.ppm")));
}

TEST_F(DialogTest, HeightMapModalOk)
{
    HeightMapDlg dlg(nullptr);
    ASSERT_TRUE(dlg.LoadImageFile(Image("m.ppm", 64, 64)));
    // ShowModal blocks until the dialog closes, so the answer must be set up before it. The
    // callback presses OK from inside the modal loop.
    ModalAnswer answer([](wxDialog* d) {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(d->FindWindow(wxID_OK));
        d->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    EXPECT_TRUE(answer.Answered());
}

TEST_F(DialogTest, NoiseModesParametersAndFiles)
{
    NoiseDialog dlg(nullptr);
    EXPECT_EQ(dlg.GetTitle(), "Noise Generator");
    ASSERT_NE(dlg.GetImage(), nullptr) << "the first map exists before the dialog is shown";
    EXPECT_FALSE(dlg.IsGridMode());
    EXPECT_FALSE(dlg.FindWindow(NoiseDialog::ID_BUTTON2)->IsEnabled());
    wxStaticText* vertices = Control<wxStaticText>(&dlg, NoiseDialog::ID_STATICTEXT4);
    EXPECT_EQ(vertices->GetLabel(), "Size (256x256) Vertices : 65536");
    // Its field holds its whole text (a field smaller than its text showed nothing),
    // under the preview and inside the dialog.
    auto fitsItsText = [&] {
        // The best size follows the current label, so the check is repeated once the label has
        // changed.
        const wxSize best = vertices->GetBestSize();
        const wxRect field = vertices->GetRect();
        EXPECT_GE(field.width, best.x);
        EXPECT_GE(field.height, best.y);
        EXPECT_GE(field.y, dlg.FindWindow(NoiseDialog::ID_STATICBITMAP1)->GetRect().GetBottom());
        EXPECT_TRUE(wxRect(dlg.GetClientSize()).Contains(field));
    };
    fitsItsText();
    EXPECT_EQ(Control<wxStaticText>(&dlg, NoiseDialog::ID_STATICTEXT2)->GetLabel(), "Persistence");

    // Hash mode is a pure function of its parameters; invert twice gives the image back.
    const std::string hashed = ImagePixels(*dlg.GetImage());
    Click(&dlg, NoiseDialog::ID_CHECKBOX1, true);
    EXPECT_NE(ImagePixels(*dlg.GetImage()), hashed);
    Click(&dlg, NoiseDialog::ID_CHECKBOX1, false);
    EXPECT_EQ(ImagePixels(*dlg.GetImage()), hashed);
    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL1, 12);
    EXPECT_EQ(Control<wxSpinCtrl>(&dlg, NoiseDialog::ID_SPINCTRL1)->GetValue(), 8);

    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL2, 300);
    EXPECT_EQ(vertices->GetLabel(), "Size (300x300) Vertices : 90000");
    fitsItsText();
    int w = 0, h = 0;
    wxString file;
    dlg.GetMapFile(file, w, h);
    EXPECT_EQ(w, 300);
    // The 300 set in hash mode does not carry over. In grid mode the same spin field holds an
    // exponent: the map is 2^Dim a side, so 256 means 8.
    Click(&dlg, NoiseDialog::ID_RADIOBUTTON1, true);
    EXPECT_TRUE(dlg.IsGridMode());
    dlg.GetMapFile(file, w, h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(dlg.GetImage()->GetWidth(), 256);
    EXPECT_EQ(Control<wxStaticText>(&dlg, NoiseDialog::ID_STATICTEXT3)->GetLabel(), "Dim");

    // Grid mode: changing octaves keeps the random values, Reset Noise changes them.
    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL1, 3);
    // Going to 5 octaves and back to 3 gives identical bytes only if the random values were not
    // drawn again.
    const std::string three = ImagePixels(*dlg.GetImage());
    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL1, 5);
    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL1, 3);
    EXPECT_EQ(ImagePixels(*dlg.GetImage()), three);
    Click(&dlg, NoiseDialog::ID_BUTTON2, false);
    EXPECT_NE(ImagePixels(*dlg.GetImage()), three);

    // Dim 4 gives 2^4 = 16 pixels a side and 16 * 16 = 256 vertices; the octaves stay at 3.
    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL2, 4);
    EXPECT_EQ(dlg.GetImage()->GetWidth(), 16);
    EXPECT_EQ(Control<wxSpinCtrl>(&dlg, NoiseDialog::ID_SPINCTRL1)->GetValue(), 3);
    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL1, 4);
    ChangeSpin(&dlg, NoiseDialog::ID_SPINCTRL2, 3 + 1);
    EXPECT_EQ(Control<wxStaticText>(&dlg, NoiseDialog::ID_STATICTEXT4)->GetLabel(), "Size (16x16) Vertices : 256");

    // Save: a name without extension gets ".ppm"; an unknown extension fails.
    {
        FixedPrompter prompter(dir.File("copy"));
        Click(&dlg, NoiseDialog::ID_BUTTON1, false);
        EXPECT_TRUE(wxFileExists(dir.File("copy.ppm")));
        // "P6" opens a binary PPM file, so the content matches the added extension.
        EXPECT_EQ(ReadBytes(dir.File("copy.ppm")).substr(0, 3), "P6\n");
    }
    {
        FixedPrompter prompter(dir.File("copy.unknownext"));
        CaptureLog log;
        Click(&dlg, NoiseDialog::ID_BUTTON1, false);
        EXPECT_TRUE(log.Has("Error saving map file"));
    }

    // OK writes "map_" and the time stamp into the map folder.
    ModalAnswer answer([](wxDialog* d) {
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(d->FindWindow(wxID_OK));
        d->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
    });
    EXPECT_EQ(dlg.ShowModal(), wxID_OK);
    // Only after OK does the path name the written map; the earlier calls looked at the sizes
    // alone.
    dlg.GetMapFile(file, w, h);
    EXPECT_TRUE(file.StartsWith(GetMapFolder() + "/map_")) << file;
    EXPECT_TRUE(file.EndsWith(".ppm"));
    EXPECT_TRUE(wxFileExists(file));
    // A time is usually written with colons, which Windows does not allow in file names.
    EXPECT_EQ(file.Find(':'), wxNOT_FOUND);
}
