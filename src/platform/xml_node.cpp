// XmlNode: handle operations on the document store.
#include "platform/xml_node.h"

#include "platform/xml_node_data.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include <sys/mman.h>

namespace
{
const std::string kEmpty;
const std::vector<XmlAttribute> kNoAttributes;

inline unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr std::size_t kFirstNodeBlock = 8;
constexpr std::size_t kLargestNodeBlock = 4096;
constexpr std::size_t kRawBlock = 4096;

// Where a key was last found, by the address of the key's text: the readers of many
// elements of one kind ask the same keys (literals) of the same layout. A hint only, per
// thread; a slot shared by two keys or a key text reused for another name just misses.
struct KeyPlace
{
    const char* key;
    std::uint32_t index;
};
thread_local KeyPlace t_keyPlaces[64];

KeyPlace& PlaceOf(const char* key)
{
    const auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return t_keyPlaces[h >> 58];
}
} // namespace

struct XmlDocumentStore::Written
{
    char* base = nullptr;  // the reserved region, which is also the store's buffer
    std::size_t size = 0;  // bytes reserved
    std::size_t used = 0;  // bytes taken; the rest may hold what an earlier tree left
    bool failed = false;   // no region: attributes are kept as strings
    // The name hashes of the element last written to, for the check against repeats, and
    // a 256-bit filter of them: most new names are told new without a scan.
    const XmlNodeData* hashed = nullptr;
    std::vector<std::uint32_t> hashes;
    std::uint64_t filter[4] = {0, 0, 0, 0};
    // Attribute records are taken from the top of the region down, in blocks (so they
    // share the region's reuse); `top` is where the lowest block begins. When the region
    // is full they come from the store's record blocks (fromStore).
    std::size_t top = 0;
    XmlRawAttribute* freeRecord = nullptr;
    std::size_t freeCount = 0;
    bool fromStore = false;
    // Where a name was last written, by its hash: elements of one kind repeat their names,
    // and a record may find its name anywhere up to 64 kB before its value (its gap).
    struct NameSlot
    {
        std::uint32_t offset = 0;
        std::uint32_t length = 0; // 0: none
    };
    static constexpr std::size_t kNameSlots = 1024;
    NameSlot names[kNameSlots];

    static unsigned FilterBit(std::uint32_t hash) { return hash >> 24; }
    void Remember(std::uint32_t hash)
    {
        hashes.push_back(hash);
        filter[FilterBit(hash) >> 6] |= std::uint64_t(1) << (FilterBit(hash) & 63);
    }
    bool MayHold(std::uint32_t hash) const
    {
        return (filter[FilterBit(hash) >> 6] >> (FilterBit(hash) & 63)) & 1;
    }
};

namespace
{
std::atomic<long> g_liveTrees{0};
}

XmlDocumentStore::XmlDocumentStore() { g_liveTrees.fetch_add(1, std::memory_order_relaxed); }

long XmlLiveTreeCount() { return g_liveTrees.load(std::memory_order_relaxed); }

