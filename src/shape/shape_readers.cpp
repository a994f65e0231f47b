#include "shape/shape_readers.h"

shapeVP* NewMeshReader(const wxString& upperExtension)
{
    if (upperExtension == "OBJ")
        return new shapeOBJ();
    if (upperExtension == "3DS")
        return new shape3DS();
    if (upperExtension == "SHL")
        return new shapeSHL();
    if (upperExtension == "TVP")
        return new shapeTVP();
    if (upperExtension == "STL")
        return new shapeSTL();
    if (upperExtension == "VTP")
        return new shapeVTP();
    return nullptr;
}
