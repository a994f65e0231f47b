/*
 * Builds square grey maps from one of two noise generators, previews them and writes them to image
 * files. Choosing a generator or a size goes through Rebuild, which replaces the image and the
 * generator; the other noise settings go to Regenerate, which refills the existing image and
 * refreshes the preview. m_side, m_dim and the image have to agree before Regenerate runs, so the
 * handlers set the sizes first. Both save paths write m_image at full size, not the scaled preview
 * copy, and OK also keeps the file name for GetMapFile.
 */
#include "NoiseDialog.h"

#include "dvAppGlobals.h"
#include "dvDialogParts.h"
#include "dvPrompter.h"
#include "platform/safe_file_wx.h"
#include "shape/noise.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

namespace
{
// The vertex-count line under the preview: its top and its least size.
constexpr int kVerticesLabelY = 328;
constexpr int kVerticesLabelWidth = 184;
constexpr int kVerticesLabelHeight = 16;
} // namespace

namespace
{
// The one spin box sets the grid's power of two ("Dim") or the hashed map's side ("Size").
constexpr dvIntSpin kDimSpin{4, 11, 8};
constexpr dvIntSpin kSizeSpin{32, 2048, 256};
constexpr dvIntSpin kOctaveSpin{1, 16, 7};
// Bias or persistence.
constexpr dvRealSpin kRealSpin{0.01, 100.0, 0.01};

// Clamps before the cast, which drops the fraction: -3 gives 0, 127.9 gives 127 and 256 gives 255.
int Clamp255(double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); }
}

wxString GetTimeStamp(const wxString& word)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[80];
    const char* format = (word == "date") ? "%Y-%m-%d" : "%Y-%m-%d %X";
    // strftime returns 0 when the text does not fit, and the buffer is then unspecified; passing
    // the length on gives an empty string instead of reading it.
    const size_t n = std::strftime(buf, sizeof buf, format, &local);
    wxString text(buf, wxConvLibc, n);
    text.Replace(":", "_");
    return text;
}

