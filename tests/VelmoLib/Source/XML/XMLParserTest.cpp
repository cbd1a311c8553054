/*
 * Tests a pull parser for XML on top of libxml2: the caller steps down into a child, reads its
 * attributes and text, and steps back up. The position moves forward through a stream, so whatever
 * UpToParent passes over is gone. WalkElement shows the order of calls for a full walk:
 * DownToChild, ReadAllAttributes, ReadText, the children, then UpToParent. A faulty document
 * surfaces as a thrown int, -50 where the tests check its value, in the middle of the walk.
 * TempFile supplies real files for the tests about content outside the document.
 */
#include "XMLParser.h"

#include <gtest/gtest.h>

#include "XMLTestSupport.h"
#include "TemporaryFolder.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Velmo::AttributePair;
using Velmo::Parser;

// A parser together with the stream it reads.
struct Document {
    explicit Document(std::string const& text, Parser::Validate validate = Parser::kDontValidate)
        : in(text), parser(in, validate)
    {
    }
    // Must stay declared before parser: members are built in declaration order, and the
    // constructor of parser receives this stream. Destruction runs the other way round, so the
    // parser goes before its stream.
    std::istringstream in;
    Parser parser;
};

// Reads every element and its text front to back, the way the item reader
// walks a document; answers the texts read, in document order.
void WalkElement(Parser& parser, std::string& texts)
{
    while (parser.DownToChild()) {
        std::vector<AttributePair> attributes;
        parser.ReadAllAttributes(attributes);
        // Has to come before the recursion: while text stands unread in front of a child,
        // DownToChild answers false and the children would be missed. One call per element means
        // that text after a child is not collected.
        texts += parser.ReadText().utf8_str();
        WalkElement(parser, texts);
        // Balances the successful DownToChild of this round and skips whatever the recursion left
        // unread.
        parser.UpToParent();
    }
}

// Joins the texts without a separator, so elements holding 1 and 2 give "12". An int thrown by the
// parser passes through to the caller, and the texts gathered so far are lost.
std::string WalkAll(std::string const& text, Parser::Validate validate = Parser::kDontValidate)
{
    Document document(text, validate);
    std::string texts;
    WalkElement(document.parser, texts);
    return texts;
}

// Gives well-formed nesting: a depth of 2 yields two start tags followed by two end tags.
std::string Nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<x>";
    }
    for (int i = 0; i < depth; ++i) {
        text += "</x>";
    }
    return text;
}

// A file in a fresh folder, removed with the folder at the end of the test.
class TempFile {
public:
    TempFile(char const* name, std::string const& content)
    {
        fFolder = testing_helpers::MakeTemporaryFolder("velmo-xml-");
        fPath = fFolder + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the content is written out
        // before a test uses the path.
        std::ofstream(fPath) << content;
    }
    ~TempFile()
    {
        // The file has to go first, because rmdir removes only an empty folder.
        std::remove(fPath.c_str());
        rmdir(fFolder.c_str());
    }
    std::string const& Path() const { return fPath; }

private:
    std::string fFolder;
    std::string fPath;
};

TEST(XMLParserTest, WalksChildrenInOrderAndFinishesTheContent)
{
    Document document("<root><a/><b>hi</b><c></c></root>");
    Parser& parser = document.parser;

    ASSERT_TRUE(parser.DownToChild());
    EXPECT_EQ(parser.CurrentElement().LocalName(), "root");

    ASSERT_TRUE(parser.DownToChild());
    EXPECT_EQ(parser.CurrentElement().LocalName(), "a");
    EXPECT_TRUE(parser.ReadText().empty());
    // A refused step down needs no UpToParent of its own; the single call below leaves a.
    EXPECT_FALSE(parser.DownToChild()) << "an empty element has no children";
    parser.UpToParent();

    ASSERT_TRUE(parser.DownToChild());
    EXPECT_EQ(parser.CurrentElement().LocalName(), "b");
    EXPECT_EQ(parser.ReadText(), Ascii("hi"));
    parser.UpToParent();

    ASSERT_TRUE(parser.DownToChild());
    EXPECT_EQ(parser.CurrentElement().LocalName(), "c");
    // Neither text nor children of c were asked for, and leaving it still works.
    parser.UpToParent();

    EXPECT_FALSE(parser.DownToChild());
    EXPECT_FALSE(parser.DownToChild()) << "a finished element stays finished";
    parser.UpToParent();
    EXPECT_FALSE(parser.DownToChild()) << "the document has ended";
}

