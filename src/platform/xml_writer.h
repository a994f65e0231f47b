// The XML writer: turns an XmlNode tree into text or a file that the reader reads back into
// an equal tree. Layout (with indent on): an optional UTF-8 byte-order mark, the declaration
// <?xml version="1.0" encoding="utf-8"?> (or encoding="ISO-8859-1"), then one element per line,
// one TAB per nesting level, LF line ends. An element with neither text nor children is
// written as <NAME a="1" />; one with text only as <NAME a="1">text</NAME>; one with children
// as a start tag, its text, the children on their own lines and the end tag on its own line.
//
// Escapes: & < > " and TAB, LF, CR in attribute values; & < > and CR in text (as character
// references, so values come back unchanged); in an element with children also the white
// space ending its text, which the reader would otherwise take for indentation. In Latin-1
// mode characters beyond U+00FF are written as numeric references. Characters XML cannot
// carry (control characters other than TAB, LF, CR; malformed UTF-8) are written as U+FFFD.
// Names are written as they are; one the reader could not read back fails the write.
#pragma once

#include "platform/xml_node.h"

#include <string>

struct XmlWriteOptions
{
    XmlEncoding encoding = XmlEncoding::Utf8;
    bool byteOrderMark = true; // UTF-8 mode only
    bool declaration = true;
    bool indent = true; // false: no line ends or TABs at all
};

enum class XmlWriteError
{
    None = 0,
    NoRoot,      // a null handle, or a document node without exactly one child
    BadName,     // empty, or holding a character that ends a name
    OpenFailed,  // the file could not be created
    WriteFailed, // writing, closing or replacing the file failed
};

// "Error: unable to open file for writing", "Error: cannot write into file", ...
const char* XmlWriteErrorText(XmlWriteError code);

// The node is the root element, or a document node (as the reader returns) holding it.
XmlWriteError XmlWriteString(const XmlNode& root, std::string& out, const XmlWriteOptions& options = {});
// Convenience form: the text, or an empty string when the write fails.
std::string XmlToString(const XmlNode& root, const XmlWriteOptions& options = {});

// Writes through safe_file::Writer, so a failed write leaves an existing file whole and the
// target keeps its permission bits. `systemError` (may be null) gets the errno of a failure.
XmlWriteError XmlWriteFile(const XmlNode& root, const std::string& path, const XmlWriteOptions& options = {},
                           int* systemError = nullptr);