namespace
{
constexpr std::size_t kWrittenBytes = std::size_t(1) << 30;
constexpr std::size_t kLargePage = std::size_t(2) << 20;

// The region of the last built tree that died, its pages given back to the system
// lazily: the next tree (a save after a save) writes into memory already there instead
// of memory the system must find and clear.
std::atomic<char*> g_spareRegion{nullptr};

char* TakeRegion()
{
    if (char* spare = g_spareRegion.exchange(nullptr, std::memory_order_acquire))
        return spare;
    void* p = ::mmap(nullptr, kWrittenBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // A model's tree fills megabytes here (trees are built only to be saved): large
    // pages save a fault per 4 kB.
    (void)::madvise(p, kWrittenBytes, MADV_HUGEPAGE);
#endif
    return static_cast<char*>(p);
}

// The part of a spare region kept resident: the bottom (names and values) and the
// top (attribute records). Pages given back lazily are taken early by a system that
// reclaims cold memory on its own, and the next tree then waits for them to be found
// and cleared again: a save after an edit of a large model spent a third of its time
// so. Beyond these the pages go back.
constexpr std::size_t kResidentBottom = std::size_t(64) << 20;
constexpr std::size_t kResidentTop = std::size_t(16) << 20;

// `used` bytes at the bottom and the records from `top` up were written.
void GiveBackRegion(char* base, std::size_t used, std::size_t top)
{
#ifdef MADV_FREE
    // Pages not written again before the system needs them are freed then.
    const std::size_t low = std::min(top, (used + kLargePage) / kLargePage * kLargePage);
    const std::size_t high = top / kLargePage * kLargePage;
    const std::size_t keptLow = std::min(low, kResidentBottom);
    const std::size_t keptHigh = std::max(high, kWrittenBytes - kResidentTop);
    char* none = nullptr;
    if ((keptLow >= low || ::madvise(base + keptLow, low - keptLow, MADV_FREE) == 0) &&
        (high >= keptHigh || ::madvise(base + high, keptHigh - high, MADV_FREE) == 0) &&
        g_spareRegion.compare_exchange_strong(none, base, std::memory_order_release))
        return;
#else
    (void)used;
    (void)top;
#endif
    ::munmap(base, kWrittenBytes);
}
} // namespace

XmlDocumentStore::~XmlDocumentStore()
{
    g_liveTrees.fetch_sub(1, std::memory_order_relaxed);
    if (written && written->base)
    {
        (void)buffer.release(); // not from new[]
        GiveBackRegion(written->base, written->used, written->top);
    }
}

XmlNodeData* XmlDocumentStore::NewNode()
{
    if (m_nodes.empty() || m_nodes.back().used == m_nodes.back().size)
    {
        const std::size_t size = m_nodes.empty() ? kFirstNodeBlock
                                                 : std::min(kLargestNodeBlock, m_nodes.back().size * 2);
        m_nodes.push_back(NodeBlock{std::make_unique<XmlNodeData[]>(size), 0, size});
    }
    NodeBlock& block = m_nodes.back();
    XmlNodeData* node = &block.nodes[block.used++];
    node->store = this;
    return node;
}

XmlRawAttribute* XmlDocumentStore::RawAttributeSpace(std::size_t n, std::size_t& available)
{
    if (m_rawSize - m_rawUsed < n)
    {
        const std::size_t size = std::max(kRawBlock, n);
        // Default-initialised: the reader fills every record it takes.
        m_raw.push_back(std::unique_ptr<XmlRawAttribute[]>(new XmlRawAttribute[size]));
        m_rawUsed = 0;
        m_rawSize = size;
    }
    available = m_rawSize - m_rawUsed;
    return m_raw.back().get() + m_rawUsed;
}

std::string_view XmlRawLongName(const char* base, const XmlRawAttribute& a)
{
    // Back from the opening quote over white space, '=' and white space to the name's end,
    // then over the name to the white space that the reader requires before it.
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* end = base + a.valueOffset - 1;
    while (space(end[-1]))
        --end;
    --end; // '='
    while (space(end[-1]))
        --end;
    const char* start = end;
    while (!space(start[-1]))
        --start;
    return std::string_view(start, static_cast<std::size_t>(end - start));
}

std::string_view XmlNodeData::RawName(std::size_t i) const
{
    return XmlRawName(store->buffer.get(), raw[i]);
}

std::string_view XmlNodeData::RawValue(std::size_t i) const
{
    return XmlRawValue(store->buffer.get(), raw[i]);
}

const char* XmlNodeData::RawText(std::size_t i) const
{
    return store->buffer.get() + raw[i].valueOffset;
}

long XmlNodeData::FindAttributeIndexSlow(std::string_view key) const
{
    if (const Built* b = Get())
    {
        const std::uint32_t h = XmlNameHash(key);
        for (std::size_t i = 0; i < b->hashes.size(); ++i)
            if (b->hashes[i] == h && XmlNamesEqual(b->attributes[i].name, key))
                return static_cast<long>(i);
        return -1;
    }
    if (key.empty() || rawCount == 0)
        return -1;
    const char* base = store->buffer.get();
    const std::size_t n = key.size();
    // The name at the cursor was tried (FindAttributeIndex).
    std::uint32_t start = cursor.load(std::memory_order_relaxed);
    if (start >= rawCount)
        start = 0;
    KeyPlace* place = nullptr;
    if (n < XmlRawAttribute::kLongName)
    {
        // A key asked out of order is most often at the place it had in the previous
        // element of the same kind.
        place = &PlaceOf(key.data());
        const std::uint32_t last = place->index;
        const XmlRawAttribute* a = last < rawCount ? &raw[last] : nullptr;
        if (place->key == key.data() && a && a->nameLength == n &&
            XmlNameIs(base + a->valueOffset - a->gap - n, key.data(), n))
        {
            cursor.store(last + 1, std::memory_order_relaxed);
            return static_cast<long>(last);
        }
    }
    auto found = [&](std::uint32_t i) {
        cursor.store(i + 1, std::memory_order_relaxed);
        if (place)
            *place = KeyPlace{key.data(), i};
        return static_cast<long>(i);
    };
    // Else: length and first letters sort out nearly every other name.
    // The first and the last eight bytes of the key with the lower-case bit set: a name whose
    // bytes differ from these in more than that bit is another name, found with two loads (the
    // buffer holds at least eight bytes after every name). What passes is compared in full.
    using namespace xml_detail;
    const std::uint64_t headMask = n >= 8 ? ~0ull : LeadingBytesMask(n);
    std::uint64_t exactHead = 0, exactTail = 0;
    std::memcpy(&exactHead, key.data(), n < 8 ? n : 8);
    if (n > 8)
        std::memcpy(&exactTail, key.data() + n - 8, 8);
    const std::uint64_t head = (exactHead | kFoldBits) & headMask;
    const std::uint64_t tail = exactTail | kFoldBits;
    auto matches = [&](std::uint32_t i) {
        const XmlRawAttribute& a = raw[i];
        if (a.nameLength == XmlRawAttribute::kLongName)
            return XmlNamesEqual(XmlRawLongName(base, a), key);
        if (a.nameLength != n)
            return false;
        const char* name = base + a.valueOffset - a.gap - n;
        std::uint64_t h, t = 0;
        std::memcpy(&h, name, 8);
        if (((h | kFoldBits) & headMask) != head)
            return false;
        if (n > 8)
        {
            std::memcpy(&t, name + n - 8, 8);
            if ((t | kFoldBits) != tail)
                return false;
        }
        // Up to 16 bytes the two words are the whole name: equal words are the same spelling.
        if (n <= 16 && (h & headMask) == exactHead && t == exactTail)
            return true;
        return XmlNamesEqual(std::string_view(name, n), key);
    };
    // The search starts after the last one found.
    for (std::uint32_t i = start; i < rawCount; ++i)
        if (matches(i))
            return found(i);
    for (std::uint32_t i = 0; i < start; ++i)
        if (matches(i))
            return found(i);
    return -1;
}

XmlNodeData::~XmlNodeData()
{
    delete built.load(std::memory_order_relaxed);
    for (Single* s = singles.load(std::memory_order_relaxed); s;)
    {
        Single* next = s->next;
        delete s;
        s = next;
    }
}

const std::string& XmlNodeData::AttributeString(std::size_t i) const
{
    auto find = [&](std::memory_order order) -> const std::string* {
        if (const Built* b = built.load(order))
            return &b->attributes[i].value;
        for (const Single* s = singles.load(order); s; s = s->next)
            if (s->index == i)
                return &s->value;
        return nullptr;
    };
    if (const std::string* v = find(std::memory_order_acquire))
        return *v;
    std::lock_guard<std::mutex> lock(store->mutex);
    if (const std::string* v = find(std::memory_order_relaxed))
        return *v;
    Single* s = new Single{i, std::string(RawValue(i)), singles.load(std::memory_order_relaxed)};
    singles.store(s, std::memory_order_release);
    return s->value;
}

const std::vector<XmlAttribute>& XmlNodeData::Attributes() const
{
    if (const Built* b = Get())
        return b->attributes;
    return rawCount == 0 ? kNoAttributes : Build().attributes;
}

XmlNodeData::Built& XmlNodeData::Build() const
{
    if (Built* b = built.load(std::memory_order_acquire))
        return *b;
    std::lock_guard<std::mutex> lock(store->mutex);
    if (Built* b = built.load(std::memory_order_relaxed))
        return *b;
    auto b = std::make_unique<Built>();
    b->attributes.reserve(rawCount);
    b->hashes.reserve(rawCount);
    for (std::uint32_t i = 0; i < rawCount; ++i)
    {
        b->attributes.push_back(XmlAttribute{std::string(RawName(i)), std::string(RawValue(i))});
        b->hashes.push_back(XmlNameHash(b->attributes.back().name));
    }
    built.store(b.get(), std::memory_order_release);
    return *b.release();
}

bool XmlNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Keys are nearly always asked for in the spelling they were written in.
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0)
        return true;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