TEST(XMLParserTest, ReadTextTakesTheTextUpToTheFirstInterruption)
{
    struct Case {
        char const* what;
        char const* document;
        char const* expected; // UTF-8
    };
    Case const cases[] = {
        {"plain text", "<r>hello world</r>", "hello world"},
        {"the stand-in for one blank", "<r>XML_SPACE_ENCODE</r>", " "},
        {"the stand-in inside longer text stays", "<r>aXML_SPACE_ENCODE</r>", "aXML_SPACE_ENCODE"},
        {"blanks only read as empty", "<r>   \n\t </r>", ""},
        {"an empty-element tag", "<r/>", ""},
        {"a comment ends the text", "<r>one<!-- note -->two</r>", "one"},
        {"a processing instruction ends the text", "<r>one<?pi data?>two</r>", "one"},
        {"a leading comment is passed over", "<r><!-- note -->two</r>", "two"},
        {"a child element ends the text", "<r>pre<k/>post</r>", "pre"},
        {"CDATA joins the text", "<r>a<![CDATA[<b>]]>c</r>", "a<b>c"},
        {"character references are decoded", "<r>a&amp;b&lt;&#x20AC;&#233;</r>", "a&b<\xE2\x82\xAC\xC3\xA9"},
        {"UTF-8 text", "<r>Schlie\xC3\x9F" "en</r>", "Schlie\xC3\x9F" "en"},
    };
    for (Case const& test : cases) {
        Document document(test.document);
        ASSERT_TRUE(document.parser.DownToChild()) << test.what;
        EXPECT_EQ(document.parser.ReadText(), Utf8(test.expected)) << test.what;
    }
}

TEST(XMLParserTest, TextBeforeTheFirstChildHidesTheChildren)
{
    Document document("<root>stray<a>x</a><b/></root>");
    Parser& parser = document.parser;
    ASSERT_TRUE(parser.DownToChild());
    // The refused step does not consume the text, so ReadText can still return it afterwards.
    EXPECT_FALSE(parser.DownToChild());
    EXPECT_EQ(parser.ReadText(), Ascii("stray"));
    parser.UpToParent();
    EXPECT_FALSE(parser.DownToChild()) << "the rest of the root was skipped";
}

TEST(XMLParserTest, UpToParentSkipsWhateverIsUnread)
{
    // a holds a nested subtree with empty elements at several depths; leaving a
    // at each point of its walk must land on z next.
    std::string const text = "<r><a k='1'><b><c/><d>t<e/></d></b><f/>tail</a><z/></r>";
    // Round 0 leaves a at once, round 1 leaves it after visiting b, and round 2 after visiting c
    // inside b as well. A skip that miscounted the nested or empty elements could stop at f or
    // leave r too early, and the next child would not be z.
    for (int readBeforeLeaving = 0; readBeforeLeaving < 3; ++readBeforeLeaving) {
        Document document(text);
        Parser& parser = document.parser;
        ASSERT_TRUE(parser.DownToChild());
        ASSERT_TRUE(parser.DownToChild());
        ASSERT_EQ(parser.CurrentElement().LocalName(), "a");
        if (readBeforeLeaving >= 1) {
            ASSERT_TRUE(parser.DownToChild());
            EXPECT_EQ(parser.CurrentElement().LocalName(), "b");
            if (readBeforeLeaving >= 2) {
                ASSERT_TRUE(parser.DownToChild());
                EXPECT_EQ(parser.CurrentElement().LocalName(), "c");
                parser.UpToParent();
            }
            parser.UpToParent();
        }
        parser.UpToParent();
        ASSERT_TRUE(parser.DownToChild()) << readBeforeLeaving;
        EXPECT_EQ(parser.CurrentElement().LocalName(), "z") << readBeforeLeaving;
        parser.UpToParent();
        EXPECT_FALSE(parser.DownToChild()) << readBeforeLeaving;
    }
}

