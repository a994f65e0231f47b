/*
 * Encodes and decodes Open Sound Control packets: big-endian numbers, strings and blobs padded to
 * 4 bytes, and bundles that may nest. A Message keeps its type tags apart from its already encoded
 * argument bytes; the Push calls append to both, and ArgReader walks both in step. PacketWriter
 * appends messages and bundles to one buffer and fills in a nested bundle's size when it is
 * closed. PacketReader checks a whole packet and flattens its bundles into one list of messages,
 * or refuses it and keeps none.
 */
#include "platform/osc.h"

#include <cstring>
#include <limits>

namespace osc
{
namespace
{
const char kBundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t Padded(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// The shifts put the most significant byte first whatever the host's byte order: 1000 is written
// as 00 00 03 E8.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutU64(std::vector<uint8_t>& out, uint64_t v)
{
    PutU32(out, static_cast<uint32_t>(v >> 32));
    PutU32(out, static_cast<uint32_t>(v));
}

uint32_t GetU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t GetU64(const uint8_t* p)
{
    return (uint64_t(GetU32(p)) << 32) | GetU32(p + 4);
}

// A string with its NUL and padding; the padding is at least one NUL.
void PutString(std::vector<uint8_t>& out, std::string_view s)
{
    out.insert(out.end(), s.begin(), s.end());
    // The NUL is counted before rounding, so "abc" gets 1 zero byte (4 in all) and "abcd" gets 4
    // (8 in all).
    size_t pad = Padded(s.size() + 1) - s.size();
    out.insert(out.end(), pad, 0);
}

// Length of the padded string at p within n bytes, or 0 when no NUL ends it in time.
size_t StringSpan(const uint8_t* p, size_t n)
{
    const void* nul = std::memchr(p, 0, n);
    if (!nul)
        return 0;
    size_t len = static_cast<const uint8_t*>(nul) - p;
    size_t span = Padded(len + 1);
    // The padding must fit as well as the NUL: "abcd" and its NUL in n = 5 bytes need a span of 8
    // and are refused. A valid span is at least 4, which leaves 0 free to mean failure.
    return span <= n ? span : 0;
}

// A reader ends a string at its first NUL, so text written beyond an embedded one would be taken
// for the data that follows and shift everything after it.
std::string_view CutAtNul(std::string_view s)
{
    size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Bytes of argument data a tag takes at p (within n bytes); SIZE_MAX when it does not fit
// or the tag is unknown.
size_t ArgumentSpan(char tag, const uint8_t* p, size_t n)
{
    // Failure cannot be 0 here, as it is in StringSpan, because tags without data have a valid
    // span of 0.
    constexpr size_t bad = std::numeric_limits<size_t>::max();
    switch (tag)
    {
    case 'i':
    case 'f':
    case 'c':
    case 'r':
    case 'm':
        return n >= 4 ? 4 : bad;
    case 'h':
    case 'd':
    case 't':
        return n >= 8 ? 8 : bad;
    case 's':
    case 'S':
    {
        size_t span = StringSpan(p, n);
        return span ? span : bad;
    }
    case 'b':
    {
        if (n < 4)
            return bad;
        uint32_t len = GetU32(p);
        // The length is bounded before it is rounded: with a 32-bit size_t, rounding a value near
        // 2^32 would wrap to 0 and seem to fit. A length of 5 gives a span of 4 + 8 = 12.
        if (len > 0x7fffffffu || Padded(len) > n - 4)
            return bad;
        return 4 + Padded(len);
    }
    // These tags are complete without argument bytes. Whether the brackets balance is checked in
    // ParseMessage, which sees the whole tag string.
    case 'T':
    case 'F':
    case 'N':
    case 'I':
    case '[':
    case ']':
        return 0;
    default:
        return bad;
    }
}
} // namespace

// ---- Message ----

template <class T>
Message& Message::PushFixed(char tag, T value)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "OSC's fixed arguments have 4 or 8 bytes");
    m_tags += tag;
    if constexpr (sizeof(T) == 4)
    {
        uint32_t bits;
        // Copies the bit pattern instead of converting the value, so 1.0f is sent as 3F 80 00 00
        // and a negative integer keeps its two's complement form.
        std::memcpy(&bits, &value, sizeof(bits));
        PutU32(m_data, bits);
    }
    else
    {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        PutU64(m_data, bits);
    }
    return *this;
}

Message& Message::PushInt32(int32_t value) { return PushFixed('i', value); }

Message& Message::PushInt64(int64_t value) { return PushFixed('h', value); }

Message& Message::PushFloat(float value) { return PushFixed('f', value); }

Message& Message::PushDouble(double value) { return PushFixed('d', value); }

Message& Message::PushString(std::string_view value)
{
    m_tags += 's';
    PutString(m_data, CutAtNul(value));
    return *this;
}

Message& Message::PushBlob(const void* data, size_t size)
{
    m_tags += 'b';
    PutU32(m_data, static_cast<uint32_t>(size));
    const auto* p = static_cast<const uint8_t*>(data);
    // An empty blob may come with a null `data`, which must not enter pointer arithmetic or the
    // insert.
    if (size)
        m_data.insert(m_data.end(), p, p + size);
    // Unlike a string, a blob has no terminator: 5 bytes get 3 zeros, 8 bytes get none. The length
    // field holds the unpadded size, which lets the reader drop the zeros.
    m_data.insert(m_data.end(), Padded(size) - size, 0);
    return *this;
}

Message& Message::PushBool(bool value)
{
    m_tags += value ? 'T' : 'F';
    return *this;
}

ArgReader Message::Arguments() const
{
    return ArgReader(*this);
}

size_t Message::EncodedSize() const
{
    // Must agree with what AppendTo writes, since PacketWriter sends it as the element size ahead
    // of the message. The 2 stands for the comma and the NUL around the tags: address "/a" with
    // tags "if" takes 4 + 4 + 8 = 16 bytes.
    return Padded(m_address.size() + 1) + Padded(m_tags.size() + 2) + m_data.size();
}

void Message::AppendTo(std::vector<uint8_t>& out) const
{
    PutString(out, CutAtNul(m_address));
    PutString(out, "," + m_tags);
    out.insert(out.end(), m_data.begin(), m_data.end());
}

std::vector<uint8_t> Message::Encode() const
{
    std::vector<uint8_t> out;
    out.reserve(EncodedSize());
    AppendTo(out);
    return out;
}

// ---- ArgReader ----

char ArgReader::NextTag() const
{
    return AtEnd() ? '\0' : m_message->m_tags[m_tag];
}

bool ArgReader::Mismatch()
{
    // The failure sticks, but neither cursor has moved, so the same argument can still be popped
    // as another type or skipped.
    m_ok = false;
    return false;
}

bool ArgReader::Need(size_t bytes) const
{
    // The position is compared first because the unsigned subtraction would wrap if it lay past
    // the end.
    return m_pos <= m_message->m_data.size() && m_message->m_data.size() - m_pos >= bytes;
}

template <class T>
bool ArgReader::PopFixed(char tag, T* value)
{
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "OSC's fixed arguments have 4 or 8 bytes");
    if (NextTag() != tag || !Need(sizeof(T)))
        return Mismatch();
    const uint8_t* p = &m_message->m_data[m_pos];
    if constexpr (sizeof(T) == 4)
    {
        const uint32_t bits = GetU32(p);
        std::memcpy(value, &bits, sizeof(bits));
    }
    else
    {
        const uint64_t bits = GetU64(p);
        std::memcpy(value, &bits, sizeof(bits));
    }
    m_pos += sizeof(T);
    ++m_tag;
    return true;
}

