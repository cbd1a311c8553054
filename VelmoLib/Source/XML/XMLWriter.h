#pragma once

// The framework's XML writer, the counterpart of Velmo::Parser: elements,
// attributes, text and comments, laid out with one element per line and tab
// indents while the current output mode is the formatted mode 0.
//
// Failures: a call the XML library refuses is logged and thrown as the int -50.
// Thread: one thread at a time per writer.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "UString.h"
#include "XMLParser.h"

struct _xmlTextWriter;

namespace Velmo {

// True when every code point of the text is an XML character; the empty text is.
bool IsValidString(UString const& text);

class Writer {
public:
    enum Mode : int32_t { kFormatted = 0, kUnformatted = 1 };

    // Starts a UTF-8 document on `out`, which must outlive the writer; the mode
    // stack holds kFormatted.
    explicit Writer(std::ostream& out);
    ~Writer();

    Writer(Writer const&) = delete;
    Writer& operator=(Writer const&) = delete;

    int32_t GetCurrentMode() const { return fModes.back(); }
    void PushMode(int32_t mode) { fModes.push_back(mode); }
    // The bottom mode stays.
    void PopMode();

    void Indent() { ++fIndentLevel; }
    void Unindent() { --fIndentLevel; }
    // A raw line feed and one tab per indent level.
    void NewLine();

    void StartElement(Name const& name);
    void EndElement(Name const& name);
    void Attribute(Name const& name, UString const& value);
    // Escaped text; a text of exactly one blank is written as "XML_SPACE_ENCODE",
    // which the parser reads back as the blank. Expects IsValidString text.
    void Write(UString const& text);
    // Expects IsValidString text without "--".
    void Comment(UString const& text);

    // Closes every open element, ends the document and flushes it to the stream.
    void EndDocument();

private:
    static int WriteCallback(void* context, char const* buffer, int len);
    void Check(int result, int line) const;

    _xmlTextWriter* fWriter = nullptr;
    std::vector<int32_t> fModes{kFormatted};
    int32_t fIndentLevel = 0;
    bool fNewLinePending = false;
};

} // namespace Velmo
