// The storage behind XmlNode, shared by the node, the reader and the writer only.
// Callers outside src/platform use XmlNode.
//
// One XmlDocumentStore per tree holds every element of it, the text it was parsed from and
// the attributes as the reader found them (offsets into that text, no copies). An element
// turns its attributes into XmlAttribute strings the first time a caller needs them as such,
// so a parse allocates per element, never per attribute.
#pragma once

#include "platform/xml_node.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

struct XmlDocumentStore;

// An attribute as read, eight bytes: its (decoded) value starts at valueOffset in the store's
// buffer and ends at the NUL the reader put after it; its name ends `gap` bytes before the
// value ('=', the quote and any white space) and is nameLength bytes long. A name or gap too
// long for 16 bits is marked kLongName and found by scanning back from the value.
struct XmlRawAttribute
{
    std::uint32_t valueOffset;
    std::uint16_t nameLength;
    std::uint16_t gap;

    static constexpr std::uint16_t kLongName = 0xFFFF;
};

// Name and value of a raw attribute of the buffer at base.
std::string_view XmlRawLongName(const char* base, const XmlRawAttribute& a);
inline std::string_view XmlRawName(const char* base, const XmlRawAttribute& a)
{
    if (a.nameLength == XmlRawAttribute::kLongName)
        return XmlRawLongName(base, a);
    return std::string_view(base + a.valueOffset - a.gap - a.nameLength, a.nameLength);
}
inline std::string_view XmlRawValue(const char* base, const XmlRawAttribute& a)
{
    return std::string_view(base + a.valueOffset);
}

struct XmlNodeData
{
    XmlDocumentStore* store = nullptr;
    std::string name;
    std::string text;
    std::vector<XmlNodeData*> children;
    int line = 0;

    // Attributes as read; in use until the strings are built.
    std::uint32_t rawCount = 0;
    const XmlRawAttribute* raw = nullptr;

    XmlNodeData() = default;
    XmlNodeData(const XmlNodeData&) = delete;
    XmlNodeData& operator=(const XmlNodeData&) = delete;
    ~XmlNodeData();

    std::size_t AttributeCount() const
    {
        const Built* b = Get();
        return b ? b->attributes.size() : rawCount;
    }
    std::string_view AttributeName(std::size_t i) const
    {
        if (const Built* b = Get())
            return b->attributes[i].name;
        return RawName(i);
    }
    // The value as NUL-terminated text: the reader ends each value in place.
    const char* AttributeText(std::size_t i) const
    {
        if (const Built* b = Get())
            return b->attributes[i].value.c_str();
        return RawText(i);
    }
    std::string_view AttributeValue(std::size_t i) const
    {
        if (const Built* b = Get())
            return b->attributes[i].value;
        return RawValue(i);
    }
    // Index of the first attribute of that name (letter case ignored), or -1.
    long FindAttributeIndex(std::string_view name) const;
    // f(name, value) for each attribute in order, without building strings.
    template <class F>
    void ForEachAttribute(F&& f) const;

    // The value as a string that lives as long as the element: from the built strings when
    // there are any, else one string made for this attribute alone (a reader asking for a
    // few values of a large element does not turn all of them into strings).
    const std::string& AttributeString(std::size_t i) const;
    // True once the attributes are held as strings (see Build).
    bool HasStrings() const { return Get() != nullptr; }
    // True once a value was handed out as a string of its own (see AttributeString).
    bool HasSingleStrings() const { return singles.load(std::memory_order_acquire) != nullptr; }
    // The attributes as strings, for reading; an element without any builds nothing.
    const std::vector<XmlAttribute>& Attributes() const;
    // The attributes as strings with their name hashes, for changing them.
    std::vector<XmlAttribute>& MutableAttributes() { return Build().attributes; }
    std::vector<std::uint32_t>& MutableHashes() { return Build().hashes; }

private:
    long FindAttributeIndexSlow(std::string_view name) const;