XmlNode XmlNode::CreateRoot(std::string_view name)
{
    auto store = std::make_shared<XmlDocumentStore>();
    XmlNodeData* node = store->NewNode();
    node->name.assign(name);
    return XmlNodeAccess::Wrap(store, node);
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
    return m_data ? m_data->Attributes() : kNoAttributes;
}

int XmlNode::GetAttributeCount() const
{
    return m_data ? static_cast<int>(m_data->AttributeCount()) : 0;
}

bool XmlNode::HasAttribute(std::string_view name) const
{
    return m_data && m_data->FindAttributeIndex(name) >= 0;
}

const std::string* XmlNode::FindAttribute(std::string_view name) const
{
    if (!m_data)
        return nullptr;
    const long i = m_data->FindAttributeIndex(name);
    return i < 0 ? nullptr : &m_data->AttributeString(static_cast<std::size_t>(i));
}

const char* XmlNode::FindAttributeText(std::string_view name) const
{
    if (!m_data)
        return nullptr;
    const long i = m_data->FindAttributeIndex(name);
    return i < 0 ? nullptr : m_data->AttributeText(static_cast<std::size_t>(i));
}

XmlAttributeReader::XmlAttributeReader(const XmlNode& node) : m_node(node)
{
    const XmlNodeData* d = XmlNodeAccess::Data(node);
    if (d && d->rawCount != 0 && !d->HasStrings())
    {
        m_base = d->store->buffer.get();
        m_raw = d->raw;
        m_count = d->rawCount;
    }
}

