// Array.prototype.sort for the script states, in place of the interpreter's own.
// The interpreter's sort hands its values to the C library's qsort, whose merge
// buffer comes from the C heap, outside the script's counted heap; a comparison
// function (or a toString) that throws jumps out of qsort and that buffer is lost
// for good, one per throwing sort. This sort keeps the values in a script array
// (seen by the collector) and its order in memory of the script's heap, which it
// gives back on a throw, and which goes with the heap should that run out.
//
// It does what the interpreter's does, call for call: the present elements are
// read in index order, undefined ones sort last and are never passed to the
// comparison function, a comparison function that is not callable means the
// default order (the elements' texts, compared byte by byte), a comparison that
// is not a number below or equal to 0 (NaN included) puts the right one first,
// the merge sort splits as the C library's does (so the comparisons come in the
// same order and equal elements keep theirs), then the sorted values are written
// back and the indices past them deleted.
#pragma once

struct js_State;

// Defines the sort on Array.prototype of the state (not enumerable).
void RegisterScriptArraySort(js_State* J);
