// What the height-map and noise dialogs build alike: the range a spin box offers,
// the OK and Cancel buttons under the preview, and the scales a map starts with.
#pragma once

class wxButton;
class wxDialog;

// A whole-number spin box's range and the value it starts with.
struct dvIntSpin
{
    int min;
    int max;
    int initial;
};

// A real spin box's range and its step.
struct dvRealSpin
{
    double min;
    double max;
    double step;
};

// A height map's horizontal and height scales: the loader's first choice and the
// generated map's fixed ones.
constexpr double kMapScaleXY = 0.3;
constexpr double kMapScaleH = 3.0;

// The dialog's OK (its default button) and Cancel buttons, bottom left; the
// dialog's own handling of their ids closes it.
void AddOkCancelButtons(wxDialog* dialog, wxButton*& ok, wxButton*& cancel);
