// The storage behind XmlNode, shared by the node, the reader and the writer only.
// Callers outside src/platform use XmlNode.
#pragma once

#include "platform/xml_node.h"

struct XmlNodeData
{
    std::string name;
    std::string text;
    std::vector<XmlAttribute> attributes;
    std::vector<std::shared_ptr<XmlNodeData>> children;
    int line = 0;

    XmlNodeData() = default;
    XmlNodeData(const XmlNodeData&) = delete;
    XmlNodeData& operator=(const XmlNodeData&) = delete;
    // Releases the subtree without recursion, so a deep tree cannot exhaust the stack.
    ~XmlNodeData();
};

struct XmlNodeAccess
{
    static XmlNode Wrap(std::shared_ptr<XmlNodeData> data) { return XmlNode(std::move(data)); }
    static XmlNodeData* Data(const XmlNode& node) { return node.m_data.get(); }
};