TEST(XMLParserTest, ReadAllAttributesResizesTheListToTheElement)
{
    Document document("<r><a one='1' two='zwei' three='&amp;3'/><b/><c xmlns='urn:x' q='v'/></r>");
    Parser& parser = document.parser;
    ASSERT_TRUE(parser.DownToChild());

    // Five old entries show that the list is cut to fit: three remain for a and none for b.
    std::vector<AttributePair> list(5, AttributePair{Ascii("old"), Ascii("old")});
    ASSERT_TRUE(parser.DownToChild());
    EXPECT_TRUE(parser.ReadAllAttributes(list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, Ascii("one"));
    EXPECT_EQ(list[0].value, Ascii("1"));
    EXPECT_EQ(list[1].name, Ascii("two"));
    EXPECT_EQ(list[1].value, Ascii("zwei"));
    EXPECT_EQ(list[2].value, Ascii("&3"));
    EXPECT_EQ(parser.CurrentElement().LocalName(), "a") << "the reader is back on the element";
    parser.UpToParent();

    ASSERT_TRUE(parser.DownToChild());
    // False means that the element has no attributes; it is not an error, and the list is emptied.
    EXPECT_FALSE(parser.ReadAllAttributes(list));
    EXPECT_TRUE(list.empty());
    parser.UpToParent();

    ASSERT_TRUE(parser.DownToChild());
    EXPECT_TRUE(parser.ReadAllAttributes(list));
    // The entries follow document order, so the declaration comes first and q second. The same
    // declaration also supplies the namespace URI of the element.
    ASSERT_EQ(list.size(), 2u) << "a namespace declaration counts as an attribute";
    EXPECT_EQ(list[0].name, Ascii("xmlns"));
    EXPECT_EQ(parser.CurrentElement().NamespaceURI(), "urn:x");
    EXPECT_EQ(parser.CurrentElement().LocalName(), "c");
}

TEST(XMLParserTest, FindAttributeInListTakesTheFirstExactMatch)
{
    // "name" occurs twice and also with a capital, so the cases can tell the first match from the
    // last and an exact comparison from one that ignores case.
    std::vector<AttributePair> const list = {
        {Ascii("name"), Ascii("first")},
        {Ascii("Name"), Ascii("capital")},
        {Ascii("name"), Ascii("second")},
        {Ascii("empty"), UString()},
    };
    struct Case {
        char const* name;
        bool found;
        char const* value;
    };
    Case const cases[] = {
        {"name", true, "first"}, {"Name", true, "capital"}, {"empty", true, ""},
        {"NAME", false, "untouched"}, {"nam", false, "untouched"}, {"", false, "untouched"},
    };
    for (Case const& test : cases) {
        // A miss must leave this text alone. The attribute "empty" is found with an empty value,
        // so callers have to go by the returned bool and not by the content of value.
        UString value = Ascii("untouched");
        EXPECT_EQ(Velmo::FindAttributeInList(list, Ascii(test.name), value), test.found) << test.name;
        EXPECT_EQ(value, Ascii(test.value)) << test.name;
    }
    UString value = Ascii("untouched");
    EXPECT_FALSE(Velmo::FindAttributeInList({}, Ascii("name"), value));
    EXPECT_EQ(value, Ascii("untouched"));
}

TEST(XMLParserTest, NamesKeepTheirPartsAndCheckOnlyOnRequest)
{
    // The parts go in as UString here and as C strings below; either way they come back as UTF-8.
    Velmo::Name const fromUStrings(Utf8("caf\xC3\xA9"), Ascii("urn:a"));
    EXPECT_EQ(fromUStrings.LocalName(), "caf\xC3\xA9");
    EXPECT_EQ(fromUStrings.NamespaceURI(), "urn:a");
    // A null namespace reads as the empty string.
    EXPECT_EQ(Velmo::Name("x", nullptr).NamespaceURI(), "");
    EXPECT_EQ(Velmo::Name("x").LocalName(), "x");

    struct Case {
        char const* local;
        bool valid;
    };
    // Constructing a Name accepts text that is no XML name, and Valid does the check. A leading
    // digit, a blank inside or an empty name fails, while a letter outside ASCII is fine.
    Case const cases[] = {
        {"TEXT", true}, {"_a-b.c", true}, {"caf\xC3\xA9", true}, {"1abc", false}, {"a b", false}, {"", false},
    };
    for (Case const& test : cases) {
        EXPECT_EQ(Velmo::Name(test.local).Valid(), test.valid) << test.local;
    }
}

TEST(XMLParserTest, FaultyDocumentsThrowMinus50)
{
    struct Case {
        char const* what;
        std::string document;
    };
    // Two of these are well formed and must fail all the same: the relative namespace URI, for
    // which the library gives just a warning, and Nested(300), which fails on depth alone. In the
    // ill-formed UTF-8, C3 announces a second byte, but 28 is no continuation byte.
    Case const cases[] = {
        {"empty input", ""},
        {"mismatched end tag", "<r><a></r>"},
        {"truncated document", "<r><a>text"},
        {"duplicate attribute", "<r a='1' a='2'/>"},
        {"reference to a surrogate", "<r>&#xD800;</r>"},
        {"undeclared entity", "<r>&nothing;</r>"},
        {"ill-formed UTF-8", "<r>\xC3\x28</r>"},
        {"a warning only: relative namespace URI", "<r xmlns='relative'><a>x</a></r>"},
        {"nesting deeper than the parser's limit", Nested(300)},
    };
    for (Case const& test : cases) {
        // The failure is recorded inside the try block, right after the walk, so a document that
        // reads through without an exception is reported too.
        try {
            WalkAll(test.document);
            ADD_FAILURE() << test.what << ": no exception";
        } catch (int error) {
            EXPECT_EQ(error, -50) << test.what;
        }
    }
}

TEST(XMLParserTest, AFailedReaderCallKeepsFailing)
{
    // The end tag of r arrives while b is still open, which is a fault that comes after a complete
    // first child.
    Document document("<r><a>x</a><b></r>");
    Parser& parser = document.parser;
    std::string texts;
    EXPECT_THROW(WalkElement(parser, texts), int);
    EXPECT_NE(parser.LastError().kind, Parser::kNoError);
    EXPECT_EQ(parser.LastError().line, 1);
    // The parser does not recover after a fault. Were these calls to answer false or an empty
    // text, a caller could take the broken document for one that had simply ended.
    EXPECT_THROW(parser.DownToChild(), int);
    EXPECT_THROW(parser.ReadText(), int);
}

// A stream buffer that hands out its text and then reports a read failure.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::string text) : fText(std::move(text)) {}

protected:
    // The first call hands out the whole text and the next one throws. The reading functions of
    // istream catch such an exception and set badbit, which separates this case from a plain end
    // of input. The text must not be empty, since its first character is the result.
    int_type underflow() override
    {
        if (fDelivered) {
            throw std::ios_base::failure("device gone");
        }
        fDelivered = true;
        // The get area points straight into fText without a copy, so the string must stay
        // unchanged while the buffer is in use.
        setg(fText.data(), fText.data(), fText.data() + fText.size());
        return traits_type::to_int_type(fText[0]);
    }

private:
    std::string fText;
    bool fDelivered = false;
};