bool ArgReader::PopInt32(int32_t* value) { return PopFixed('i', value); }

bool ArgReader::PopInt64(int64_t* value) { return PopFixed('h', value); }

bool ArgReader::PopFloat(float* value) { return PopFixed('f', value); }

bool ArgReader::PopDouble(double* value) { return PopFixed('d', value); }

bool ArgReader::PopString(std::string* value)
{
    char tag = NextTag();
    // Need(1) keeps the indexing below inside the data when no bytes are left.
    if ((tag != 's' && tag != 'S') || !Need(1))
        return Mismatch();
    const uint8_t* p = &m_message->m_data[m_pos];
    size_t span = StringSpan(p, m_message->m_data.size() - m_pos);
    if (!span)
        return Mismatch();
    // Copies up to the first NUL, which StringSpan has just found within the data.
    value->assign(reinterpret_cast<const char*>(p));
    m_pos += span;
    ++m_tag;
    return true;
}

bool ArgReader::PopBlob(std::vector<uint8_t>* value)
{
    if (NextTag() != 'b' || !Need(4))
        return Mismatch();
    const uint8_t* p = &m_message->m_data[m_pos];
    size_t span = ArgumentSpan('b', p, m_message->m_data.size() - m_pos);
    if (span == std::numeric_limits<size_t>::max())
        return Mismatch();
    uint32_t len = GetU32(p);
    // Only the len bytes after the 4-byte length field are copied; the position then moves by the
    // span, which includes the padding.
    value->assign(p + 4, p + 4 + len);
    m_pos += span;
    ++m_tag;
    return true;
}

