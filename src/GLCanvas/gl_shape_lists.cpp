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
    GLint compiling = 0;
    glGetIntegerv(GL_LIST_INDEX, &compiling);
    if (compiling != 0)
        return 0;
    const GLuint list = glGenLists(1);
    if (list == 0)
        return 0;
    glNewList(list, GL_COMPILE);
    draw();
    glEndList();
    lists.emplace(key, list);
    return list;
}

void ForgetSharedShapeLists(const void* context) { Lists().erase(context); }

int SharedShapeListCount(const void* context)
{
    const auto it = Lists().find(context);
    return it == Lists().end() ? 0 : static_cast<int>(it->second.size());
}