TEST(XMLParserTest, AStreamThatFailsPartWayIsAnErrorNotAnEnd)
{
    // The stream borrows this buffer and the parser borrows the stream, so the three are declared
    // in that order and destroyed in reverse.
    FailingBuffer buffer("<r><a>complete</a><b>cut");
    std::istream in(&buffer);
    Parser parser(in, Parser::kDontValidate);
    std::string texts;
    EXPECT_THROW(WalkElement(parser, texts), int);
}

TEST(XMLParserTest, ReadsDocumentsLongerThanOneBlock)
{
    std::string text = "<r>";
    for (int i = 0; i < 5000; ++i) {
        text += "<e>" + std::to_string(i) + "</e>";
    }
    text += "<last>" + std::string(100000, 'x') + "</last></r>";
    std::string const texts = WalkAll(text);
    // 18890 is the number of digits in 0 to 4999: 10 numbers with one digit, 90 with two, 900 with
    // three and 4000 with four make 10 + 180 + 2700 + 16000. The 100000 is the long last text.
    EXPECT_EQ(texts.size(), 100000u + 18890u);
    // The numbers 0 to 10 joined make twelve characters, which checks that the elements came in
    // order.
    EXPECT_EQ(texts.substr(0, 12), "012345678910");
}

// What a document that names outside content reads as: references to external
// entities stay unexpanded (the text stops there), and a document that needs its
// external definitions, or is validated without them, fails.
TEST(XMLParserTest, ExternalEntitiesAndDefinitionsStayOutside)
{
    // Both files exist, so when their content is absent from the result, the parser did not fetch
    // it; a missing file cannot be the reason.
    TempFile const secret("secret.txt", "TOPSECRET");
    TempFile const definitions("outside.dtd", "<!ENTITY e 'TOPSECRET'>");
    std::string const entity = "<!ENTITY e SYSTEM 'file://" + secret.Path() + "'>";
    std::string const outside = "<!DOCTYPE r SYSTEM 'file://" + definitions.Path() + "'><r>a&e;b</r>";
    std::string const network = "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/outside.dtd'><r>ab</r>";
    struct Case {
        char const* what;
        std::string document;
        Parser::Validate validate;
        char const* texts; // nullptr: throws -50
    };
    // An entity declared inside the document but stored outside ends the text at its reference:
    // "a" is read and "b" is not. Where the declaration of e itself lies in the outside file, the
    // reference is undefined and the document fails even without validation. The network document
    // refers to no entity, so it reads as "ab" unless validation asks for the definitions.
    Case const cases[] = {
        {"external entity", "<!DOCTYPE r [" + entity + "]><r>a&e;b</r>", Parser::kDontValidate, "a"},
        {"external entity, validated", "<!DOCTYPE r [<!ELEMENT r (#PCDATA)>" + entity + "]><r>a&e;b</r>",
         Parser::kValidate, "a"},
        {"external definitions", outside, Parser::kDontValidate, nullptr},
        {"external definitions, validated", outside, Parser::kValidate, nullptr},
        {"definitions on the network", network, Parser::kDontValidate, "ab"},
        {"definitions on the network, validated", network, Parser::kValidate, nullptr},
    };
    for (Case const& test : cases) {
        try {
            std::string const texts = WalkAll(test.document, test.validate);
            // Has to be an ASSERT: it leaves the test before the next line compares the text with
            // a null pointer.
            ASSERT_NE(test.texts, nullptr) << test.what << ": read " << texts;
            EXPECT_EQ(texts, test.texts) << test.what;
        } catch (int error) {
            EXPECT_EQ(error, -50) << test.what;
            EXPECT_EQ(test.texts, nullptr) << test.what << ": threw";
        }
    }
}

