// XmlNode: a reference-counted handle on one element of an in-memory XML tree, the form in
// which the model file and every other XML file of the program are read and written.
// Copies of a handle share the element; a default-constructed handle is null and tests false.
// Every query on a null handle answers empty (no name, no attribute, no child) and every
// change on it does nothing, so readers can chain lookups without checking each step.
// Element and attribute names are matched without regard to ASCII letter case; the first
// match in document order wins. All text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct XmlNodeData;

struct XmlAttribute
{
    std::string name;
    std::string value;
};

// The character encodings a document is read from or written in.
enum class XmlEncoding
{
    Utf8,
    Latin1, // ISO-8859-1
};

class XmlNode
{
public:
    XmlNode() = default;

    // A new element with no parent: the top of a tree to be filled and written.
    static XmlNode CreateRoot(std::string_view name);

    explicit operator bool() const { return m_data != nullptr; }
    bool IsNull() const { return m_data == nullptr; }
    // Identity: true when both handles name the same element (or both are null).
    bool operator==(const XmlNode& other) const { return m_data == other.m_data; }
    bool operator!=(const XmlNode& other) const { return m_data != other.m_data; }

    // The element's name; empty for a null handle and for a document node (see xml_reader.h).
    const std::string& GetName() const;
    void SetName(std::string_view name);

    // Character data of the element (entities already decoded).
    const std::string& GetText() const;
    void SetText(std::string_view text);

    // Attributes, in document order.
    const std::vector<XmlAttribute>& Attributes() const;
    int GetAttributeCount() const;
    bool HasAttribute(std::string_view name) const;
    // The value of the first attribute of that name, or null when there is none. The string
    // lives as long as the document; after a change to the element, look it up again.
    const std::string* FindAttribute(std::string_view name) const;
    // The same value as NUL-terminated text, or null; read in place, without turning the
    // element's attributes into strings (the readers of the model file use this).
    const char* FindAttributeText(std::string_view name) const;
    std::string GetAttribute(std::string_view name, std::string_view defaultValue = {}) const;
    // Sets the value of the attribute of that name when the element has one (it keeps its
    // place and spelling), else appends it: an element never holds two attributes of one name.
    void AddAttribute(std::string_view name, std::string_view value);
    bool RemoveAttribute(std::string_view name);

    // Children, in document order.
    XmlNode AddChild(std::string_view name);
    int GetChildCount() const;
    int GetChildCount(std::string_view name) const;
    XmlNode GetChild(int index) const;
    // The index-th child (0-based) among those of that name, or a null handle. Each call
    // walks the list from the first child: a reader taking them all uses GetChildren.
    XmlNode GetChild(std::string_view name, int index = 0) const;
    // The children of that name in document order, found in one walk.
    std::vector<XmlNode> GetChildren(std::string_view name) const;
    // Detaches the child (handles held elsewhere stay valid); false when it is not a child.
    bool RemoveChild(const XmlNode& child);

    // Line of the element's start tag in the text it was parsed from; 0 for a built element.
    int GetLine() const;

    class ChildIterator;
    struct ChildRange;
    // For range-for over the children: for (XmlNode child : node.Children()) ...
    ChildRange Children() const;

private:
    friend struct XmlNodeAccess;
    explicit XmlNode(std::shared_ptr<XmlNodeData> data) : m_data(std::move(data)) {}

    // Points at the element but owns the whole document it lives in: every handle on one
    // tree shares a single count, and elements are never freed one by one.
    std::shared_ptr<XmlNodeData> m_data;
};

class XmlNode::ChildIterator
{
public:
    using Base = XmlNodeData* const*;
    ChildIterator(Base it, const std::shared_ptr<XmlNodeData>& owner) : m_it(it), m_owner(owner) {}
    XmlNode operator*() const { return XmlNode(std::shared_ptr<XmlNodeData>(m_owner, *m_it)); }
    ChildIterator& operator++()
    {
        ++m_it;
        return *this;
    }
    bool operator!=(const ChildIterator& other) const { return m_it != other.m_it; }
    bool operator==(const ChildIterator& other) const { return m_it == other.m_it; }

private:
    Base m_it;
    std::shared_ptr<XmlNodeData> m_owner; // keeps the document alive while iterating
};

struct XmlNode::ChildRange
{
    XmlNodeData* const* first;
    XmlNodeData* const* last;
    std::shared_ptr<XmlNodeData> owner;
    ChildIterator begin() const { return ChildIterator(first, owner); }
    ChildIterator end() const { return ChildIterator(last, owner); }
};

// Reads one element's attributes in the order a reader asks for them: the key asked is
// compared first with the name after the last one found, which for a reader that follows
// the stored order is the whole lookup; any other key is found as FindAttributeText finds
// it. The element must outlive the reader and not change while it reads.
class XmlAttributeReader
{
public:
    explicit XmlAttributeReader(const XmlNode& node);
    // The value as NUL-terminated text, or null: what node.FindAttributeText(key) gives.
    const char* Find(std::string_view key);
    const XmlNode& GetNode() const { return m_node; }

private:
    // Out of line, so that the compare at the cursor needs no registers saved.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    const char* FindElsewhere(std::string_view key);

    const XmlNode& m_node;
    const char* m_base = nullptr;  // the element's text while its attributes are in the read form
    const void* m_raw = nullptr;   // and their records
    std::uint32_t m_count = 0;
    std::uint32_t m_next = 0;
};

// ASCII case-insensitive equality, the rule every name lookup uses.
bool XmlNamesEqual(std::string_view a, std::string_view b);

// A missing element, or one with neither attributes nor children.
inline bool IsEmptyNode(const XmlNode& node)
{
    return !node || (node.GetAttributeCount() == 0 && node.GetChildCount() == 0);
}

// Deep equality of two trees: names (exactly), attributes in order, text, children in order.
bool XmlTreesEqual(const XmlNode& a, const XmlNode& b);

// Trees alive now, parsed or built (each counted once, however many nodes of it are
// held): lets a caller see that a tree it handed on was let go.
long XmlLiveTreeCount();
