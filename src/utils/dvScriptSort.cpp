#include "utils/dvScriptSort.h"

#include <mujs.h>

#include <csetjmp>
#include <climits>
#include <cstring>

#include "utils/dvScript.h"

namespace
{
// Stack slots of the native: 0 the array (this), 1 the comparison function, 2
// the values to sort, a script array.
constexpr int kThis = 0;
constexpr int kCompare = 1;
constexpr int kValues = 2;
// The interpreter's own sort refuses lengths from here on, at once.
constexpr int kLongestSorted = INT_MAX / 24;
// How many indices are walked between two looks at whether the script was
// abandoned (it then stops here instead of walking on for minutes).
constexpr int kIndicesPerLook = 4096;

// Compares the two values on top of the stack (left below right), leaving them.
// Below 0 or 0: the left one comes first.
double Compare(js_State* J, bool callable)
{
    const bool leftUndefined = js_isundefined(J, -2) != 0;
    const bool rightUndefined = js_isundefined(J, -1) != 0;
    if (leftUndefined || rightUndefined)
        return leftUndefined && rightUndefined ? 0 : leftUndefined ? 1 : -1;
    if (callable)
    {
        js_copy(J, kCompare);
        js_pushundefined(J);
        js_copy(J, -4);
        js_copy(J, -4);
        js_call(J, 2);
        const double c = js_tonumber(J, -1);
        js_pop(J, 1);
        return c;
    }
    // Copies: the texts replace the values they are made from.
    js_copy(J, -2);
    js_copy(J, -2);
    const char* left = js_tostring(J, -2);
    const int c = std::strcmp(left, js_tostring(J, -1));
    js_pop(J, 2);
    return c;
}

bool LeftFirst(js_State* J, bool callable, int left, int right)
{
    ScriptThrowIfAbandoned(J);
    js_getindex(J, kValues, left);
    js_getindex(J, kValues, right);
    const double c = Compare(J, callable);
    js_pop(J, 2);
    return c < 0 || c == 0;
}

// Sorts the value indices order[0, n), split as the C library's merge sort
// splits; room holds n indices.
void MergeSort(js_State* J, bool callable, int* order, int n, int* room)
{
    if (n <= 1)
        return;
    const int n1 = n / 2;
    int* right = order + n1;
    MergeSort(J, callable, order, n1, room);
    MergeSort(J, callable, right, n - n1, room);
    int i = 0, j = 0, k = 0;
    const int n2 = n - n1;
    while (i < n1 && j < n2)
        room[k++] = LeftFirst(J, callable, order[i], right[j]) ? order[i++] : right[j++];
    // What is left of the right half stays where it is.
    while (i < n1)
        room[k++] = order[i++];
    std::memcpy(order, room, sizeof(int) * static_cast<size_t>(k));
}

void ArraySort(js_State* J)
{
    if (!js_iscoercible(J, kThis))
        js_typeerror(J, "cannot convert %s to object", js_isnull(J, kThis) ? "null" : "undefined");
    if (!js_isobject(J, kThis))
    {
        js_getglobal(J, "Object");
        js_pushundefined(J);
        js_copy(J, kThis);
        js_call(J, 1);
        js_replace(J, kThis);
    }
    const bool callable = js_iscallable(J, kCompare) != 0;
    if (js_gettop(J) > kCompare + 1)
        js_pop(J, js_gettop(J) - (kCompare + 1));
    const int length = js_getlength(J, kThis);
    if (length >= kLongestSorted)
        js_rangeerror(J, "array is too large to sort");
    js_newarray(J);  // kValues
    int n = 0;
    for (int i = 0; i < length; ++i)
    {
        if (i % kIndicesPerLook == 0)
            ScriptThrowIfAbandoned(J);
        if (js_hasindex(J, kThis, i))
            js_setindex(J, kValues, n++);
    }
    if (n > 1)
    {
        int* order = static_cast<int*>(ScriptHeapAllocate(sizeof(int) * 2 * static_cast<size_t>(n)));
        if (!order)
            js_rangeerror(J, "array is too large to sort");
        if (setjmp(*static_cast<jmp_buf*>(js_savetry(J))))
        {
            ScriptHeapFree(order);
            js_throw(J);
        }
        for (int i = 0; i < n; ++i)
            order[i] = i;
        MergeSort(J, callable, order, n, order + n);
        for (int i = 0; i < n; ++i)
        {
            js_getindex(J, kValues, order[i]);
            js_setindex(J, kThis, i);
        }
        js_endtry(J);
        ScriptHeapFree(order);
    }
    else if (n == 1)
    {
        js_getindex(J, kValues, 0);
        js_setindex(J, kThis, 0);
    }
    for (int i = n; i < length; ++i)
    {
        if (i % kIndicesPerLook == 0)
            ScriptThrowIfAbandoned(J);
        js_delindex(J, kThis, i);
    }
    js_copy(J, kThis);
}
} // namespace

void RegisterScriptArraySort(js_State* J)
{
    js_getglobal(J, "Array");
    js_getproperty(J, -1, "prototype");
    // Named as the interpreter names its own, for the stack texts of errors.
    js_newcfunction(J, ArraySort, "Array.prototype.sort", 1);
    js_defproperty(J, -2, "sort", JS_DONTENUM);
    js_pop(J, 2);
}