const char* XmlAttributeReader::Find(std::string_view key)
{
    const std::size_t n = key.size();
    if (m_next < m_count)
    {
        const XmlRawAttribute& a = static_cast<const XmlRawAttribute*>(m_raw)[m_next];
        // Longer keys (rare) are left to the lookup, so that this path makes no call.
        if (a.nameLength == n && n <= 32 && XmlNameIs(m_base + a.valueOffset - a.gap - n, key.data(), n))
        {
            ++m_next;
            return m_base + a.valueOffset;
        }
    }
    return FindElsewhere(key);
}

const char* XmlAttributeReader::FindElsewhere(std::string_view key)
{
    const XmlNodeData* d = XmlNodeAccess::Data(m_node);
    if (!d)
        return nullptr;
    const long i = d->FindAttributeIndex(key);
    if (i < 0)
        return nullptr;
    m_next = static_cast<std::uint32_t>(i) + 1;
    return d->AttributeText(static_cast<std::size_t>(i));
}

std::string XmlNode::GetAttribute(std::string_view name, std::string_view defaultValue) const
{
    if (!m_data)
        return std::string(defaultValue);
    const long i = m_data->FindAttributeIndex(name);
    // Read through the view: a single value does not need the element's strings built.
    return std::string(i < 0 ? defaultValue : m_data->AttributeValue(static_cast<std::size_t>(i)));
}

namespace
{
// Index of the first hash equal to `hash` for which same(i) holds, or -1. Writers add an
// element's attributes one after the other, so this runs once per attribute over all those
// before it: the hash words are compared eight at a time without a branch (the compiler
// turns the block into vector compares), and names are compared only where a hash matches.
template <class Same>
long FindHash(const std::uint32_t* h, std::size_t n, std::uint32_t hash, Same same)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        unsigned hit = 0;
        for (std::size_t k = 0; k < 8; ++k)
            hit |= static_cast<unsigned>(h[i + k] == hash);
        if (hit)
            for (std::size_t k = i; k < i + 8; ++k)
                if (h[k] == hash && same(k))
                    return static_cast<long>(k);
    }
    for (; i < n; ++i)
        if (h[i] == hash && same(i))
            return static_cast<long>(i);
    return -1;
}

