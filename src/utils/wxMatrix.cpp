/*
 * Holds a table of doubles as an array of separately allocated columns. SetSize frees the old
 * table before it builds a new one, and GetValue and SetValue ask Inside before they touch an
 * element.
 */
#include "utils/wxMatrix.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxMatrix, wxObject);

wxMatrix::~wxMatrix() { Clear(); }

void wxMatrix::Clear()
{
    if (m_values)
    {
        for (int c = 0; c < m_columns; ++c)
            delete[] m_values[c];
        delete[] m_values;
        m_values = nullptr;
    }
    m_rows = 0;
    m_columns = 0;
}

void wxMatrix::SetSize(int rows, int columns)
{
    Clear();
    if (rows <= 0 || columns <= 0)
        return;
    m_values = new double*[columns];
    // The empty parentheses zero the column, so elements not yet written read 0.0.
    for (int c = 0; c < columns; ++c)
        m_values[c] = new double[rows]();
    m_rows = rows;
    m_columns = columns;
}

double wxMatrix::GetValue(int row, int column) const
{
    return Inside(row, column) ? m_values[column][row] : 0.0;
}

void wxMatrix::SetValue(int row, int column, double value)
{
    if (Inside(row, column))
        m_values[column][row] = value;
}
