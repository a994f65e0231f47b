// Open Sound Control 1.0 codec: messages and bundles as they travel in UDP datagrams.
// Every item is big-endian and padded to a multiple of 4 bytes. Messages carry the
// argument types i (int32), h (int64), f (float32), d (float64), s (string), b (blob),
// T and F (true and false, no data). The reader also accepts, so that it can skip them,
// the other standard types S, c, r, m, t, N, I and the array brackets.
// The reader never trusts a packet: every size is checked against the bytes present,
// nesting of bundles is bounded, and a malformed packet is refused as a whole with a
// reason; nothing in a packet can crash it or make it allocate more than the packet's size.
// Standard library only (a fuzz target builds it alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace osc
{
// The time tag that means "immediately".
constexpr uint64_t kTimeTagImmediate = 1;
// Bundles nested deeper than this are refused.
constexpr int kMaxBundleDepth = 32;

class ArgReader;

class Message
{
public:
    Message() = default;
    explicit Message(std::string_view address) : m_address(address) {}

    const std::string& Address() const { return m_address; }
    void SetAddress(std::string_view address) { m_address = address; }
    // The type-tag string without its leading ','.
    const std::string& TypeTags() const { return m_tags; }
    size_t TagCount() const { return m_tags.size(); }

    Message& PushInt32(int32_t value);
    Message& PushInt64(int64_t value);
    Message& PushFloat(float value);
    Message& PushDouble(double value);
    // A string ends at its first NUL character, as on the wire.
    Message& PushString(std::string_view value);
    Message& PushBlob(const void* data, size_t size);
    Message& PushBool(bool value);

    ArgReader Arguments() const;

    // The encoded message (address, type tags, arguments).
    std::vector<uint8_t> Encode() const;
    void AppendTo(std::vector<uint8_t>& out) const;
    size_t EncodedSize() const;

    bool operator==(const Message& other) const
    {
        return m_address == other.m_address && m_tags == other.m_tags && m_data == other.m_data;
    }
    bool operator!=(const Message& other) const { return !(*this == other); }

private:
    friend class ArgReader;
    friend class PacketReader;

    // A 4- or 8-byte argument of the tag: the value's bits, big-endian.
    template <class T>
    Message& PushFixed(char tag, T value);

    std::string m_address;
    std::string m_tags;
    std::vector<uint8_t> m_data; // the arguments' bytes as on the wire
};

// Reads a message's arguments in order. A pop whose type does not match the next tag
// fails, moves nothing and makes IsOk false for good.
class ArgReader
{
public:
    explicit ArgReader(const Message& message) : m_message(&message) {}

    // The next argument's tag; 0 at the end.
    char NextTag() const;
    bool AtEnd() const { return m_tag >= m_message->m_tags.size(); }
    bool IsOk() const { return m_ok; }

    bool PopInt32(int32_t* value);
    bool PopInt64(int64_t* value);
    bool PopFloat(float* value);
    bool PopDouble(double* value);
    bool PopString(std::string* value);
    bool PopBlob(std::vector<uint8_t>* value);
    bool PopBool(bool* value);
    // An i, h, f or d argument as a double.
    bool PopNumber(double* value);
    // Passes over one argument of any kind.
    bool Skip();

private:
    bool Mismatch();
    bool Need(size_t bytes) const;
    // A 4- or 8-byte argument of the tag: its big-endian bits as a T.
    template <class T>
    bool PopFixed(char tag, T* value);

    const Message* m_message;
    size_t m_tag = 0;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Builds one packet: either a single bare message or one bundle, which may hold
// messages and nested bundles.
class PacketWriter
{
public:
    PacketWriter() = default;

    void Reset();
    PacketWriter& StartBundle(uint64_t timeTag = kTimeTagImmediate);
    PacketWriter& EndBundle();
    PacketWriter& AddMessage(const Message& message);

    // False after a misuse: a second top-level item, or an unmatched EndBundle.
    bool IsOk() const { return m_ok; }
    // Complete when ok and every bundle is closed.
    bool IsComplete() const { return m_ok && m_open.empty() && !m_bytes.empty(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    const void* Data() const { return m_bytes.data(); }
    size_t Size() const { return m_bytes.size(); }

private:
    bool BeginItem();

    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open; // offsets of the size fields of the open bundles (top: SIZE_MAX)
    bool m_ok = true;
};

// Parses one packet. The messages of bundles are flattened, in order.
class PacketReader
{
public:
    PacketReader() = default;
    PacketReader(const void* data, size_t size) { Parse(data, size); }

    // False for a malformed packet, which then yields no message at all.
    bool Parse(const void* data, size_t size);
    // The same, but a message is kept only when `keep` answers true for its address;
    // the others are passed over by their size, neither checked nor copied (Skipped
    // counts them). A flood of messages nobody reads then costs a look at each address.
    bool Parse(const void* data, size_t size, const std::function<bool(std::string_view)>& keep);
    size_t Skipped() const { return m_skipped; }
    bool IsOk() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    bool IsBundle() const { return m_bundle; }

    const std::vector<Message>& Messages() const { return m_messages; }
    // The next message, or null when there are no more.
    const Message* PopMessage();

private:
    bool ParseElement(const uint8_t* data, size_t size, int depth);
    bool ParseMessage(const uint8_t* data, size_t size);
    bool Refuse(const std::string& why);

    std::vector<Message> m_messages;
    const std::function<bool(std::string_view)>* m_keep = nullptr;
    size_t m_skipped = 0;
    size_t m_next = 0;
    bool m_ok = false;
    bool m_bundle = false;
    std::string m_error;
};
} // namespace osc