long FindAddedName(const std::vector<XmlAttribute>& list, const std::vector<std::uint32_t>& hashes,
                   std::string_view name, std::uint32_t hash)
{
    return FindHash(hashes.data(), hashes.size(), hash,
                    [&](std::size_t k) { return XmlNamesEqual(list[k].name, name); });
}

constexpr std::size_t kFirstAttributeRoom = 16;

// The region is only reserved: pages are taken as they are written. Offsets are 32-bit.
constexpr std::size_t kWrittenPadding = 8; // bytes readable after the last value, as the reader leaves
constexpr std::size_t kRecordBlock = 4096;  // records taken from the region at a time

// Where an element takes added attributes in the raw form: null for one whose attributes
// are strings already, for an element of a parsed tree, and when no region could be had.
XmlDocumentStore::Written* WrittenArea(XmlNodeData* d)
{
    XmlDocumentStore* store = d->store;
    // Strings handed out must keep showing the element's values: such an element changes
    // in string form.
    if (d->HasStrings() || d->HasSingleStrings())
        return nullptr;
    if (!store->written)
    {
        if (store->buffer)
            return nullptr; // parsed
        store->written = std::make_unique<XmlDocumentStore::Written>();
        if (char* p = TakeRegion())
        {
            store->written->base = p;
            store->written->size = kWrittenBytes;
            store->written->top = kWrittenBytes;
            store->buffer.reset(store->written->base);
        }
        else
            store->written->failed = true;
    }
    return store->written->failed ? nullptr : store->written.get();
}

