/*
 * Turns a chosen image file into terrain settings, using a set of controls and a scaled grey
 * preview. LoadImageFile checks the image, fills the size controls, m_ratio and m_fileName, and
 * keeps the grey picture in m_image. The event handlers then adjust sizes and flags, and
 * UpdatePreview draws from m_image without altering it. Inverting does alter m_image, so undoing
 * it reads the file named by m_fileName again. GetMapParameters hands out that name and the
 * control values, not the pixels.
 */
#include "HeightMapDlg.h"

#include "dvAppGlobals.h"
#include "dvDialogParts.h"
#include "dvPrompter.h"
#include "shape/height_map_terrain.h"
#include "shape/image_check.h"

#include <algorithm>
#include <cmath>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/spinctrl.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace
{
constexpr dvIntSpin kGridSpin{32, 2048, 128};
constexpr dvRealSpin kScaleSpin{0.001, 10000.0, 0.01};

// The weights add up to 1, so white stays at 255 and black at 0. The result is a new image; the
// argument keeps its colours.
wxImage Grey(const wxImage& image) { return image.ConvertToGreyscale(0.299, 0.587, 0.114); }

// Returns an invalid image on failure, so callers must test IsOk. A missing file gives no message
// here, while a failed load logs its reason.
wxImage ReadImage(const wxString& path)
{
    wxImage image;
    wxString why;
    if (wxFileExists(path) && !LoadImageChecked(path, image, &why))
    {
        wxLogWarning("%s", why);
        // Drops whatever the failed load left behind, so that IsOk is false for the caller.
        image = wxImage();
    }
    return image;
}
}

// OK and the choices start disabled, leaving Load and Cancel usable; LoadImageFile enables the
// rest once it has accepted an image.
HeightMapDlg::HeightMapDlg(wxWindow* parent, wxWindowID id)
{
    Create(parent, id, _("HeightMap Loader"), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "id");
    SetClientSize(wxSize(540, 420));
    AddOkCancelButtons(this, m_ok, m_cancel);
    m_ok->SetDefault();
    m_ok->Disable();
    m_preview = new wxStaticBitmap(this, ID_STATICBITMAP1, wxNullBitmap, wxPoint(16, 24), wxSize(312, 296),
                                   wxSUNKEN_BORDER | wxSIMPLE_BORDER | wxSTATIC_BORDER, "ID_STATICBITMAP1");
    m_load = new wxButton(this, ID_LOAD_BITMAP, _("Load"), wxPoint(400, 24), wxDefaultSize, 0, wxDefaultValidator,
                          "ID_LOAD_BITMAP");
    m_sizeX = new wxSpinCtrl(this, ID_SIZE_X, "128", wxPoint(360, 120), wxSize(160, 32), 0, kGridSpin.min,
                             kGridSpin.max, kGridSpin.initial, "ID_SIZE_X");
    m_sizeX->SetValue(kGridSpin.initial);
    m_sizeX->Disable();
    m_sizeXLabel = new wxStaticText(this, ID_STATICTEXT1, _("Size X"), wxPoint(408, 96), wxSize(56, 24), 0,
                                    "ID_STATICTEXT1");
    m_sizeY = new wxSpinCtrl(this, ID_SIZE_Y, "128", wxPoint(360, 192), wxSize(160, 24), 0, kGridSpin.min,
                             kGridSpin.max, kGridSpin.initial, "ID_SIZE_Y");
    m_sizeY->SetValue(kGridSpin.initial);
    m_sizeY->Disable();
    m_sizeYLabel = new wxStaticText(this, ID_STATICTEXT2, _("Size Y"), wxPoint(408, 160), wxDefaultSize, 0,
                                    "ID_STATICTEXT2");
    m_keepRatioBox = new wxCheckBox(this, ID_CHECKBOX1, _("Keep aspect Raio"), wxPoint(376, 232), wxDefaultSize, 0,
                                    wxDefaultValidator, "ID_CHECKBOX1");
    m_keepRatioBox->SetValue(true);
    m_keepRatioBox->Disable();
    m_fileLabel = new wxStaticText(this, ID_FILENAME, _("FileName"), wxPoint(360, 64), wxSize(160, 24),
                                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, "ID_FILENAME");
    m_fileLabel->SetToolTip(_("Selected filename"));
    m_invertBox = new wxCheckBox(this, ID_CHECKBOX2, _("Invert"), wxPoint(376, 264), wxDefaultSize, 0,
                                 wxDefaultValidator, "ID_CHECKBOX2");
    m_invertBox->SetValue(false);
    m_invertBox->Disable();
    m_scaleXY = new wxSpinCtrlDouble(this, ID_SPINCTRLDOUBLE1, "0", wxPoint(360, 320), wxSize(160, 32),
                                     wxSP_ARROW_KEYS, kScaleSpin.min, kScaleSpin.max, 0, kScaleSpin.step,
                                     "ID_SPINCTRLDOUBLE1");
    m_scaleXY->Disable();
    m_scaleH = new wxSpinCtrlDouble(this, ID_SPINCTRLDOUBLE2, "0", wxPoint(360, 360), wxSize(160, 32),
                                    wxSP_ARROW_KEYS, kScaleSpin.min, kScaleSpin.max, 0, kScaleSpin.step,
                                    "ID_SPINCTRLDOUBLE2");
    m_scaleH->Disable();
    m_scaleXYLabel = new wxStaticText(this, ID_STATICTEXT3, _("Scale XY"), wxPoint(296, 328), wxDefaultSize, 0,
                                      "ID_STATICTEXT3");
    m_scaleHLabel = new wxStaticText(this, ID_STATICTEXT4, _("Scale H"), wxPoint(296, 368), wxDefaultSize, 0,
                                     "ID_STATICTEXT4");
    m_load->Bind(wxEVT_BUTTON, &HeightMapDlg::OnLoadClick, this);
    m_sizeX->Bind(wxEVT_SPINCTRL, &HeightMapDlg::OnSizeXChange, this);
    m_sizeY->Bind(wxEVT_SPINCTRL, &HeightMapDlg::OnSizeYChange, this);
    m_keepRatioBox->Bind(wxEVT_CHECKBOX, &HeightMapDlg::OnKeepRatioClick, this);
    m_invertBox->Bind(wxEVT_CHECKBOX, &HeightMapDlg::OnInvertClick, this);
    Centre(wxBOTH);

    m_ratio = 1.0f;
    // Taken once, while the control is still empty: UpdatePreview scales against this size and not
    // against that of the picture last shown.
    m_preview->GetSize(&m_previewWidth, &m_previewHeight);
    m_invert = false;
    m_keepRatio = true;
    // Replaces the 0 given at creation, which lies below the minimum of the scale range.
    m_scaleXY->SetValue(kMapScaleXY);
    m_scaleH->SetValue(kMapScaleH);
}