// Every file or URL the XML library opens for a document goes through its
// entity loader. Ours passes none on while our parser reads, even when another
// loader was installed after it; other users of the library keep theirs.
std::vector<std::string> gLoadedURLs;

// Notes the URL and then opens it in the usual way, so another user of the library still gets its
// file while the test can count the loads.
xmlParserInputPtr RecordingLoader(char const* url, char const*, xmlParserCtxtPtr context)
{
    gLoadedURLs.push_back(url != nullptr ? url : "");
    return xmlNewInputFromFile(context, url);
}

TEST(XMLParserDeathTest, TheParserLoadsNothingFromOutside)
{
    // This style starts the test program afresh for the child process, so no earlier test has used
    // the parser or the library there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in a child process because the entity loader is a setting of the whole process and
    // would outlast the test. The first walk lets our parser set itself up before RecordingLoader
    // is installed over it. The inner braces destroy the temporary files before std::exit, which
    // does not unwind the stack, and the exit code carries failures in the child back to the
    // parent.
    EXPECT_EXIT(
        {
            {
                TempFile const secret("secret.txt", "TOPSECRET");
                std::string const document = "<!DOCTYPE r [<!ELEMENT r (#PCDATA)><!ENTITY e SYSTEM 'file://"
                    + secret.Path() + "'>]><r>a&e;b</r>";
                WalkAll("<first/>");
                xmlSetExternalEntityLoader(RecordingLoader);
                for (Parser::Validate validate : {Parser::kDontValidate, Parser::kValidate}) {
                    // The entity names a file that exists, so an attempt to load it through the
                    // installed loader would show up in gLoadedURLs.
                    WalkAll(document, validate);
                }
                EXPECT_TRUE(gLoadedURLs.empty()) << gLoadedURLs.front();

                TempFile const other("other.xml", "<other>kept</other>");
                xmlDocPtr const loaded = xmlReadFile(other.Path().c_str(), nullptr, XML_PARSE_NONET);
                EXPECT_NE(loaded, nullptr);
                xmlFreeDoc(loaded);
                EXPECT_EQ(gLoadedURLs.size(), 1u) << "other users of the library keep their loader";
            }
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(XMLParserTest, ValidationChecksAgainstTheInternalSubset)
{
    // Allows r to hold a elements and a to hold text. A document with b is well formed but breaks
    // this rule, so it throws when validated and reads as "x" when not.
    std::string const dtd = "<!DOCTYPE r [<!ELEMENT r (a*)><!ELEMENT a (#PCDATA)>]>";
    EXPECT_EQ(WalkAll(dtd + "<r><a>x</a></r>", Parser::kValidate), "x");
    EXPECT_THROW(WalkAll(dtd + "<r><b>x</b></r>", Parser::kValidate), int);
    EXPECT_EQ(WalkAll(dtd + "<r><b>x</b></r>", Parser::kDontValidate), "x");
}

} // namespace
