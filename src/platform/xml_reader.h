// The XML reader: turns a file or a text into an XmlNode tree, or reports why it cannot,
// with an error code and the 1-based line and column of the offending character.
//
// What it accepts: XML 1.0 elements, attributes, text, CDATA, comments and processing
// instructions (both skipped), the declaration with the encodings UTF-8 and ISO-8859-1
// (Latin-1 text is converted to UTF-8 in memory), the UTF-8 byte-order mark, the five
// predefined entities and numeric character references. Nothing else: a DOCTYPE is an error,
// so no entity of the document can reach outside it. Names are any run of characters other
// than white space, '=', '/', '<', '>' and quotes, because the model file's own attribute
// names ("q[0]", "VO_COLOR[0]", "TABLE_CELL[1,2]", "light[0].enable") are not XML names.
// Without a byte-order mark or a declared encoding, text that is not valid UTF-8 is read as
// Latin-1. Line ends CR LF and CR become LF. End tags must repeat the start tag's name exactly.
//
// Text: an element without child elements keeps its text exactly. In an element with
// children, white space between a run of text and a child element or the end tag is
// indentation and is dropped (character references keep it); the runs are joined.
#pragma once

#include "platform/file_limits.h"
#include "platform/xml_node.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class XmlError
{
    None = 0,
    FileOpen,
    FileRead,
    NoRoot,
    ContentOutsideRoot,
    UnterminatedTag,
    UnterminatedComment,
    UnterminatedCData,
    UnterminatedProcessing,
    UnterminatedAttributeValue,
    MissingEndTag,
    MismatchedEndTag,
    UnmatchedEndTag,
    BadName,
    ExpectedEquals,
    ExpectedQuote,
    ExpectedWhiteSpace,
    ExpectedTagEnd,
    DuplicateAttribute,
    LessThanInAttribute,
    BadEntity,
    BadCharacterReference,
    BadCharacter,
    BadUtf8,
    UnsupportedEncoding,
    BadDeclaration,
    MisplacedDeclaration,
    DoctypeNotAllowed,
    UnknownMarkup,
    TooDeep,
    FirstTagNotFound,
    TooLarge, // 4 GiB or more, or a file above XmlParseOptions::maxFileBytes
};

// A short English description of the code.
const char* XmlErrorText(XmlError code);

struct XmlParseError
{
    XmlError code = XmlError::None;
    int line = 0;   // 1-based; 0 when no position applies (file errors)
    int column = 0; // 1-based, counted in characters
};

struct XmlParseOptions
{
    // When not empty, the root element must have this name (letter case ignored),
    // else the parse fails with FirstTagNotFound.
    std::string expectedRoot;
    // Elements nested deeper than this fail with TooDeep.
    int maxDepth = 256;
    // XmlParseFile refuses a file larger than this with TooLarge (no position), before reading
    // it when its size is known, else as soon as the bytes read pass it.
    std::uint64_t maxFileBytes = file_limits::kModelBytes;
};

struct XmlDocument
{
    // The document node: no name, and the root element as its only child. Null after an error.
    XmlNode top;
    XmlParseError error;
    XmlEncoding encoding = XmlEncoding::Utf8; // what the text was read as
    bool hasByteOrderMark = false;
    bool hasDeclaration = false;

    bool Ok() const { return error.code == XmlError::None; }
    XmlNode Root() const { return top.GetChild(0); }
};

XmlDocument XmlParseString(std::string_view text, const XmlParseOptions& options = {});
// Reads the file straight into the document's buffer; a file that changes while read is
// taken as read (within maxFileBytes).
XmlDocument XmlParseFile(const std::string& path, const XmlParseOptions& options = {});

// The encoding the reader would use for a text that begins with these bytes: UTF-8 after a
// byte-order mark, the declared one when the declaration names UTF-8 or ISO-8859-1, else
// UTF-8 when the bytes are valid UTF-8 (a sequence cut at the end counts as valid) and
// Latin-1 when not.
XmlEncoding XmlGuessEncoding(std::string_view head);
