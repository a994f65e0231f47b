// fuzz-sources: shape/text_mesh_parsers.cpp shape/mesh_bytes.cpp
// libFuzzer target for the SHL text mesh parser (the check is in text_mesh_fuzz.h).
#include "text_mesh_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CheckTextMeshInput("shl", ParseShlText, data, size);
}