    struct Built
    {
        std::vector<XmlAttribute> attributes;
        std::vector<std::uint32_t> hashes; // XmlNameHash of each name
    };

    const Built* Get() const { return built.load(std::memory_order_acquire); }
    std::string_view RawName(std::size_t i) const;
    std::string_view RawValue(std::size_t i) const;
    const char* RawText(std::size_t i) const;
    // Built from the raw form on first use; safe from several readers at once, since a
    // parsed tree may be queried by more than one thread.
    Built& Build() const;

    // Values made by AttributeString before the strings were built; never freed before the element.
    struct Single
    {
        std::size_t index;
        std::string value;
        Single* next;
    };

    mutable std::atomic<Built*> built{nullptr};
    mutable std::atomic<Single*> singles{nullptr};
    // Where the last raw lookup found its name (a hint only; any thread may move it).
    mutable std::atomic<std::uint32_t> cursor{0};
};

struct XmlDocumentStore
{
    std::unique_ptr<char[]> buffer; // the decoded text, names and values in place; NUL-padded
    std::mutex mutex;    // serialises building attribute strings

    // A tree built in memory keeps the attributes its writer adds in the raw form too:
    // names and values in a region reserved once as the buffer (so it never moves),
    // records in the raw blocks. Null for a parsed tree (see XmlNode::AddAttribute).
    struct Written;
    std::unique_ptr<Written> written;
    XmlDocumentStore();
    ~XmlDocumentStore();

    XmlNodeData* NewNode();
    // Room for raw attributes that stay in place for the store's lifetime: the free records
    // of the current block (at least n of them), taken by CommitRawAttributes.
    XmlRawAttribute* RawAttributeSpace(std::size_t n, std::size_t& available);
    void CommitRawAttributes(std::size_t n) { m_rawUsed += n; }

private:
    struct NodeBlock
    {
        std::unique_ptr<XmlNodeData[]> nodes;
        std::size_t used;
        std::size_t size;
    };
    std::vector<NodeBlock> m_nodes;
    std::vector<std::unique_ptr<XmlRawAttribute[]>> m_raw;
    std::size_t m_rawUsed = 0;
    std::size_t m_rawSize = 0;
};

template <class F>
void XmlNodeData::ForEachAttribute(F&& f) const
{
    if (const Built* b = Get())
    {
        for (const XmlAttribute& a : b->attributes)
            f(std::string_view(a.name), std::string_view(a.value));
        return;
    }
    const char* base = store->buffer.get();
    for (std::uint32_t i = 0; i < rawCount; ++i)
        f(XmlRawName(base, raw[i]), XmlRawValue(base, raw[i]));
}

struct XmlNodeAccess
{
    static XmlNode Wrap(const std::shared_ptr<XmlDocumentStore>& store, XmlNodeData* node)
    {
        return XmlNode(std::shared_ptr<XmlNodeData>(store, node));
    }
    static XmlNodeData* Data(const XmlNode& node) { return node.m_data.get(); }
};

// Case-folded hash of a name: names equal under XmlNamesEqual hash equal. It reads the first
// and the last eight bytes, so it costs the same for every name length.
namespace xml_detail
{
constexpr std::uint64_t kFoldBits = 0x2020202020202020ull; // sets the ASCII lower-case bit

// Mask keeping the first n (< 8) bytes of a word loaded from memory.
inline std::uint64_t LeadingBytesMask(std::size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return ~(~0ull >> (8 * n));
#else
    return (1ull << (8 * n)) - 1;
#endif
}

inline std::uint32_t MixNameHash(std::uint64_t head, std::uint64_t tail, std::size_t n)
{
    std::uint64_t h = head * 0x9E3779B97F4A7C15ull;
    h ^= (tail * 0xC2B2AE3D27D4EB4Full) >> 7;
    h ^= static_cast<std::uint64_t>(n);
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<std::uint32_t>(h >> 32);
}
} // namespace xml_detail

