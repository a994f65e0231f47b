/*
 * Keeps two independent atomic values; each accessor is one load or store, so the pair is never
 * read or changed together.
 */
#include "GLCanvas/dvViewGlobals.h"

#include <atomic>

namespace
{
std::atomic<bool> g_objectMoved{false};
std::atomic<const void*> g_currentGLKey{nullptr};
}

bool GetObjectMoved() { return g_objectMoved.load(); }
void SetObjectMoved(bool moved) { g_objectMoved.store(moved); }
const void* GetCurrentGLKey() { return g_currentGLKey.load(); }
void SetCurrentGLKey(const void* key) { g_currentGLKey.store(key); }