bool ArgReader::PopBool(bool* value)
{
    char tag = NextTag();
    if (tag != 'T' && tag != 'F')
        return Mismatch();
    *value = tag == 'T';
    ++m_tag;
    return true;
}

namespace
{
// The argument popped as a T and given as a double.
template <class T>
bool PopAsDouble(ArgReader& reader, bool (ArgReader::*pop)(T*), double* value)
{
    T v;
    if (!(reader.*pop)(&v))
        return false;
    *value = static_cast<double>(v);
    return true;
}
} // namespace

// Accepts whichever numeric tag comes next, so a caller need not know how the sender typed the
// number. An 'h' value beyond 2^53 may be rounded to the nearest double. At the end NextTag gives
// NUL, which falls to the default and counts as a mismatch.
bool ArgReader::PopNumber(double* value)
{
    switch (NextTag())
    {
    case 'i': return PopAsDouble(*this, &ArgReader::PopInt32, value);
    case 'h': return PopAsDouble(*this, &ArgReader::PopInt64, value);
    case 'f': return PopAsDouble(*this, &ArgReader::PopFloat, value);
    case 'd': return PopDouble(value);
    default: return Mismatch();
    }
}

// Passes over one argument by its tag alone. It is also the way past tags that the Pop functions
// here do not take, such as 'N', 't' or an array bracket, each of which counts as one step.
bool ArgReader::Skip()
{
    if (AtEnd() || m_pos > m_message->m_data.size())
        return Mismatch();
    const uint8_t* p = m_message->m_data.data() + m_pos;
    size_t span = ArgumentSpan(NextTag(), p, m_message->m_data.size() - m_pos);
    if (span == std::numeric_limits<size_t>::max())
        return Mismatch();
    m_pos += span;
    ++m_tag;
    return true;
}

// ---- PacketWriter ----

void PacketWriter::Reset()
{
    m_bytes.clear();
    m_open.clear();
    m_ok = true;
}

bool PacketWriter::BeginItem()
{
    // Outside any bundle only one item may start the packet.
    if (m_open.empty() && !m_bytes.empty())
        m_ok = false;
    return m_ok;
}

PacketWriter& PacketWriter::StartBundle(uint64_t timeTag)
{
    if (!BeginItem())
        return *this;
    // The maximum value marks an outermost bundle, which has no size field because the packet's
    // own length bounds it. A nested bundle stores the offset of a placeholder that EndBundle
    // overwrites; an offset stays good when the buffer reallocates, where a pointer would not.
    size_t sizeField = std::numeric_limits<size_t>::max();
    if (!m_open.empty())
    {
        sizeField = m_bytes.size();
        PutU32(m_bytes, 0);
    }
    m_bytes.insert(m_bytes.end(), kBundleTag, kBundleTag + 8);
    PutU64(m_bytes, timeTag);
    m_open.push_back(sizeField);
    return *this;
}

PacketWriter& PacketWriter::EndBundle()
{
    // Closing more bundles than were opened spoils the packet, and m_ok then stays false until
    // Reset.
    if (!m_ok || m_open.empty())
    {
        m_ok = false;
        return *this;
    }
    size_t sizeField = m_open.back();
    m_open.pop_back();
    if (sizeField != std::numeric_limits<size_t>::max())
    {
        // The size counts the bytes after its own field. An empty bundle nested first in another
        // has its field at 16 and ends at 36, giving 36 - 16 - 4 = 16.
        uint32_t size = static_cast<uint32_t>(m_bytes.size() - sizeField - 4);
        m_bytes[sizeField] = static_cast<uint8_t>(size >> 24);
        m_bytes[sizeField + 1] = static_cast<uint8_t>(size >> 16);
        m_bytes[sizeField + 2] = static_cast<uint8_t>(size >> 8);
        m_bytes[sizeField + 3] = static_cast<uint8_t>(size);
    }
    return *this;
}

PacketWriter& PacketWriter::AddMessage(const Message& message)
{
    if (!BeginItem())
        return *this;
    // Inside a bundle each element is preceded by its size; a message standing alone is the whole
    // packet and has none.
    if (!m_open.empty())
        PutU32(m_bytes, static_cast<uint32_t>(message.EncodedSize()));
    message.AppendTo(m_bytes);
    return *this;
}

// ---- PacketReader ----

bool PacketReader::Refuse(const std::string& why)
{
    m_ok = false;
    m_error = why;
    // Messages parsed before the fault are dropped too, so a packet is delivered whole or not at
    // all.
    m_messages.clear();
    m_skipped = 0;
    return false;
}

