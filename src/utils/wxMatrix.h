// wxMatrix: a small rectangle of doubles, sized as a whole and read and written
// one element at a time with every index tested (reads outside give 0.0, writes
// outside are dropped). The table window keeps its (time, value) rows in one.
// Invariant: both counts are above 0 and every column holds row-count values, or
// both are 0 and nothing is allocated. Despite the prefix this is our own class.
#pragma once

#include <wx/object.h>

class wxMatrix : public wxObject
{
public:
    wxMatrix() = default;
    ~wxMatrix() override;
    wxMatrix(const wxMatrix&) = delete;
    wxMatrix& operator=(const wxMatrix&) = delete;

    // Every earlier value is lost; a count of 0 or less leaves a 0 x 0 matrix.
    void SetSize(int rows, int columns);
    double GetValue(int row, int column) const;
    void SetValue(int row, int column, double value);
    int GetRowCount() const { return m_rows; }
    int GetColCount() const { return m_columns; }
    void Clear();

private:
    bool Inside(int row, int column) const
    {
        return row >= 0 && row < m_rows && column >= 0 && column < m_columns && m_values;
    }

    int m_rows = 0;
    int m_columns = 0;
    // Stored column by column: m_values[column][row].
    double** m_values = nullptr;

    wxDECLARE_DYNAMIC_CLASS(wxMatrix);
};
