// NoiseDialog: the modal "Noise Generator" dialog of the "Generate HeightMap"
// command. The user picks a generator ("Perlin Noise": the smoothed random grid,
// "Value Noise": the hashed lattice) and its parameters and sees the grey map as
// a preview; "Save" writes a copy anywhere, and OK writes the map as a PPM file
// named "map_" and the time into the map folder, which the command then hands to
// the world as its height map. Every change regenerates the map at once.
#pragma once

#include <memory>

#include <wx/dialog.h>
#include <wx/image.h>

class HashNoise;
class NoiseGrid;
class wxButton;
class wxCheckBox;
class wxCommandEvent;
class wxRadioButton;
class wxSpinCtrl;
class wxSpinCtrlDouble;
class wxSpinDoubleEvent;
class wxSpinEvent;
class wxStaticBitmap;
class wxStaticBox;
class wxStaticText;

class NoiseDialog : public wxDialog
{
public:
    NoiseDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
    ~NoiseDialog() override;

    // The file written by OK (empty when none was written) and the map's size.
    void GetMapFile(wxString& fileName, int& width, int& height) const;

    // The map as it stands (none before the first build), and the generator in use.
    const wxImage* GetImage() const { return m_image.get(); }
    bool IsGridMode() const { return m_gridMode; }

    static inline const long ID_STATICBITMAP1 = wxNewId();
    static inline const long ID_RADIOBOX1 = wxNewId();
    static inline const long ID_RADIOBUTTON1 = wxNewId();
    static inline const long ID_RADIOBUTTON2 = wxNewId();
    static inline const long ID_BUTTON1 = wxNewId();
    static inline const long ID_SPINCTRL1 = wxNewId();
    static inline const long ID_STATICTEXT1 = wxNewId();
    static inline const long ID_SPINCTRLDOUBLE1 = wxNewId();
    static inline const long ID_STATICTEXT2 = wxNewId();
    static inline const long ID_BUTTON2 = wxNewId();
    static inline const long ID_SPINCTRL2 = wxNewId();
    static inline const long ID_STATICTEXT3 = wxNewId();
    static inline const long ID_CHECKBOX1 = wxNewId();
    static inline const long ID_STATICTEXT4 = wxNewId();

private:
    void OnOkClick(wxCommandEvent& event);
    void OnSaveClick(wxCommandEvent& event);
    void OnResetNoiseClick(wxCommandEvent& event);
    void OnOctaveChange(wxSpinEvent& event);
    void OnDimChange(wxSpinEvent& event);
    void OnBiasChange(wxSpinDoubleEvent& event);
    void OnInvertClick(wxCommandEvent& event);

    // The grid generator ("Perlin Noise") or the hashed one, with its settings shown.
    void SelectGenerator(bool gridMode);
    void Rebuild(bool gridMode);
    void Regenerate(bool recompute);
    void FitVerticesLabel();
    void UpdatePreview();
    void ReleaseNoise();

    wxButton* m_ok = nullptr;
    wxButton* m_cancel = nullptr;
    wxButton* m_save = nullptr;
    wxButton* m_resetNoise = nullptr;
    wxCheckBox* m_invertBox = nullptr;
    wxStaticBox* m_radioBox = nullptr;
    wxRadioButton* m_perlin = nullptr;
    wxRadioButton* m_value = nullptr;
    wxSpinCtrl* m_octaveSpin = nullptr;
    wxSpinCtrl* m_dimSpin = nullptr;
    wxSpinCtrlDouble* m_realSpin = nullptr;
    wxStaticBitmap* m_preview = nullptr;
    wxStaticText* m_text1 = nullptr;
    wxStaticText* m_text2 = nullptr;
    wxStaticText* m_text3 = nullptr;
    wxStaticText* m_text4 = nullptr;

    bool m_gridMode = false;
    std::unique_ptr<NoiseGrid> m_grid;
    std::unique_ptr<HashNoise> m_hash;
    int m_dim;   // the grid's side is 2^m_dim
    int m_side;  // the map is square
    int m_octaves = 6;
    float m_bias = 2.0f;
    float m_persistence = 0.5f;
    wxString m_fileName;
    std::unique_ptr<wxImage> m_image;
    bool m_invert = false;
};

// The local date and time for "now" ("%Y-%m-%d %X") or the date for "date"
// ("%Y-%m-%d"), every ':' replaced by '_' so that it can stand in a file name.
wxString GetTimeStamp(const wxString& word);
