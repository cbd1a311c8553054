/*
 * Drives the XML writer into an in-memory string stream and compares the complete output with
 * literal text, so a change to a single tab or newline fails a test. Elements are opened and
 * closed in strictly nested order, attributes come before content, and EndDocument precedes each
 * look at the output. The last test needs no writer and checks the character rules of
 * IsValidString directly.
 */
#include "XMLWriter.h"

#include <gtest/gtest.h>

#include "XMLTestSupport.h"

#include <sstream>
#include <string>

namespace {

using Velmo::Name;
using Velmo::Writer;

std::string const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(XMLWriterTest, FormattedModePutsEachElementOnItsOwnIndentedLine)
{
    std::ostringstream out;
    {
        Writer writer(out);
        writer.StartElement(Name("list"));
        writer.StartElement(Name("item"));
        writer.Attribute(Name("name"), Ascii("a"));
        writer.Write(Ascii("text"));
        writer.EndElement(Name("item"));
        writer.StartElement(Name("group"));
        writer.StartElement(Name("empty"));
        writer.EndElement(Name("empty"));
        writer.EndElement(Name("group"));
        writer.EndElement(Name("list"));
        writer.EndDocument();
    }
    // The declaration ends its own line and each element starts with a newline, which leaves a
    // blank line between them. Tabs follow the depth, as with two for empty inside group inside
    // list. An end tag gets its own line only after child elements, so item closes right behind
    // its text.
    EXPECT_EQ(out.str(), kDeclaration
                             + "\n<list>"
                               "\n\t<item name=\"a\">text</item>"
                               "\n\t<group>"
                               "\n\t\t<empty/>"
                               "\n\t</group>"
                               "\n</list>\n");
}

TEST(XMLWriterTest, OtherModesWriteNoLayout)
{
    std::ostringstream out;
    Writer writer(out);
    EXPECT_EQ(writer.GetCurrentMode(), Writer::kFormatted);
    writer.PushMode(Writer::kUnformatted);
    EXPECT_EQ(writer.GetCurrentMode(), Writer::kUnformatted);
    writer.StartElement(Name("a"));
    writer.StartElement(Name("b"));
    writer.EndElement(Name("b"));
    writer.EndElement(Name("a"));
    writer.PopMode();
    // One push is followed by two pops; the second finds only the bottom mode and must leave it in
    // place.
    writer.PopMode();
    EXPECT_EQ(writer.GetCurrentMode(), Writer::kFormatted) << "the bottom mode stays";
    writer.EndDocument();
    EXPECT_EQ(out.str(), kDeclaration + "<a><b/></a>\n");
}

TEST(XMLWriterTest, TextsAreEscapedAndOneBlankIsEncoded)
{
    struct Case {
        char const* what;
        UString text;
        char const* written;
    };
    // The UTF-8 literal is split before "en" because a hex escape takes every hex digit that
    // follows, and the e would be read as part of \x9F.
    Case const cases[] = {
        {"markup characters", Ascii("a<b>&c"), "a&lt;b&gt;&amp;c"},
        {"one blank", Ascii(" "), "XML_SPACE_ENCODE"},
        {"two blanks stay", Ascii("  "), "  "},
        {"UTF-8 out", UString("Schlie\xC3\x9F" "en", UString::kUTF8), "Schlie\xC3\x9F" "en"},
    };
    for (Case const& test : cases) {
        std::ostringstream out;
        Writer writer(out);
        writer.PushMode(Writer::kUnformatted);
        writer.StartElement(Name("t"));
        writer.Attribute(Name("q"), Ascii("say \"hi\" & <go>"));
        writer.Write(test.text);
        writer.EndElement(Name("t"));
        writer.Comment(Ascii(" note "));
        writer.EndDocument();
        EXPECT_EQ(out.str(), kDeclaration + "<t q=\"say &quot;hi&quot; &amp; &lt;go&gt;\">" + test.written
                                 + "</t><!-- note -->\n")
            << test.what;
    }
}

TEST(XMLWriterTest, AnOutputThatFailsThrowsMinus50)
{
    std::ostringstream out;
    // The stream is bad before the writer first uses it, yet the element calls stand outside the
    // try block: the error may surface only in EndDocument.
    out.setstate(std::ios::badbit);
    Writer writer(out);
    writer.StartElement(Name("a"));
    writer.EndElement(Name("a"));
    try {
        writer.EndDocument();
        ADD_FAILURE() << "no exception";
    } catch (int error) {
        EXPECT_EQ(error, -50);
    }
}

TEST(XMLWriterTest, IsValidStringAcceptsOnlyXmlCharacters)
{
    struct Case {
        char const* what;
        UTF16String units;
        bool valid;
    };
    // Values sit on both sides of each range limit. The pair D83C DFB5 gives 0x10000 + (0x3C <<
    // 10) + 0x3B5 = 0x1F3B5, while either half alone is invalid.
    Case const cases[] = {
        {"empty", {}, true},
        {"tab, line feed, return", {0x09, 0x0A, 0x0D}, true},
        {"ASCII and the top of the first range", {0x20, 0x41, 0xD7FF}, true},
        {"private use and U+FFFD", {0xE000, 0xFFFD}, true},
        {"a surrogate pair (U+1F3B5)", {0xD83C, 0xDFB5}, true},
        {"the last code point", {0xDBFF, 0xDFFF}, true},
        {"NUL", {0x41, 0x00}, false},
        {"another control character", {0x1F}, false},
        {"U+FFFE", {0xFFFE}, false},
        {"U+FFFF", {0xFFFF}, false},
        {"a lone high surrogate", {0x41, 0xD800}, false},
        {"a lone low surrogate", {0xDC00, 0x41}, false},
    };
    for (Case const& test : cases) {
        EXPECT_EQ(Velmo::IsValidString(UString(test.units)), test.valid) << test.what;
    }
}

} // namespace
