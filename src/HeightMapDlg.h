// HeightMapDlg: the modal "HeightMap Loader" dialog of the "Load HeightMap"
// command. The user picks an image, sees its grey preview, chooses the grid size
// (by default the image's, optionally locked to its aspect), the invert flag and
// the two scales; the command reads the choices with GetMapParameters and builds
// the terrain. Every choice stays disabled until an image of a valid size (below
// 2048 pixels each way) has been loaded.
#pragma once

#include <wx/dialog.h>
#include <wx/image.h>

class wxButton;
class wxCheckBox;
class wxCommandEvent;
class wxSpinCtrl;
class wxSpinCtrlDouble;
class wxSpinEvent;
class wxStaticBitmap;
class wxStaticText;

class HeightMapDlg : public wxDialog
{
public:
    HeightMapDlg(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~HeightMapDlg() override;

    // False until an image was loaded; then the last valid file and the controls' values.
    bool GetMapParameters(wxString& fileName, int& width, int& height, bool& invert, double& scaleXY,
                          double& scaleH) const;

    // Reads an image as the Load button does after its file selector; false when
    // the file does not read or is too large (the choices are then disabled).
    bool LoadImageFile(const wxString& path);

    static inline const long ID_CHECKBOX1 = wxNewId();
    static inline const long ID_CHECKBOX2 = wxNewId();
    static inline const long ID_FILENAME = wxNewId();
    static inline const long ID_LOAD_BITMAP = wxNewId();
    static inline const long ID_SIZE_X = wxNewId();
    static inline const long ID_SIZE_Y = wxNewId();
    static inline const long ID_SPINCTRLDOUBLE1 = wxNewId();
    static inline const long ID_SPINCTRLDOUBLE2 = wxNewId();
    static inline const long ID_STATICBITMAP1 = wxNewId();
    static inline const long ID_STATICTEXT1 = wxNewId();
    static inline const long ID_STATICTEXT2 = wxNewId();
    static inline const long ID_STATICTEXT3 = wxNewId();
    static inline const long ID_STATICTEXT4 = wxNewId();

    // The largest side an image may have, exclusive.
    static constexpr int kMaxImageSide = 2048;

private:
    void OnLoadClick(wxCommandEvent& event);
    void OnSizeXChange(wxSpinEvent& event);
    void OnSizeYChange(wxSpinEvent& event);
    void OnKeepRatioClick(wxCommandEvent& event);
    void OnInvertClick(wxCommandEvent& event);

    void UpdatePreview();
    void InvertPreview();
    void ReloadImage();
    void EnableChoices(bool on);

    wxButton* m_cancel = nullptr;
    wxButton* m_load = nullptr;
    wxButton* m_ok = nullptr;
    wxCheckBox* m_keepRatioBox = nullptr;
    wxCheckBox* m_invertBox = nullptr;
    wxSpinCtrl* m_sizeX = nullptr;
    wxSpinCtrl* m_sizeY = nullptr;
    wxSpinCtrlDouble* m_scaleXY = nullptr;
    wxSpinCtrlDouble* m_scaleH = nullptr;
    wxStaticBitmap* m_preview = nullptr;
    wxStaticText* m_scaleXYLabel = nullptr;
    wxStaticText* m_scaleHLabel = nullptr;
    wxStaticText* m_sizeXLabel = nullptr;
    wxStaticText* m_sizeYLabel = nullptr;
    wxStaticText* m_fileLabel = nullptr;
    wxString m_fileName;
    bool m_keepRatio = true;
    bool m_invert = false;
    wxImage m_image;
    float m_ratio = 1.0f;
    int m_previewWidth = 0;
    int m_previewHeight = 0;
};