// pos and size are ignored: the client area is fixed and its controls sit at absolute positions.
// The dialog owns the controls as its children, so the raw pointers are not deleted here. The
// SelectGenerator call has to stay last, since it uses the spin boxes, labels and preview.
NoiseDialog::NoiseDialog(wxWindow* parent, wxWindowID id, const wxPoint& /*pos*/, const wxSize& /*size*/)
    : m_dim(kDimSpin.initial), m_side(kSizeSpin.initial)
{
    Create(parent, id, _("Noise Generator"), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "id");
    SetClientSize(wxSize(540, 420));
    m_preview = new wxStaticBitmap(this, ID_STATICBITMAP1, wxNullBitmap, wxPoint(24, 16), wxSize(312, 296), 0,
                                   "ID_STATICBITMAP1");
    m_preview->SetBackgroundColour(wxColour(229, 229, 229));
    AddOkCancelButtons(this, m_ok, m_cancel);
    // A frame around the two radio buttons (the box holds no items of its own).
    m_radioBox = new wxStaticBox(this, ID_RADIOBOX1, _("Noise Type"), wxPoint(360, 40), wxSize(136, 96), 0,
                                 "ID_RADIOBOX1");
    m_perlin = new wxRadioButton(this, ID_RADIOBUTTON1, _("Perlin Noise"), wxPoint(368, 72), wxDefaultSize,
                                 wxRB_GROUP, wxDefaultValidator, "ID_RADIOBUTTON1");
    m_value = new wxRadioButton(this, ID_RADIOBUTTON2, _("Value Noise"), wxPoint(368, 104), wxDefaultSize, 0,
                                wxDefaultValidator, "ID_RADIOBUTTON2");
    m_value->SetValue(true);
    m_save = new wxButton(this, ID_BUTTON1, _("Save"), wxPoint(248, 368), wxDefaultSize, 0, wxDefaultValidator,
                          "ID_BUTTON1");
    m_octaveSpin = new wxSpinCtrl(this, ID_SPINCTRL1, "7", wxPoint(376, 168), wxSize(120, 32), 0, kOctaveSpin.min,
                                  kOctaveSpin.max, kOctaveSpin.initial, "ID_SPINCTRL1");
    m_text1 = new wxStaticText(this, ID_STATICTEXT1, _("Octave"), wxPoint(416, 144), wxDefaultSize, 0,
                               "ID_STATICTEXT1");
    m_realSpin = new wxSpinCtrlDouble(this, ID_SPINCTRLDOUBLE1, "", wxPoint(376, 224), wxSize(120, 32),
                                      wxSP_ARROW_KEYS, kRealSpin.min, kRealSpin.max, m_persistence, kRealSpin.step,
                                      "ID_SPINCTRLDOUBLE1");
    m_text2 = new wxStaticText(this, ID_STATICTEXT2, _("Persistence"), wxPoint(416, 200), wxDefaultSize, 0,
                               "ID_STATICTEXT2");
    m_resetNoise = new wxButton(this, ID_BUTTON2, _("Reset Noise"), wxPoint(384, 368), wxDefaultSize, 0,
                                wxDefaultValidator, "ID_BUTTON2");
    m_dimSpin = new wxSpinCtrl(this, ID_SPINCTRL2, "", wxPoint(376, 288), wxSize(120, 32), 0, kSizeSpin.min,
                               kSizeSpin.max, kSizeSpin.initial, "ID_SPINCTRL2");
    m_text3 = new wxStaticText(this, ID_STATICTEXT3, _("Size"), wxPoint(416, 264), wxDefaultSize, 0,
                               "ID_STATICTEXT3");
    m_invertBox = new wxCheckBox(this, ID_CHECKBOX1, _("Invert"), wxPoint(376, 336), wxDefaultSize, 0,
                                 wxDefaultValidator, "ID_CHECKBOX1");
    m_invertBox->SetValue(false);
    m_text4 = new wxStaticText(this, ID_STATICTEXT4, _("Vertices"), wxPoint(96, kVerticesLabelY),
                               wxSize(kVerticesLabelWidth, kVerticesLabelHeight),
                               wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "ID_STATICTEXT4");
    m_ok->Bind(wxEVT_BUTTON, &NoiseDialog::OnOkClick, this);
    m_perlin->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SelectGenerator(true); });
    m_value->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { SelectGenerator(false); });
    m_save->Bind(wxEVT_BUTTON, &NoiseDialog::OnSaveClick, this);
    m_octaveSpin->Bind(wxEVT_SPINCTRL, &NoiseDialog::OnOctaveChange, this);
    m_realSpin->Bind(wxEVT_SPINCTRLDOUBLE, &NoiseDialog::OnBiasChange, this);
    m_resetNoise->Bind(wxEVT_BUTTON, &NoiseDialog::OnResetNoiseClick, this);
    m_dimSpin->Bind(wxEVT_SPINCTRL, &NoiseDialog::OnDimChange, this);
    m_invertBox->Bind(wxEVT_CHECKBOX, &NoiseDialog::OnInvertClick, this);
    Centre(wxBOTH);

    // Builds the first map, so an image exists before the user touches a control; false matches
    // the Value Noise button set above.
    SelectGenerator(false);
}

// Defined here, where shape/noise.h is included: the header only forward-declares the two
// generator classes, and unique_ptr needs the complete types to delete them.
NoiseDialog::~NoiseDialog() { ReleaseNoise(); }

void NoiseDialog::GetMapFile(wxString& fileName, int& width, int& height) const
{
    fileName = m_fileName;
    width = m_side;
    height = m_side;
}

void NoiseDialog::ReleaseNoise()
{
    m_grid.reset();
    m_hash.reset();
    m_image.reset();
}

// Callers set m_side first, and for the grid it must equal 2 to the power m_dim. At most one
// generator exists afterwards, and Regenerate picks its branch by which pointer is set.
void NoiseDialog::Rebuild(bool gridMode)
{
    m_gridMode = gridMode;
    ReleaseNoise();
    m_image = std::make_unique<wxImage>(m_side, m_side, true);
    if (gridMode)
        m_grid = std::make_unique<NoiseGrid>(m_dim);
    else
        m_hash = std::make_unique<HashNoise>();
    m_text4->SetLabel(wxString::Format(_("Size (%dx%d) Vertices : %d"), m_side, m_side, m_side * m_side));
    FitVerticesLabel();
    Regenerate(true);
}

// Needed after a label change because wxST_NO_AUTORESIZE keeps the control from following its
// text. With a preview at x 24 and 312 wide, a text 200 wide starts at 24 + (312 - 200) / 2 = 80;
// a shorter one gets width 184 and starts at 88.
void NoiseDialog::FitVerticesLabel()
{
    // The field's fixed size was smaller than its text in the toolkit's font, which
    // then showed nothing; it takes its text's size, centred under the preview.
    const wxRect preview = m_preview->GetRect();
    const wxSize best = m_text4->GetBestSize();
    const int width = std::max(best.x, kVerticesLabelWidth);
    const int height = std::max(best.y, kVerticesLabelHeight);
    m_text4->SetSize(preview.x + (preview.width - width) / 2, kVerticesLabelY, width, height);
}

