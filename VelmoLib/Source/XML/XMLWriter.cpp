/*
 * Produces an XML document by driving libxml2's text writer, whose output goes through
 * WriteCallback into a std::ostream. The constructor opens the document, elements and text follow,
 * and EndDocument closes and flushes it; Check turns a refused library call into a failure. Layout
 * rests on the mode stack, the indent level and a flag for a pending line break, so an element
 * should end in the mode it started in, or the indent level drifts.
 */
#include "XMLWriter.h"
#include "XmlLibrary.h"

#include <ostream>
#include <string>

#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include "XMLFailure.h"

namespace Velmo {

namespace {

constexpr char const* kSourceUnit = "VelmoLib/Source/XML/XMLWriter";

xmlChar const* Bytes(std::string const& text)
{
    // The pointer is valid only as long as the string; a temporary passed in lives until the end
    // of the caller's full expression.
    return AsXmlChars(text.c_str());
}

bool IsXmlCharacter(uint32_t codePoint)
{
    return codePoint == 0x09 || codePoint == 0x0A || codePoint == 0x0D || (codePoint >= 0x20 && codePoint <= 0xD7FF)
        || (codePoint >= 0xE000 && codePoint <= 0xFFFD) || (codePoint >= 0x10000 && codePoint <= 0x10FFFF);
}

} // namespace

bool IsValidString(UString const& text)
{
    // utf32_str stops at an unpaired surrogate, which is no character at all,
    // so a shorter result means the text is not valid.
    UTF32String const codePoints = text.utf32_str();
    uint32_t units = 0;
    for (uint32_t codePoint : codePoints) {
        if (!IsXmlCharacter(codePoint)) {
            return false;
        }
        // Counts UTF-16 units, two for a code point beyond 0xFFFF. An 'a', a lone surrogate and a
        // 'b' convert to just 'a': 1 unit against a length of 3, so the text is refused.
        units += codePoint >= 0x10000 ? 2 : 1;
    }
    return units == text.length();
}

Writer::Writer(std::ostream& out)
{
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(WriteCallback, nullptr, &out, nullptr);
    if (buffer == nullptr) {
        FailString(kSourceUnit, __LINE__);
    }
    XmlLibraryInitialize();
    fWriter = xmlNewTextWriter(buffer);
    if (fWriter == nullptr) {
        // The writer owns the buffer only once it has been created; until then it must be closed
        // here.
        xmlOutputBufferClose(buffer);
        FailString(kSourceUnit, __LINE__);
    }
    Check(xmlTextWriterStartDocument(fWriter, nullptr, "UTF-8", nullptr), __LINE__);
}

Writer::~Writer()
{
    // Also closes the output buffer, which can still write to the stream.
    xmlFreeTextWriter(fWriter);
}

int Writer::WriteCallback(void* context, char const* buffer, int len)
{
    auto* out = static_cast<std::ostream*>(context);
    // An exception must not pass through the C library's frames, so it becomes the error result
    // -1.
    try {
        out->write(buffer, len);
        return out->good() ? len : -1;
    } catch (...) {
        return -1;
    }
}

void Writer::Check(int result, int line) const
{
    if (result == -1) {
        FailString(kSourceUnit, line);
    }
}

void Writer::PopMode()
{
    // GetCurrentMode reads the last entry, so the stack must never become empty.
    if (fModes.size() > 1) {
        fModes.pop_back();
    }
}

void Writer::NewLine()
{
    fNewLinePending = true;
    // A negative level counts as 0; cast directly to size_t it would ask for an enormous string.
    std::string const raw = "\n" + std::string(static_cast<size_t>(fIndentLevel > 0 ? fIndentLevel : 0), '\t');
    Check(xmlTextWriterWriteRaw(fWriter, Bytes(raw)), __LINE__);
}

void Writer::StartElement(Name const& name)
{
    bool const formatted = GetCurrentMode() == kFormatted;
    if (formatted) {
        NewLine();
    }
    Check(xmlTextWriterStartElement(fWriter, Bytes(name.LocalName())), __LINE__);
    // Cleared after NewLine has set it. An element without child elements thus ends on its own
    // line, while a formatted child sets the flag again as it ends and moves the parent's end tag
    // to a new line.
    fNewLinePending = false;
    if (formatted) {
        Indent();
    }
}

void Writer::EndElement(Name const&)
{
    bool const formatted = GetCurrentMode() == kFormatted;
    if (formatted) {
        // Comes before the line break so that the end tag gets the same indent as its start tag.
        Unindent();
        if (fNewLinePending) {
            NewLine();
        }
    }
    Check(xmlTextWriterEndElement(fWriter), __LINE__);
    if (formatted) {
        fNewLinePending = true;
    }
}

void Writer::Attribute(Name const& name, UString const& value)
{
    Check(xmlTextWriterWriteAttribute(fWriter, Bytes(name.LocalName()), Bytes(value.utf8_str())),
          __LINE__);
}

void Writer::Write(UString const& text)
{
    std::string const bytes = text == UString(" ", UString::kASCII) ? std::string(kSpaceEncodeText) : text.utf8_str();
    Check(xmlTextWriterWriteString(fWriter, Bytes(bytes)), __LINE__);
}

void Writer::Comment(UString const& text)
{
    Check(xmlTextWriterWriteComment(fWriter, Bytes(text.utf8_str())), __LINE__);
}

void Writer::EndDocument()
{
    Check(xmlTextWriterEndDocument(fWriter), __LINE__);
    // Buffered bytes reach the stream here, so a stream error may first show up in this call.
    Check(xmlTextWriterFlush(fWriter), __LINE__);
}

} // namespace Velmo
