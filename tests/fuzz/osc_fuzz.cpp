// fuzz-sources: platform/osc.cpp
// libFuzzer target for the OSC packet reader: any input either is refused with a reason or
// parses; the parsed messages, written again into a bundle, read back unchanged, and every
// argument of every message can be walked without a failed step.
#include "platform/osc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "osc round trip: %s\n", what);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    osc::PacketReader reader(data, size);
    if (!reader.IsOk())
    {
        if (reader.Error().empty() || !reader.Messages().empty())
            Fail("a refused packet without a reason or with messages");
        return 0;
    }
    for (const osc::Message& m : reader.Messages())
    {
        osc::ArgReader args = m.Arguments();
        while (!args.AtEnd())
            if (!args.Skip())
                Fail("an argument of a parsed message cannot be skipped");
    }
    osc::PacketWriter writer;
    writer.StartBundle();
    for (const osc::Message& m : reader.Messages())
        writer.AddMessage(m);
    writer.EndBundle();
    if (!writer.IsComplete())
        Fail("writer refused parsed messages");
    osc::PacketReader again(writer.Data(), writer.Size());
    if (!again.IsOk())
        Fail("written packet does not parse");
    if (again.Messages() != reader.Messages())
        Fail("messages changed");
    return 0;
}
