#include "GLCanvas/gl_shape_lists.h"

#include <map>
#include <tuple>
#include <utility>

#include <GL/gl.h>

#include "GLCanvas/dvViewGlobals.h"

namespace
{
// Parameters that vary per object (a length typed per frame) would otherwise
// make one list each.
constexpr size_t kMaxListsPerContext = 4096;

// GUI thread only, like every GL call.
std::map<const void*, std::map<GLShapeKey, unsigned int>>& Lists()
{
    static std::map<const void*, std::map<GLShapeKey, unsigned int>> lists;
    return lists;
}

struct MeshList
{
    unsigned int list = 0;
    uint64_t entry = 0;
    int holders = 0;
};

// By context, then by record revision and style.
using ContextMeshLists = std::map<std::pair<uint64_t, int>, MeshList>;

std::map<const void*, ContextMeshLists>& MeshLists()
{
    static std::map<const void*, ContextMeshLists> lists;
    return lists;
}

uint64_t g_lastMeshEntry = 0;

bool Compiling()
{
    GLint compiling = 0;
    glGetIntegerv(GL_LIST_INDEX, &compiling);
    return compiling != 0;
}

// Lists are replayed in the render pass only, and none is compiled inside another.
bool MeshListsServe()
{
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode == GL_RENDER && !Compiling();
}
}

unsigned int CompileList(const std::function<void()>& draw)
{
    const GLuint list = glGenLists(1);
    if (list == 0)
        return 0;
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    return list;
}

bool GLShapeKey::operator<(const GLShapeKey& o) const
{
    return std::tie(kind, values) < std::tie(o.kind, o.values);
}

unsigned int GetSharedShapeList(const void* context, const GLShapeKey& key, const std::function<void()>& draw)
{
    if (!context || context != GetCurrentGLKey())
        return 0;
    auto& lists = Lists()[context];
    const auto it = lists.find(key);
    if (it != lists.end())
        return it->second;
    if (lists.size() >= kMaxListsPerContext)
        return 0;
    // A list cannot be compiled inside another.
    if (Compiling())
        return 0;
    const GLuint list = CompileList(draw);
    if (list == 0)
        return 0;
    lists.emplace(key, list);
    return list;
}

void ForgetSharedShapeLists(const void* context)
{
    Lists().erase(context);
    MeshLists().erase(context);
}

int SharedShapeListCount(const void* context)
{
    const auto it = Lists().find(context);
    return it == Lists().end() ? 0 : static_cast<int>(it->second.size());
}

unsigned int HoldSharedMeshList(const void* context, uint64_t revision, int style, GLMeshListHold* hold,
                                const std::function<void()>& draw)
{
    if (!context || context != GetCurrentGLKey() || !MeshListsServe())
        return 0;
    auto& lists = MeshLists()[context];
    const auto key = std::make_pair(revision, style);
    auto it = lists.find(key);
    if (it != lists.end() && it->second.entry == hold->entry)
        return it->second.list;  // the usual case: held already
    if (it == lists.end())
    {
        const GLuint list = CompileList(draw);
        if (list == 0)
            return 0;
        it = lists.emplace(key, MeshList{list, ++g_lastMeshEntry, 0}).first;
    }
    // Held before what was held is let go, so that the list is not deleted when
    // it is the one held already (a hold from an earlier context at this address).
    ++it->second.holders;
    const GLMeshListHold taken{it->second.list, revision, style, it->second.entry};
    ReleaseSharedMeshList(context, hold);
    *hold = taken;
    return taken.list;
}

void ReleaseSharedMeshList(const void* context, GLMeshListHold* hold)
{
    const GLMeshListHold held = *hold;
    *hold = GLMeshListHold{};
    if (held.entry == 0)
        return;
    const auto c = MeshLists().find(context);
    if (c == MeshLists().end())
        return;  // the context went, and its lists with it
    const auto it = c->second.find(std::make_pair(held.revision, held.style));
    if (it == c->second.end() || it->second.entry != held.entry || it->second.holders <= 0)
        return;
    if (--it->second.holders == 0 && context == GetCurrentGLKey())
    {
        glDeleteLists(it->second.list, 1);
        c->second.erase(it);
    }
}

void DropUnheldMeshLists(const void* context)
{
    const auto c = MeshLists().find(context);
    if (c == MeshLists().end() || context != GetCurrentGLKey())
        return;
    for (auto it = c->second.begin(); it != c->second.end();)
    {
        if (it->second.holders > 0)
        {
            ++it;
            continue;
        }
        glDeleteLists(it->second.list, 1);
        it = c->second.erase(it);
    }
}

int SharedMeshListCount(const void* context)
{
    const auto it = MeshLists().find(context);
    return it == MeshLists().end() ? 0 : static_cast<int>(it->second.size());
}