HeightMapDlg::~HeightMapDlg()
{
    m_image.Destroy();
    m_fileName.clear();
}

// The outputs are written whatever the result. The result depends on m_fileName, which
// LoadImageFile sets after its checks have passed.
bool HeightMapDlg::GetMapParameters(wxString& fileName, int& width, int& height, bool& invert, double& scaleXY,
                                    double& scaleH) const
{
    width = m_sizeX->GetValue();
    height = m_sizeY->GetValue();
    fileName = m_fileName;
    invert = m_invert;
    scaleXY = m_scaleXY->GetValue();
    scaleH = m_scaleH->GetValue();
    return !m_fileName.empty();
}

// Switches OK together with the choices, so the dialog cannot be accepted with OK while they are
// disabled. Load is left out so that another file can still be picked.
void HeightMapDlg::EnableChoices(bool on)
{
    m_ok->Enable(on);
    m_keepRatioBox->Enable(on);
    m_invertBox->Enable(on);
    m_sizeX->Enable(on);
    m_sizeY->Enable(on);
    m_scaleXY->Enable(on);
    m_scaleH->Enable(on);
}

// A cancelled selector gives an empty path, and the current image and choices then stay as they
// are.
void HeightMapDlg::OnLoadClick(wxCommandEvent& /*event*/)
{
    const wxString previous = wxGetCwd();
    const wxString mapFolder = GetMapFolder();
    if (!mapFolder.empty() && wxDirExists(mapFolder))
        wxSetWorkingDirectory(mapFolder);
    const wxString path = GetPrompter().FileSelector(_("Import heightmap file"), mapFolder, wxEmptyString,
                                                     wxEmptyString, _("Heightmap File|*.*"),
                                                     wxFD_OPEN | wxFD_FILE_MUST_EXIST, nullptr);
    if (!path.empty())
        LoadImageFile(path);
    // Restored after the load, not before it, because LoadImageFile resolves a relative path
    // against the working directory. It also runs after a cancel.
    wxSetWorkingDirectory(previous);
}

bool HeightMapDlg::LoadImageFile(const wxString& path)
{
    wxImage image = ReadImage(path);
    if (!image.IsOk())
        return false;
    const int w = image.GetWidth();
    const int h = image.GetHeight();
    // Tested before any member is written, so a refused image leaves the earlier picture and file
    // name in place. A side of 2047 passes and 2048 does not.
    if (w >= kMaxImageSide || h >= kMaxImageSide)
    {
        wxLogger(wxLOG_Warning, __FILE__, __LINE__, "HeightMapDlg::OnLoadClick", "HeightMapDlg")
            .Log(_("Invalid Image size : %dx%d"), w, h);
        EnableChoices(false);
        return false;
    }
    m_sizeX->SetValue(w);
    m_sizeY->SetValue(h);
    // Width over height of the file itself, not of the spin values. A 400 by 200 image gives 2.
    m_ratio = static_cast<float>(w) / static_cast<float>(h);
    wxFileName fn(path);
    // The full path lets ReloadImage find the file again after the working directory has changed.
    fn.MakeAbsolute();
    m_fileName = fn.GetFullPath();
    m_fileLabel->SetLabel(fn.GetName());
    m_image = Grey(image);
    UpdatePreview();
    EnableChoices(true);
    return true;
}