// The writer's own hash for its check against repeats: names equal under XmlNamesEqual
// hash equal. The length and the ends of a name tell apart nearly all the names one
// element holds ("CT_DATA[12]", "CT_DATA[22]"), at less cost than XmlNameHash.
std::uint32_t QuickNameHash(std::string_view s)
{
    // The first two and the last three bytes, each with the lower-case bit set, read as
    // words: a few instructions for any length.
    const std::size_t n = s.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::uint32_t head = 0, tail = 0;
    if (n >= 2)
    {
        std::uint16_t first, last;
        std::memcpy(&first, p, 2);
        std::memcpy(&last, p + n - 2, 2);
        head = first;
        tail = last;
        if (n >= 3)
            tail |= static_cast<std::uint32_t>(p[n - 3]) << 16;
    }
    else if (n == 1)
        head = p[0];
    head |= 0x2020u;
    tail |= 0x202020u;
    std::uint32_t h = head * 0x9E3779B1u ^ tail * 0x85EBCA77u ^ static_cast<std::uint32_t>(n) * 0xC2B2AE3Du;
    h ^= h >> 15; // the filter takes the top bits
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

// Names and values of a model are a few bytes each: a loop beats a library call there.
bool HoldsNul(std::string_view s)
{
    if (s.size() > 32)
        return std::memchr(s.data(), '\0', s.size()) != nullptr;
    for (const char c : s)
        if (c == '\0')
            return true;
    return false;
}

// Two copies of a fixed size that overlap in the middle cover any length between one
// and two times that size, without a library call or a read past the end.
void SmallCopy(char* to, std::string_view s)
{
    const char* from = s.data();
    const std::size_t n = s.size();
    if (n >= 16)
    {
        if (n > 32)
        {
            std::memcpy(to, from, n);
            return;
        }
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    }
    else if (n >= 8)
    {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    }
    else if (n >= 4)
    {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    }
    else
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
}

// Adds or replaces an attribute of an element in the raw form; false (nothing changed)
// when the region is full.
bool AddWritten(XmlDocumentStore::Written& w, XmlNodeData* d, std::string_view name, std::string_view value)
{
    if (w.hashed != d)
    {
        w.hashes.clear();
        std::fill(std::begin(w.filter), std::end(w.filter), 0);
        for (std::size_t i = 0; i < d->rawCount; ++i)
            w.Remember(QuickNameHash(d->AttributeName(i)));
        w.hashed = d;
    }
    const std::uint32_t hash = QuickNameHash(name);
    const long found = !w.MayHold(hash) ? -1
                       : FindHash(w.hashes.data(), w.hashes.size(), hash,
                                  [&](std::size_t k) { return XmlNamesEqual(d->AttributeName(k), name); });
    // A record finds its name `gap` bytes before its value (see XmlRawAttribute): a replaced
    // value keeps the name as first spelt. Names too long for the record and values holding
    // a NUL stay in string form.
    const std::string_view spelt = found >= 0 ? d->AttributeName(static_cast<std::size_t>(found)) : name;
    if (spelt.size() >= XmlRawAttribute::kLongName || HoldsNul(value))
        return false;
    // The same spelling written shortly before serves again; else the name is copied
    // before the value (an element's names then cost no room after the first of its kind).
    XmlDocumentStore::Written::NameSlot& slot = w.names[hash & (XmlDocumentStore::Written::kNameSlots - 1)];
    const bool reuse = slot.length == spelt.size() && spelt.size() > 0 &&
                       w.used - (slot.offset + slot.length) <= 0xFFFE &&
                       XmlNameIs(w.base + slot.offset, spelt.data(), spelt.size());
    const std::size_t bytes = (reuse ? 0 : spelt.size() + 1) + value.size() + 1;
    if (bytes + kWrittenPadding > w.top - w.used)
        return false;
    char* at = w.base + w.used;
    if (!reuse)
    {
        // A replaced value's name is copied from within the region.
        if (found >= 0)
            std::memmove(at, spelt.data(), spelt.size());
        else
            SmallCopy(at, spelt);
        at[spelt.size()] = '\0';
        slot.offset = static_cast<std::uint32_t>(w.used);
        slot.length = static_cast<std::uint32_t>(spelt.size());
        at += spelt.size() + 1;
    }
    SmallCopy(at, value);
    at[value.size()] = '\0';
    XmlRawAttribute record{};
    record.valueOffset = static_cast<std::uint32_t>(at - w.base);
    record.nameLength = static_cast<std::uint16_t>(spelt.size());
    record.gap = static_cast<std::uint16_t>(record.valueOffset - slot.offset - slot.length);
    w.used += bytes;
    if (found >= 0)
    {
        // The records are the writer's own, never the reader's const ones.
        const_cast<XmlRawAttribute*>(d->raw)[found] = record;
        return true;
    }
    // An element's records lie side by side: the new one goes after them when they end
    // where the free records begin, else they move to room for twice as many.
    XmlDocumentStore* store = d->store;
    auto freeRecords = [&](std::size_t n) {
        if (w.freeCount < n)
        {
            const std::size_t count = std::max(kRecordBlock, n);
            const std::size_t blockBytes = count * sizeof(XmlRawAttribute);
            w.fromStore = blockBytes + kWrittenPadding > w.top - w.used;
            if (w.fromStore)
                w.freeRecord = store->RawAttributeSpace(n, w.freeCount);
            else
            {
                w.top -= blockBytes;
                w.freeRecord = reinterpret_cast<XmlRawAttribute*>(w.base + w.top);
                w.freeCount = count;
            }
        }
        return w.freeRecord;
    };
    auto take = [&](std::size_t n) {
        if (w.fromStore)
            store->CommitRawAttributes(n);
        w.freeRecord += n;
        w.freeCount -= n;
    };
    XmlRawAttribute* next = freeRecords(1);
    if (d->rawCount > 0 && d->raw + d->rawCount != next)
    {
        next = freeRecords(2 * (static_cast<std::size_t>(d->rawCount) + 1));
        std::memcpy(next, d->raw, d->rawCount * sizeof(XmlRawAttribute));
        take(d->rawCount);
        d->raw = next;
        next += d->rawCount;
    }
    else if (d->rawCount == 0)
        d->raw = next;
    *next = record;
    take(1);
    ++d->rawCount;
    w.Remember(hash);
    return true;
}
} // namespace

void XmlNode::AddAttribute(std::string_view name, std::string_view value)
{
    if (!m_data)
        return;
    // A tree built in memory keeps them packed: no allocation per attribute, none to free.
    if (XmlDocumentStore::Written* w = WrittenArea(m_data.get()))
        if (AddWritten(*w, m_data.get(), name, value))
            return;
    const std::uint32_t hash = XmlNameHash(name);
    std::vector<XmlAttribute>& list = m_data->MutableAttributes();
    std::vector<std::uint32_t>& hashes = m_data->MutableHashes();
    const long i = FindAddedName(list, hashes, name, hash);
    if (i >= 0)
    {
        list[static_cast<std::size_t>(i)].value.assign(value);
        return;
    }
    // Model elements carry dozens of attributes: skip the smallest steps of growth.
    if (list.size() == list.capacity())
    {
        const std::size_t room = std::max(kFirstAttributeRoom, 2 * list.capacity());
        list.reserve(room);
        hashes.reserve(room);
    }
    list.emplace_back(XmlAttribute{std::string(name), std::string(value)});
    hashes.push_back(hash);
}

