#pragma once

#include <string>

namespace vorn {

// A node of an element's content. The kind codes are part of the interface: iterators, parser and
// builder dispatch on them.
class XmlContent {
public:
    static const int VALUE = 1;
    static const int ELEMENT = 2;
    static const int PROCESSING_INSTRUCTION = 3;
    static const int COMMENT = 4;

    virtual ~XmlContent();
    virtual int getContentType() const = 0;
};

// Element text, stored as it came: nothing is masked or converted here.
class XmlValue : public XmlContent {
public:
    explicit XmlValue(std::string text);

    int getContentType() const override;
    std::string getValue() const;
    // The text without a copy, for the parser and the builder.
    const std::string& text() const { return value; }

private:
    const std::string value;
};

class XmlComment : public XmlContent {
public:
    explicit XmlComment(std::string text);

    int getContentType() const override;
    std::string getComment() const;
    const std::string& text() const { return comment; }

private:
    const std::string comment;
};

} // namespace vorn
