// XmlNode: handle operations on the shared element storage.
#include "platform/xml_node.h"

#include "platform/xml_node_data.h"

#include <algorithm>
#include <utility>

namespace
{
const std::string kEmpty;
const std::vector<XmlAttribute> kNoAttributes;
const std::vector<std::shared_ptr<XmlNodeData>> kNoChildren;

inline unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

XmlAttribute* FindAttr(XmlNodeData* d, std::string_view name)
{
    for (XmlAttribute& a : d->attributes)
        if (XmlNamesEqual(a.name, name))
            return &a;
    return nullptr;
}
} // namespace

XmlNodeData::~XmlNodeData()
{
    // Children whose last owner is this node are unlinked into a work list before they die,
    // so each destructor below runs with no children left and the depth of the tree never
    // becomes depth of the call stack.
    std::vector<std::shared_ptr<XmlNodeData>> pending = std::move(children);
    while (!pending.empty())
    {
        std::shared_ptr<XmlNodeData> node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1)
            for (auto& child : node->children)
                pending.push_back(std::move(child));
    }
}

bool XmlNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

XmlNode XmlNode::CreateRoot(std::string_view name)
{
    auto data = std::make_shared<XmlNodeData>();
    data->name.assign(name);
    return XmlNode(std::move(data));
}

const std::string& XmlNode::GetName() const
{
    return m_data ? m_data->name : kEmpty;
}

void XmlNode::SetName(std::string_view name)
{
    if (m_data)
        m_data->name.assign(name);
}

const std::string& XmlNode::GetText() const
{
    return m_data ? m_data->text : kEmpty;
}

void XmlNode::SetText(std::string_view text)
{
    if (m_data)
        m_data->text.assign(text);
}

const std::vector<XmlAttribute>& XmlNode::Attributes() const
{
    return m_data ? m_data->attributes : kNoAttributes;
}

int XmlNode::GetAttributeCount() const
{
    return m_data ? static_cast<int>(m_data->attributes.size()) : 0;
}

bool XmlNode::HasAttribute(std::string_view name) const
{
    return FindAttribute(name) != nullptr;
}

const std::string* XmlNode::FindAttribute(std::string_view name) const
{
    if (!m_data)
        return nullptr;
    const XmlAttribute* a = FindAttr(m_data.get(), name);
    return a ? &a->value : nullptr;
}

std::string XmlNode::GetAttribute(std::string_view name, std::string_view defaultValue) const
{
    const std::string* v = FindAttribute(name);
    return v ? *v : std::string(defaultValue);
}

void XmlNode::AddAttribute(std::string_view name, std::string_view value)
{
    if (!m_data)
        return;
    if (XmlAttribute* a = FindAttr(m_data.get(), name))
        a->value.assign(value);
    else
        m_data->attributes.push_back(XmlAttribute{std::string(name), std::string(value)});
}

bool XmlNode::RemoveAttribute(std::string_view name)
{
    if (!m_data)
        return false;
    auto& list = m_data->attributes;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const XmlAttribute& a) { return XmlNamesEqual(a.name, name); });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

XmlNode XmlNode::AddChild(std::string_view name)
{
    if (!m_data)
        return XmlNode();
    auto child = std::make_shared<XmlNodeData>();
    child->name.assign(name);
    m_data->children.push_back(child);
    return XmlNode(std::move(child));
}

int XmlNode::GetChildCount() const
{
    return m_data ? static_cast<int>(m_data->children.size()) : 0;
}

int XmlNode::GetChildCount(std::string_view name) const
{
    if (!m_data)
        return 0;
    int n = 0;
    for (const auto& c : m_data->children)
        if (XmlNamesEqual(c->name, name))
            ++n;
    return n;
}

XmlNode XmlNode::GetChild(int index) const
{
    if (!m_data || index < 0 || index >= static_cast<int>(m_data->children.size()))
        return XmlNode();
    return XmlNode(m_data->children[static_cast<std::size_t>(index)]);
}

XmlNode XmlNode::GetChild(std::string_view name, int index) const
{
    if (!m_data || index < 0)
        return XmlNode();
    for (const auto& c : m_data->children)
        if (XmlNamesEqual(c->name, name) && index-- == 0)
            return XmlNode(c);
    return XmlNode();
}

bool XmlNode::RemoveChild(const XmlNode& child)
{
    if (!m_data || !child.m_data)
        return false;
    auto& list = m_data->children;
    auto it = std::find(list.begin(), list.end(), child.m_data);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

int XmlNode::GetLine() const
{
    return m_data ? m_data->line : 0;
}

XmlNode::ChildRange XmlNode::Children() const
{
    return ChildRange{m_data ? &m_data->children : &kNoChildren};
}

XmlNode::ChildIterator XmlNode::ChildRange::begin() const
{
    return ChildIterator(list->begin());
}

XmlNode::ChildIterator XmlNode::ChildRange::end() const
{
    return ChildIterator(list->end());
}

bool XmlTreesEqual(const XmlNode& a, const XmlNode& b)
{
    // Explicit work list: trees built in code may be deeper than the reader allows.
    std::vector<std::pair<const XmlNodeData*, const XmlNodeData*>> work;
    work.emplace_back(XmlNodeAccess::Data(a), XmlNodeAccess::Data(b));
    while (!work.empty())
    {
        auto [x, y] = work.back();
        work.pop_back();
        if (x == y)
            continue;
        if (!x || !y)
            return false;
        if (x->name != y->name || x->text != y->text ||
            x->attributes.size() != y->attributes.size() ||
            x->children.size() != y->children.size())
            return false;
        for (std::size_t i = 0; i < x->attributes.size(); ++i)
            if (x->attributes[i].name != y->attributes[i].name ||
                x->attributes[i].value != y->attributes[i].value)
                return false;
        for (std::size_t i = 0; i < x->children.size(); ++i)
            work.emplace_back(x->children[i].get(), y->children[i].get());
    }
    return true;
}