bool PacketReader::Parse(const void* data, size_t size, const std::function<bool(std::string_view)>& keep)
{
    m_keep = &keep;
    const bool ok = Parse(data, size);
    // The filter belongs to the caller and is borrowed for this one call; left set, it would also
    // filter a later Parse that was given none.
    m_keep = nullptr;
    return ok;
}

bool PacketReader::Parse(const void* data, size_t size)
{
    m_messages.clear();
    m_skipped = 0;
    m_next = 0;
    m_error.clear();
    m_bundle = false;
    m_ok = true;
    if (!data || size == 0)
        return Refuse("empty packet");
    const auto* p = static_cast<const uint8_t*>(data);
    m_bundle = size >= 8 && std::memcmp(p, kBundleTag, 8) == 0;
    if (!ParseElement(p, size, 0))
        return false;
    return true;
}

bool PacketReader::ParseElement(const uint8_t* p, size_t size, int depth)
{
    if (size % 4 != 0)
        return Refuse("size not a multiple of 4");
    if (size >= 8 && std::memcmp(p, kBundleTag, 8) == 0)
    {
        // Each nesting level is a recursive call, so this bounds the stack that a packet can use.
        if (depth >= kMaxBundleDepth)
            return Refuse("bundles nested too deep");
        if (size < 16)
            return Refuse("bundle without a time tag");
        // Elements start after the 8-byte bundle tag and the 8-byte time tag, which is stepped
        // over without being read.
        size_t pos = 16;
        while (pos < size)
        {
            if (size - pos < 4)
                return Refuse("truncated bundle element size");
            uint32_t len = GetU32(p + pos);
            pos += 4;
            // Comparing with the bytes left, not adding len to pos, cannot overflow. In a bundle
            // of 36 bytes the first element's data starts at 20, so a len of 16 fits and 20 is
            // refused.
            if (len == 0 || len % 4 != 0 || len > size - pos)
                return Refuse("bad bundle element size");
            if (!ParseElement(p + pos, len, depth + 1))
                return false;
            pos += len;
        }
        return true;
    }
    return ParseMessage(p, size);
}

bool PacketReader::ParseMessage(const uint8_t* p, size_t size)
{
    if (size == 0 || p[0] != '/')
        return Refuse("not a message or a bundle");
    size_t addressSpan = StringSpan(p, size);
    if (!addressSpan)
        return Refuse("unterminated address");
    // Built from a bare pointer, the view ends at the first NUL; the span check above makes sure
    // there is one inside the packet.
    const std::string_view address(reinterpret_cast<const char*>(p));
    if (m_keep && !(*m_keep)(address))
    {
        // Nobody takes it: its bytes are not looked at (its size is its bundle's word).
        ++m_skipped;
        return true;
    }
    size_t pos = addressSpan;
    if (pos == size)
    {
        // Older senders leave out the type-tag string of a message without arguments.
        m_messages.emplace_back(address);
        return true;
    }
    if (p[pos] != ',')
        return Refuse("missing type tags");
    size_t tagSpan = StringSpan(p + pos, size - pos);
    if (!tagSpan)
        return Refuse("unterminated type tags");
    const std::string_view tags(reinterpret_cast<const char*>(p + pos + 1));
    pos += tagSpan;
    size_t argStart = pos;
    int arrayDepth = 0;
    // Walks the tags and the data together, so every argument of a stored message is known to fit
    // before an ArgReader sees it.
    for (char tag : tags)
    {
        size_t span = ArgumentSpan(tag, p + pos, size - pos);
        if (span == std::numeric_limits<size_t>::max())
            return Refuse(std::string("bad or truncated argument of type '") + tag + "'");
        if (tag == '[')
            ++arrayDepth;
        else if (tag == ']' && --arrayDepth < 0)
            return Refuse("unbalanced array brackets");
        pos += span;
    }
    if (arrayDepth != 0)
        return Refuse("unbalanced array brackets");
    // Tags and data must account for each other exactly: a lone 'i' followed by 8 bytes leaves 4
    // over and is refused.
    if (pos != size)
        return Refuse("bytes after the last argument");
    Message m(address);
    // Stored without the comma, the same form the Push calls build, so reading and encoding treat
    // parsed and built messages alike.
    m.m_tags.assign(tags);
    m.m_data.assign(p + argStart, p + size);
    m_messages.push_back(std::move(m));
    return true;
}

const Message* PacketReader::PopMessage()
{
    if (!m_ok || m_next >= m_messages.size())
        return nullptr;
    // The pointer leads into the reader's own list and is good only until the next Parse, which
    // clears that list.
    return &m_messages[m_next++];
}
} // namespace osc