// For names that may end right at the end of their memory.
inline std::uint32_t XmlNameHash(std::string_view s)
{
    using namespace xml_detail;
    const std::size_t n = s.size();
    std::uint64_t head = 0, tail = 0;
    if (n >= 8)
    {
        std::memcpy(&head, s.data(), 8);
        head |= kFoldBits;
        if (n > 8)
        {
            std::memcpy(&tail, s.data() + n - 8, 8);
            tail |= kFoldBits;
        }
    }
    else
    {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, s.data(), n);
        std::memcpy(&head, bytes, 8);
        head = (head | kFoldBits) & LeadingBytesMask(n);
    }
    return MixNameHash(head, tail, n);
}

// Same value; p must have at least eight readable bytes.
inline std::uint32_t XmlNameHashPadded(const char* p, std::size_t n)
{
    using namespace xml_detail;
    std::uint64_t head, tail = 0;
    std::memcpy(&head, p, 8);
    head |= kFoldBits;
    if (n < 8)
        head &= LeadingBytesMask(n);
    else if (n > 8)
    {
        std::memcpy(&tail, p + n - 8, 8);
        tail |= kFoldBits;
    }
    return MixNameHash(head, tail, n);
}

// Byte equality of a name in the buffer (eight readable bytes after it) and a key of the
// same length n > 0 (only its own bytes readable), without a call up to 32 bytes.
inline bool XmlNameIs(const char* name, const char* key, std::size_t n)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t a, b;
    if (n > 16)
    {
        // Up to 32 bytes as the first and the last sixteen (the many "ODE_CT_DATA_NAME[12]").
        if (n > 32)
            return std::memcmp(name, key, n) == 0;
        std::uint64_t x = 0;
        for (std::size_t at : {std::size_t(0), std::size_t(8), n - 16, n - 8})
        {
            std::memcpy(&a, name + at, 8);
            std::memcpy(&b, key + at, 8);
            x |= a ^ b;
        }
        return x == 0;
    }
    if (n >= 8)
    {
        std::uint64_t c, d;
        std::memcpy(&a, name, 8);
        std::memcpy(&b, key, 8);
        std::memcpy(&c, name + n - 8, 8);
        std::memcpy(&d, key + n - 8, 8);
        return ((a ^ b) | (c ^ d)) == 0;
    }
    std::memcpy(&a, name, 8);
    a &= xml_detail::LeadingBytesMask(n);
    // The key's bytes from two loads that may overlap (equal bytes or together).
    if (n >= 4)
    {
        std::uint32_t lo, hi;
        std::memcpy(&lo, key, 4);
        std::memcpy(&hi, key + n - 4, 4);
        b = lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 4)));
    }
    else if (n >= 2)
    {
        std::uint16_t lo, hi;
        std::memcpy(&lo, key, 2);
        std::memcpy(&hi, key + n - 2, 2);
        b = lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 2)));
    }
    else
        b = static_cast<unsigned char>(key[0]);
    return a == b;
#else
    return std::memcmp(name, key, n) == 0;
#endif
}

// Readers ask for an element's keys mostly in the order they were written, in the spelling
// they were written in: the name at the cursor is tried first, inline, before any other
// work. The reader refused names that differ only in letter case, so an exact match is the
// first one.
inline long XmlNodeData::FindAttributeIndex(std::string_view key) const
{
    const std::size_t n = key.size();
    // Keys of 1 to 32 bytes; longer ones (rare) are left to the search, which makes no call here.
    if (rawCount != 0 && n - 1 < 32 && !Get())
    {
        std::uint32_t start = cursor.load(std::memory_order_relaxed);
        if (start >= rawCount)
            start = 0;
        const XmlRawAttribute& a = raw[start];
        if (a.nameLength == n && XmlNameIs(store->buffer.get() + a.valueOffset - a.gap - n, key.data(), n))
        {
            cursor.store(start + 1, std::memory_order_relaxed);
            return static_cast<long>(start);
        }
    }
    return FindAttributeIndexSlow(key);
}