// Works in two passes: the first stores each sample as a grey of 0 to 255 and tracks the extremes,
// the second stretches the greys. recompute matters to the grid alone, where false reuses the
// smoothed map, enough when just the inversion changed; hashed values are sampled again on every
// call.
void NoiseDialog::Regenerate(bool recompute)
{
    if (!m_image || !m_image->IsOk())
        return;
    unsigned char* rgb = m_image->GetData();
    const int w = m_image->GetWidth();
    const int h = m_image->GetHeight();
    // Generator position (x, y) is the pixel at row x, column y.
    auto pixel = [&](int x, int y) -> unsigned char* { return rgb + (static_cast<size_t>(x) * w + y) * 3; };
    auto put = [&](int x, int y, int g) {
        unsigned char* p = pixel(x, y);
        p[0] = p[1] = p[2] = static_cast<unsigned char>(g);
    };
    if (m_grid)
    {
        if (recompute)
            m_grid->Smooth(m_octaves, m_bias);
        const float* map = m_grid->GetMap();
        // A map of another size would be indexed wrongly, so it is skipped and the image keeps its
        // earlier pixels.
        if (map && m_grid->GetWidth() == w && m_grid->GetHeight() == h)
        {
            int smallest = 255, largest = 0;
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                {
                    // x is the column in the grid's array but the row in the image, so the picture
                    // is the transpose of the array.
                    const float v = std::clamp(map[static_cast<size_t>(y) * w + x], 0.0f, 1.0f);
                    int g = static_cast<int>(std::floor(v * 255.0f));
                    if (m_invert)
                        g = 255 - g;
                    smallest = std::min(smallest, g);
                    largest = std::max(largest, g);
                    put(x, y, g);
                }
            // A flat map is left as it is, which avoids a division by zero. With extremes 50 and
            // 200, a grey of 125 becomes 75 * 255 / 150 = 127.5, stored as 127.
            if (largest > smallest)
                for (int x = 0; x < w; ++x)
                    for (int y = 0; y < h; ++y)
                    {
                        const int g = pixel(x, y)[0];
                        put(x, y, Clamp255(static_cast<double>(g - smallest) * 255.0 / (largest - smallest)));
                    }
        }
    }
    else if (m_hash)
    {
        float smallest = 1.0f, largest = 0.0f;
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
            {
                float v = static_cast<float>(HashNoise::OctaveSum(x, y, m_octaves, m_persistence));
                // Moves the sum up by half: -0.25 becomes 0.25 and then grey 63. The extremes are
                // taken before the clamp, so they can lie outside 0 to 1.
                v = v + 0.5f;
                smallest = std::min(smallest, v);
                largest = std::max(largest, v);
                v = std::clamp(v, 0.0f, 1.0f);
                int g = static_cast<int>(std::floor(v * 255.0f));
                if (m_invert)
                    g = 255 - g;
                put(x, y, g);
            }
        // base is in grey units while range stays in sample units, so dividing by range does the
        // stretch. Without inversion, samples from 0.25 to 0.75 give base 63 and range 0.5: grey
        // 127 becomes 128, and grey 191 gives 256, which Clamp255 cuts to 255.
        const int base = static_cast<int>(std::floor(smallest * 255.0f));
        const float range = largest - smallest;
        if (range > 0.0f)
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                {
                    const int g = pixel(x, y)[0];
                    put(x, y, Clamp255(std::floor(static_cast<double>(g - base) / range)));
                }
    }
    UpdatePreview();
}

void NoiseDialog::UpdatePreview()
{
    if (!m_image || !m_image->IsOk())
        return;
    const wxSize size = m_preview->GetSize();
    // Rescale changes an image in place, so it works on a copy and m_image keeps the size that is
    // saved.
    wxImage copy = m_image->Copy();
    copy.Rescale(std::max(1, size.x), std::max(1, size.y), wxIMAGE_QUALITY_NORMAL);
    m_preview->SetBitmap(wxBitmap(copy));
}

void NoiseDialog::OnResetNoiseClick(wxCommandEvent& /*event*/)
{
    if (!m_gridMode || !m_grid)
        return;
    m_grid->Randomize();
    Regenerate(true);
}