// With the ratio locked, Y follows X, rounded down: at a ratio of 2, an X of 301 gives 150. The
// locked preview depends on the image's shape alone, so it needs no redraw here.
void HeightMapDlg::OnSizeXChange(wxSpinEvent& event)
{
    if (!m_keepRatio)
        return;
    const float value = static_cast<float>(event.GetPosition());
    m_sizeY->SetValue(static_cast<int>(std::floor(value / m_ratio)));
}

// The inverse of OnSizeXChange: at a ratio of 2, a Y of 150 gives an X of 300. Setting the other
// control from code raises no spin event, so the two handlers do not call each other.
void HeightMapDlg::OnSizeYChange(wxSpinEvent& event)
{
    if (m_keepRatio)
    {
        const float value = static_cast<float>(event.GetPosition());
        m_sizeX->SetValue(static_cast<int>(std::floor(value * m_ratio)));
    }
    else
        UpdatePreview();
}

// Locking again keeps X and recomputes Y from it, discarding a Y chosen freely. The redraw is
// needed both ways because UpdatePreview shapes the picture differently in each mode.
void HeightMapDlg::OnKeepRatioClick(wxCommandEvent& /*event*/)
{
    m_keepRatio = m_keepRatioBox->GetValue();
    if (m_keepRatio)
        m_sizeY->SetValue(static_cast<int>(std::floor(static_cast<float>(m_sizeX->GetValue()) / m_ratio)));
    UpdatePreview();
}

// The flag is toggled rather than read from the box, so both must start equal; the constructor
// sets both to false.
void HeightMapDlg::OnInvertClick(wxCommandEvent& /*event*/)
{
    m_invert = !m_invert;
    if (m_invert)
        InvertPreview();
    else
        ReloadImage();
}

void HeightMapDlg::UpdatePreview()
{
    if (!m_image.IsOk() || m_image.GetWidth() <= 0 || m_image.GetHeight() <= 0)
        return;
    float tw = static_cast<float>(m_previewWidth);
    float th = static_cast<float>(m_previewHeight);
    if (m_keepRatio)
    {
        // The longer side keeps the preview's full extent and the other shrinks. In a 312 by 296
        // area, a ratio of 2 gives 312 by 148 and a ratio of 0.5 gives 156 by 296. A square image
        // fills the whole area.
        if (m_image.GetWidth() > m_image.GetHeight())
            th = std::ceil(static_cast<float>(m_previewHeight) / m_ratio);
        else if (m_image.GetHeight() > m_image.GetWidth())
            tw = std::ceil(static_cast<float>(m_previewWidth) * m_ratio);
    }
    else
    {
        const float sx = static_cast<float>(m_sizeX->GetValue());
        const float sy = static_cast<float>(m_sizeY->GetValue());
        // Unlocked, the picture takes the shape of the chosen grid, scaled by its larger side. In
        // a 312 by 296 area, a grid of 500 by 200 has a scale of about 1.6, giving a height of
        // 125.
        float scale = sx / static_cast<float>(m_previewWidth);
        if (sy > sx)
            scale = sy / static_cast<float>(m_previewHeight);
        tw = std::ceil(sx / scale);
        th = std::ceil(sy / scale);
    }
    // A very narrow shape must still give at least one pixel, as Rescale needs positive sizes.
    const int w = std::max(1, static_cast<int>(tw));
    const int h = std::max(1, static_cast<int>(th));
    // Rescale works in place, so a copy is scaled and m_image keeps its full resolution for later
    // redraws.
    wxImage copy = m_image.Copy();
    copy.Rescale(w, h, wxIMAGE_QUALITY_NORMAL);
    m_preview->SetBitmap(wxBitmap(copy));
}

void HeightMapDlg::InvertPreview()
{
    if (!m_image.IsOk())
        return;
    terrain::InvertColours(m_image);
    UpdatePreview();
}

// Restores the grey picture from disk. If the file can no longer be read, m_image and the preview
// stay unchanged.
void HeightMapDlg::ReloadImage()
{
    if (m_fileName.empty())
        return;
    const wxImage image = ReadImage(m_fileName);
    if (!image.IsOk())
        return;
    m_image = Grey(image);
    UpdatePreview();
}
