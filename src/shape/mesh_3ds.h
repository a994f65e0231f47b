// The 3DS reader module: plain functions over one reader state for the whole
// process. Open3DS reads a file once, counting its objects (every Object Block
// 0x4000, lights and cameras included) and the vertices and faces of every
// Tri-Mesh; Select3DSObject then gives the arrays of one object, or of all
// objects merged when the index is negative or not below the count.
//
// The chunk tree is walked with a table of the known chunks; every chunk length
// is checked against its parent and the file (a length below 6 ends the walk),
// nesting is bounded, and a list never announces more records than the bytes
// present hold, so that any file ends its walk without reading outside the data
// or allocating for counts it cannot hold.
//
// No toolkit types: the module also builds alone for fuzzing. The state is shared,
// so loads must not overlap: callers hold Get3DSLock() around a whole load.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// Reads the file and counts objects and totals; false when it cannot be read or
// its path is longer than 255 bytes. The scanning reader is not part of this
// program: asking for it reads with the table reader, as for a file it refuses.
bool Open3DS(const char* path, bool useScanningReader);
// The same from bytes in memory (the stored path becomes `name`).
bool Open3DSBytes(const std::string& bytes, const char* name);
// Empties the state; after it Select3DSObject answers false until the next open.
void Reset3DS(bool freeArrays);
void Get3DSTotals(int* totalVertices, int* totalFaces);
int Get3DSObjectCount();
// The arrays of object `index` (its last vertex list and face list), or of every
// object merged (face indices raised by the vertices of the objects before).
bool Select3DSObject(int index, std::string* name);
// The state's arrays: 3 floats per vertex; 5 ints per face (3, a, b, c, 0).
const float* Get3DSVertices(int* count);
const int* Get3DSFaces(int* count);
// The name of every Object Block in file order.
std::vector<std::string> Get3DSObjectNames();

std::mutex& Get3DSLock();
