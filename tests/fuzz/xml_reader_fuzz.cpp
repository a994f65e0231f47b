// fuzz-sources: platform/xml_node.cpp platform/xml_reader.cpp platform/large_array.cpp platform/parallel_tasks.cpp platform/xml_writer.cpp platform/safe_file.cpp platform/session_files.cpp
// libFuzzer target for the XML reader: any input either fails with a position or parses;
// a parsed tree must survive writing and reading again, in every writer mode, unchanged.
#include "platform/xml_reader.h"
#include "platform/xml_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace
{
[[noreturn]] void Fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "xml round trip: %s\n--- written text ---\n%s\n---\n", what, text.c_str());
    std::abort();
}

// Latin-1 output cannot carry a name with a character beyond U+00FF (lead bytes from 0xC4).
bool HasNameBeyondLatin1(const XmlNode& node)
{
    auto beyond = [](const std::string& s) {
        for (char c : s)
            if (static_cast<unsigned char>(c) >= 0xC4)
                return true;
        return false;
    };
    if (beyond(node.GetName()))
        return true;
    for (const XmlAttribute& a : node.Attributes())
        if (beyond(a.name))
            return true;
    for (XmlNode child : node.Children())
        if (HasNameBeyondLatin1(child))
            return true;
    return false;
}

// The file reader parses where it read and must agree with the string reader.
void CompareWithFile(std::string_view input, const XmlDocument& doc)
{
    static const std::string path = "/tmp/xml_reader_fuzz." + std::to_string(getpid());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    const bool written = std::fwrite(input.data(), 1, input.size(), f) == input.size();
    if (std::fclose(f) != 0 || !written)
        return;
    const XmlDocument fromFile = XmlParseFile(path);
    std::remove(path.c_str());
    if (fromFile.error.code != doc.error.code || fromFile.error.line != doc.error.line ||
        fromFile.error.column != doc.error.column || fromFile.hasByteOrderMark != doc.hasByteOrderMark ||
        fromFile.encoding != doc.encoding || !XmlTreesEqual(fromFile.top, doc.top))
        Fail("the file reader differs from the string reader", std::string(input));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const XmlDocument doc = XmlParseString(input);
    CompareWithFile(input, doc);
    if (!doc.Ok())
    {
        if (doc.error.line < 1 || doc.error.column < 1 || doc.top)
            Fail("error without a position", std::string(input));
        return 0;
    }
    for (XmlEncoding encoding : {XmlEncoding::Utf8, XmlEncoding::Latin1})
        for (bool indent : {true, false})
        {
            XmlWriteOptions options;
            options.encoding = encoding;
            options.indent = indent;
            std::string text;
            const XmlWriteError written = XmlWriteString(doc.top, text, options);
            if (written == XmlWriteError::BadName && encoding == XmlEncoding::Latin1 && HasNameBeyondLatin1(doc.top))
                continue;
            if (written != XmlWriteError::None)
                Fail("the writer refused a parsed tree", std::string(input));
            const XmlDocument again = XmlParseString(text);
            if (!again.Ok())
                Fail(XmlErrorText(again.error.code), text);
            if (!XmlTreesEqual(doc.top, again.top))
                Fail("trees differ", text);
            std::string second;
            XmlWriteString(again.top, second, options);
            if (second != text)
                Fail("second write differs", text);
        }
    return 0;
}
