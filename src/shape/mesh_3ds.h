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
// its path is too long (255 bytes for the table reader, 1023 for the scanning
// reader). With `useScanningReader` the scanning reader tries first (fixed case
// lists per chunk, a version byte of at least 3 at offset 28, objects counted per
// Tri-Mesh); a file it refuses is read by the table reader. The operations below
// forward to the reader that served the last open.
bool Open3DS(const char* path, bool useScanningReader);
// The same from bytes in memory (the stored path becomes `name`).
bool Open3DSBytes(const std::string& bytes, const char* name, bool useScanningReader = false);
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

// Whether the scanning reader served the last open.
bool Get3DSUsedScanningReader();
// The scanning reader's own answers: its status (0 read, -1 not a 3DS file, 1 or
// 2 the version byte found when below 3), the status text ("OK", "This is NOT a
// 3ds file", "Sorry this program can only read 3ds files of version 3.0 and
// higher"), the last float colour read (3 floats), the last Tri-Mesh matrix (16
// floats, rows of the 3 values read followed by 0, the last row by 1), and a
// value that is always 0.
int Get3DSScanStatus();
const char* Get3DSScanStatusText();
void Get3DSScanColour(float* rgb);
void Get3DSScanMatrix(float* matrix);
int Get3DSScanReserved();

std::mutex& Get3DSLock();