bool XmlNode::RemoveAttribute(std::string_view name)
{
    if (!m_data)
        return false;
    const long i = m_data->FindAttributeIndex(name);
    if (i < 0)
        return false;
    std::vector<XmlAttribute>& list = m_data->MutableAttributes();
    list.erase(list.begin() + i);
    std::vector<std::uint32_t>& hashes = m_data->MutableHashes();
    hashes.erase(hashes.begin() + i);
    return true;
}

XmlNode XmlNode::AddChild(std::string_view name)
{
    if (!m_data)
        return XmlNode();
    XmlNodeData* child = m_data->store->NewNode();
    child->name.assign(name);
    // Writers add runs of elements of one kind (solids, frames, constraints) that carry
    // the same attributes: a new element takes room for as many as the one before it.
    const XmlDocumentStore* store = m_data->store;
    const bool keepsStrings = store->written ? store->written->failed : store->buffer != nullptr;
    if (keepsStrings && !m_data->children.empty())
    {
        const XmlNodeData* previous = m_data->children.back();
        const std::size_t count = previous->AttributeCount();
        if (count > 0 && previous->name == child->name)
        {
            child->MutableAttributes().reserve(count);
            child->MutableHashes().reserve(count);
        }
    }
    m_data->children.push_back(child);
    return XmlNode(std::shared_ptr<XmlNodeData>(m_data, child));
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
    for (const XmlNodeData* c : m_data->children)
        if (XmlNamesEqual(c->name, name))
            ++n;
    return n;
}

XmlNode XmlNode::GetChild(int index) const
{
    if (!m_data || index < 0 || index >= static_cast<int>(m_data->children.size()))
        return XmlNode();
    return XmlNode(std::shared_ptr<XmlNodeData>(m_data, m_data->children[static_cast<std::size_t>(index)]));
}

XmlNode XmlNode::GetChild(std::string_view name, int index) const
{
    if (!m_data || index < 0)
        return XmlNode();
    for (XmlNodeData* c : m_data->children)
        if (XmlNamesEqual(c->name, name) && index-- == 0)
            return XmlNode(std::shared_ptr<XmlNodeData>(m_data, c));
    return XmlNode();
}

std::vector<XmlNode> XmlNode::GetChildren(std::string_view name) const
{
    std::vector<XmlNode> found;
    if (!m_data)
        return found;
    for (XmlNodeData* c : m_data->children)
        if (XmlNamesEqual(c->name, name))
            found.push_back(XmlNode(std::shared_ptr<XmlNodeData>(m_data, c)));
    return found;
}

bool XmlNode::RemoveChild(const XmlNode& child)
{
    if (!m_data || !child.m_data)
        return false;
    auto& list = m_data->children;
    auto it = std::find(list.begin(), list.end(), child.m_data.get());
    if (it == list.end())
        return false;
    // The element stays in the store, so handles on it remain valid until the document dies.
    list.erase(it);
    return true;
}

int XmlNode::GetLine() const
{
    return m_data ? m_data->line : 0;
}

XmlNode::ChildRange XmlNode::Children() const
{
    if (!m_data)
        return ChildRange{nullptr, nullptr, nullptr};
    XmlNodeData* const* first = m_data->children.data();
    return ChildRange{first, first + m_data->children.size(), m_data};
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
        const std::size_t count = x->AttributeCount();
        if (x->name != y->name || x->text != y->text || count != y->AttributeCount() ||
            x->children.size() != y->children.size())
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (x->AttributeName(i) != y->AttributeName(i) || x->AttributeValue(i) != y->AttributeValue(i))
                return false;
        for (std::size_t i = 0; i < x->children.size(); ++i)
            work.emplace_back(x->children[i], y->children[i]);
    }
    return true;
}