void NoiseDialog::OnDimChange(wxSpinEvent& event)
{
    if (m_gridMode)
    {
        // Clamped first because the value becomes a shift count: 4 gives a side of 16, 11 gives
        // 2048.
        m_dim = std::clamp(event.GetPosition(), kDimSpin.min, kDimSpin.max);
        m_side = 1 << m_dim;
        // Octaves may not exceed m_dim: going down to 5 with 6 octaves lowers them to 5, before
        // Rebuild has them passed to Smooth.
        if (m_octaves > m_dim)
        {
            m_octaves = m_dim;
            m_octaveSpin->SetValue(m_octaves);
        }
        Rebuild(true);
    }
    else
    {
        int size = event.GetPosition();
        if (size < kSizeSpin.min || size > kSizeSpin.max)
            size = kSizeSpin.initial;
        m_side = size;
        Rebuild(false);
    }
}

void NoiseDialog::OnOctaveChange(wxSpinEvent& event)
{
    // m_dim limits the octaves for both generators; while the hashed one is in use, it keeps the
    // grid's last setting, 8 at the start.
    m_octaves = event.GetPosition();
    if (m_octaves > m_dim)
    {
        m_octaves = m_dim;
        m_octaveSpin->SetValue(m_dim);
        return;
    }
    Regenerate(true);
}

void NoiseDialog::OnBiasChange(wxSpinDoubleEvent& event)
{
    if (m_gridMode)
        m_bias = static_cast<float>(event.GetValue());
    else
        m_persistence = static_cast<float>(event.GetValue());
    Regenerate(true);
}

void NoiseDialog::SelectGenerator(bool gridMode)
{
    m_resetNoise->Enable(gridMode);
    m_text3->SetLabel(gridMode ? _("Dim") : _("Size"));
    m_text2->SetLabel(gridMode ? _("Bias") : _("Persistence"));
    const dvIntSpin& spin = gridMode ? kDimSpin : kSizeSpin;
    // The new range goes in before the value: 256 lies outside the Dim range and 8 outside the
    // Size range.
    m_dimSpin->SetRange(spin.min, spin.max);
    m_dimSpin->SetValue(gridMode ? m_dim : m_side);
    m_realSpin->SetValue(gridMode ? m_bias : m_persistence);
    // Rebuild sizes the image by m_side, which must match the grid's side. A size chosen for the
    // hashed map is overwritten here.
    if (gridMode)
        m_side = 1 << m_dim;
    Rebuild(gridMode);
}

void NoiseDialog::OnInvertClick(wxCommandEvent& /*event*/)
{
    m_invert = m_invertBox->GetValue();
    Regenerate(false);
}

void NoiseDialog::OnOkClick(wxCommandEvent& event)
{
    if (m_image && m_image->IsOk())
    {
        // Without a map folder nothing is written (rather than a file at the root).
        const wxString folder = GetMapFolder();
        // Cleared before the attempt, so a missing folder or a failed write leaves GetMapFile with
        // an empty name.
        m_fileName.clear();
        if (!folder.empty())
        {
            const wxString name =
                folder + wxFileName::GetPathSeparator() + "map_" + GetTimeStamp("now") + ".ppm";
            wxString why;
            if (safe_file::SaveImage(*m_image, name, wxBITMAP_TYPE_PNM, &why))
                m_fileName = name;
            else
                wxLogger(wxLOG_Error, __FILE__, __LINE__, "NoiseDialog::OnOkClick", "NoiseDialog")
                    .Log("%s", wxString::Format(_("Error saving map file %s: %s"), name, why));
        }
    }
    // Lets the dialog's own OK handling run and close it, even when the write failed.
    event.Skip();
}

void NoiseDialog::OnSaveClick(wxCommandEvent& /*event*/)
{
    if (!m_image || !m_image->IsOk())
        return;
    wxString name = GetPrompter().FileSelector(_("Save map image file"), GetMapFolder(), wxEmptyString, "ppm",
                                               _("Image File|*") + ".ppm", wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    if (name.empty())
        return;
    if (wxFileName(name).GetExt().empty())
        name += ".ppm";
    // One message of our own instead of the toolkit's; the format follows the extension.
    wxImageHandler* handler = wxImage::FindHandler(wxFileName(name).GetExt(), wxBITMAP_TYPE_ANY);
    // Preset for the case of no handler, where SaveImage is not called and cannot give a reason.
    wxString why = _("no image format for this extension");
    if (!handler || !safe_file::SaveImage(*m_image, name, handler->GetType(), &why))
        wxLogger(wxLOG_Error, __FILE__, __LINE__, "NoiseDialog::OnSaveClick", "NoiseDialog")
            .Log("%s", _("Error saving map file") + " " + name + ": " + why);
}
