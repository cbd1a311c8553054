/*
 * Checks how XML documents become containers, how resource files are found, and how localised
 * strings are looked up. Most tests put a few elements into a document with InStrings, parse it
 * with Read and compare either single values or the listing made by Describe. The resource tests
 * go through real files in a folder that ResourceFolder creates and announces in an environment
 * variable before the first lookup. The string lookups keep their table for the life of the
 * process, so each of those scenarios runs in its own child process and writes its file there.
 */
#include "XMLSerializableUtils.h"

#include <gtest/gtest.h>

#include "XMLTestSupport.h"
#include "TemporaryFolder.h"

#include <boost/pointer_cast.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using boost::shared_ptr;
using Velmo::ContainerItem;
using Velmo::Item;

constexpr uint32_t kFrench = Velmo::FourCharCode("frfr");

shared_ptr<ContainerItem> Read(std::string const& document, uint32_t language = Velmo::kDefaultLanguage)
{
    std::istringstream in(document);
    return Velmo::ReadContainerFromFile(&in, language);
}

// The items of a container as "TYPE name=text" lines, in order.
std::string Describe(shared_ptr<ContainerItem> const& container)
{
    std::string lines;
    // GetNthItem answers null past the end, and that ends the loop.
    for (uint32_t i = 0; shared_ptr<Item> item = container->GetNthItem(i); ++i) {
        lines += OSTypeToUString(item->GetType()).utf8_str() + " " + item->GetName().utf8_str();
        // Only texts and 32-bit numbers show a value. Other items appear with type and name alone,
        // and the children of a nested container are not listed, so a case that depends on those
        // needs its own checks.
        if (auto const text = Velmo::UStringFromItem(item)) {
            lines += "=" + text->GetValue().utf8_str();
        } else if (auto const number = boost::dynamic_pointer_cast<Velmo::SInt32Item>(item)) {
            lines += "=" + std::to_string(number->GetValue());
        }
        lines += "\n";
    }
    return lines;
}

// The named XSET is the container that Read returns, so the given elements become its items. The
// root around it is needed because the root itself is not returned.
std::string InStrings(std::string const& items)
{
    return "<resource_list><XSET name='strings'>" + items + "</XSET></resource_list>";
}

TEST(XMLSerializableUtilsTest, ReadsTheFirstContainerOfTheDocument)
{
    // The declaration, the comment and the line breaks before the first container must not get in
    // the way, and the second container is ignored. Item "b" shows that a text may come from the
    // value attribute instead of the content.
    shared_ptr<ContainerItem> const strings =
        Read("<?xml version='1.0'?>\n<!-- resource -->\n<resource_list>\n"
             "  <XSET name='strings'>\n"
             "    <TEXT name='a'>Alpha</TEXT>\n"
             "    <TEXT name='b' value='Beta'/>\n"
             "  </XSET>\n"
             "  <XSET name='second'/>\n"
             "</resource_list>\n");
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(strings->GetName(), Ascii("strings"));
    EXPECT_EQ(strings->GetUStringItem(Ascii("a"))->GetValue(), Ascii("Alpha"));
    EXPECT_EQ(strings->GetUStringItem(Ascii("b"))->GetValue(), Ascii("Beta"));
    EXPECT_EQ(strings->GetUStringItem(Ascii("c")), nullptr);
    EXPECT_FALSE(strings->HasChanged());
}

TEST(XMLSerializableUtilsTest, NoContainerFirstGivesAnEmptyResult)
{
    struct Case {
        char const* what;
        char const* document;
    };
    // The first item found decides the result, so the container behind the text is not searched
    // for. An XSET without a name is no item either: its child "t" counts as the first item, and
    // that is a text.
    Case const cases[] = {
        {"root without children", "<resource_list/>"},
        {"first item is a text", "<resource_list><TEXT name='t'>x</TEXT><XSET name='s'/></resource_list>"},
        {"only nameless wrappers", "<resource_list><XSET><TEXT name='t'>x</TEXT></XSET></resource_list>"},
        {"the container is for another platform",
         "<resource_list><XSET name='s' platform='Linx'><TEXT name='t'>x</TEXT></XSET></resource_list>"},
    };
    for (Case const& test : cases) {
        EXPECT_EQ(Read(test.document), nullptr) << test.what;
    }
    EXPECT_EQ(Velmo::ReadContainerFromFile(nullptr, Velmo::kDefaultLanguage), nullptr);
}

TEST(XMLSerializableUtilsTest, LanguagesSelectWhichItemsStay)
{
    struct Case {
        char const* what;
        std::string items;
        uint32_t language;
        char const* expected;
    };
    // A request keeps the default items and those in the requested language, and drops the rest. A
    // requested item takes the place of a default one only if that one came directly before it
    // with the same name and type: "en" followed by "fr" leaves just a=fr. With a dropped "dede"
    // element in between, both a=en and a=fr stay.
    Case const cases[] = {
        {"the requested language replaces the default item before it",
         "<TEXT name='a'>en</TEXT><TEXT name='a' lang='frfr'>fr</TEXT>", kFrench, "TEXT a=fr\n"},
        {"the default request keeps only default items",
         "<TEXT name='a'>en</TEXT><TEXT name='a' lang='frfr'>fr</TEXT>", Velmo::kDefaultLanguage, "TEXT a=en\n"},
        {"an explicit enus counts as the default",
         "<TEXT name='a' lang='enus'>en</TEXT><TEXT name='b' lang='dede'>de</TEXT>", Velmo::kDefaultLanguage,
         "TEXT a=en\n"},
        {"a dropped item in between keeps the default",
         "<TEXT name='a'>en</TEXT><TEXT name='a' lang='dede'>de</TEXT><TEXT name='a' lang='frfr'>fr</TEXT>", kFrench,
         "TEXT a=en\nTEXT a=fr\n"},
        {"a replacement needs the same name",
         "<TEXT name='a'>en</TEXT><TEXT name='b' lang='frfr'>fr</TEXT>", kFrench, "TEXT a=en\nTEXT b=fr\n"},
        {"a replacement needs the same type",
         "<SINT name='a' value='1'/><TEXT name='a' lang='frfr'>fr</TEXT>", kFrench, "SINT a=1\nTEXT a=fr\n"},
        {"two default items of one name both stay",
         "<TEXT name='a'>one</TEXT><TEXT name='a'>two</TEXT>", Velmo::kDefaultLanguage, "TEXT a=one\nTEXT a=two\n"},
        {"a two-letter code is another language",
         "<TEXT name='a' lang='en'>short</TEXT>", Velmo::kDefaultLanguage, ""},
    };
    for (Case const& test : cases) {
        shared_ptr<ContainerItem> const strings = Read(InStrings(test.items), test.language);
        // A container whose items were all dropped is still returned, as in the last case, where
        // the expected listing is empty.
        ASSERT_NE(strings, nullptr) << test.what;
        EXPECT_EQ(Describe(strings), test.expected) << test.what;
    }

    shared_ptr<ContainerItem> const twoDefaults =
        Read(InStrings("<TEXT name='a'>one</TEXT><TEXT name='a'>two</TEXT>"));
    EXPECT_EQ(twoDefaults->GetUStringItem(Ascii("a"))->GetValue(), Ascii("two")) << "lookups find the later one";
}

TEST(XMLSerializableUtilsTest, ElementsOfAnotherPlatformAreSkippedWithTheirContent)
{
    // The child of the skipped wrapper must vanish with it, although a wrapper without a platform
    // would pass its children up to the container. Items marked MacX are kept just like those with
    // no platform at all.
    shared_ptr<ContainerItem> const strings = Read(InStrings(
        "<TEXT name='mac' platform='MacX'>read</TEXT>"
        "<TEXT name='win' platform='Wind'>skipped</TEXT>"
        "<XSET name='group' platform='Wind'><TEXT name='inner'>skipped</TEXT></XSET>"
        "<wrapper platform='Wind'><TEXT name='wrapped'>skipped</TEXT></wrapper>"
        "<TEXT name='any'>read</TEXT>"));
    ASSERT_NE(strings, nullptr);
    EXPECT_EQ(Describe(strings), "TEXT mac=read\nTEXT any=read\n");
}

TEST(XMLSerializableUtilsTest, ElementsThatAreNoItemsLendTheirChildrenToTheContainer)
{
    struct Case {
        char const* what;
        std::string items;
        char const* expected;
    };
    // An item joins the container only after its children have, so the inner text is listed before
    // the number that encloses it. A text takes its content only up to the first child, which
    // leaves "t" empty when a child comes first. A value attribute wins over any content.
    Case const cases[] = {
        {"a wrapper without a name", "<group><TEXT name='a'>x</TEXT><TEXT name='b'>y</TEXT></group>",
         "TEXT a=x\nTEXT b=y\n"},
        {"a tag that is no type code, with a name", "<LIST name='l'><TEXT name='a'>x</TEXT></LIST>", "TEXT a=x\n"},
        {"a number holding a text child", "<SINT name='n' value='3'><TEXT name='t'>inner</TEXT></SINT>",
         "TEXT t=inner\nSINT n=3\n"},
        {"a text whose content starts with a child", "<TEXT name='t'><TEXT name='u'>inner</TEXT></TEXT>",
         "TEXT u=inner\nTEXT t=\n"},
        {"a text with a value and content", "<TEXT name='t' value='v'>content</TEXT>", "TEXT t=v\n"},
    };
    for (Case const& test : cases) {
        shared_ptr<ContainerItem> const strings = Read(InStrings(test.items));
        ASSERT_NE(strings, nullptr) << test.what;
        EXPECT_EQ(Describe(strings), test.expected) << test.what;
    }
}

TEST(XMLSerializableUtilsTest, ValuesAreReadFromTheirAttributes)
{
    // Covers what remains when a value is odd or absent. Numbers are read as far as they make
    // sense, so "12abc" gives 12, and nothing usable gives zero. Content made only of blanks is
    // lost, so the marker XML_SPACE_ENCODE stands for a single blank. A comment ends the text:
    // "two" is not appended to "one".
    shared_ptr<ContainerItem> const items = Read(InStrings(
        "<SINT name='negative' value='-2147483648'/>"
        "<SINT name='trailing' value='12abc'/>"
        "<SINT name='missing'/>"
        "<DBLE name='half' value='2.5'/>"
        "<DBLE name='nothing' value='x'/>"
        "<OSTY name='short' value='ab'/>"
        "<OSTY name='long' value='MacXtra'/>"
        "<TEXT name='blank'>XML_SPACE_ENCODE</TEXT>"
        "<TEXT name='blanks'>   </TEXT>"
        "<TEXT name='empty'/>"
        "<TEXT name='commented'>one<!-- cut -->two</TEXT>"));
    ASSERT_NE(items, nullptr);
    // These helpers use the cast result at once, so the name must belong to an item of exactly
    // that type in the document above.
    auto sint = [&](char const* name) {
        return boost::dynamic_pointer_cast<Velmo::SInt32Item>(items->GetItem(Item::kSInt32Type, Ascii(name)))
            ->GetValue();
    };
    auto dble = [&](char const* name) {
        return boost::dynamic_pointer_cast<Velmo::DoubleItem>(items->GetItem(Item::kDoubleType, Ascii(name)))
            ->GetValue();
    };
    auto osty = [&](char const* name) {
        return boost::dynamic_pointer_cast<Velmo::OSTypeItem>(items->GetItem(Item::kOSTypeType, Ascii(name)))
            ->GetValue();
    };
    auto text = [&](char const* name) { return items->GetUStringItem(Ascii(name))->GetValue(); };
    EXPECT_EQ(sint("negative"), INT32_MIN);
    EXPECT_EQ(sint("trailing"), 12);
    EXPECT_EQ(sint("missing"), 0);
    EXPECT_EQ(dble("half"), 2.5);
    EXPECT_EQ(dble("nothing"), 0.0);
    // The characters fill the code from the high end: 'a' is 0x61, 'b' is 0x62, and the two
    // missing ones stay zero.
    EXPECT_EQ(osty("short"), 0x61620000u);
    // Only the first four characters of "MacXtra" count.
    EXPECT_EQ(osty("long"), Velmo::FourCharCode("MacX"));
    EXPECT_EQ(text("blank"), Ascii(" "));
    EXPECT_EQ(text("blanks"), UString());
    EXPECT_EQ(text("empty"), UString());
    EXPECT_EQ(text("commented"), Ascii("one"));

    UString value;
    // The first item is "negative". Its attribute is kept as the original text next to the parsed
    // number.
    EXPECT_TRUE(Velmo::FindAttributeInList(items->GetNthItem(0)->GetAttributes(), Ascii("value"), value))
        << "an item keeps its element's attributes";
    EXPECT_EQ(value, Ascii("-2147483648"));
}

TEST(XMLSerializableUtilsTest, DataItemsTakeTheirSizeAndHexPairs)
{
    struct Case {
        char const* what;
        char const* element;
        std::vector<unsigned char> bytes;
    };
    // The size attribute alone sets the length, and the hex pairs only fill it. With size 3, the
    // pairs 0a 0b 0c are taken and 0d is left over; with size 4 and just "ab", three zero bytes
    // follow. Without a size the pairs are ignored altogether.
    Case const cases[] = {
        {"extra pairs are not read", "<DATA name='d' size='3'>0a0b 0c0d</DATA>", {0x0A, 0x0B, 0x0C}},
        {"layout between pairs is ignored", "<DATA name='d' size='2'>\n\t0A\n\t fF\n</DATA>", {0x0A, 0xFF}},
        {"missing pairs stay zero", "<DATA name='d' size='4'>ab</DATA>", {0xAB, 0x00, 0x00, 0x00}},
        {"no size, no bytes", "<DATA name='d'>abcd</DATA>", {}},
        {"an empty data item", "<DATA name='d' size='0'/>", {}},
    };
    for (Case const& test : cases) {
        shared_ptr<ContainerItem> const items = Read(InStrings(test.element));
        ASSERT_NE(items, nullptr) << test.what;
        auto const data = boost::dynamic_pointer_cast<Velmo::RawDataItem>(items->GetItem(Item::kRawDataType, Ascii("d")));
        ASSERT_NE(data, nullptr) << test.what;
        // The sizes must match before the bytes are compared, and a mismatch ends the test here.
        ASSERT_EQ(data->GetValue()->Size(), test.bytes.size()) << test.what;
        EXPECT_EQ(std::vector<unsigned char>(data->GetValue()->Data(), data->GetValue()->Data() + data->GetValue()->Size()),
                  test.bytes)
            << test.what;
    }
}

TEST(XMLSerializableUtilsTest, DataSizesOutsideTheLimitAreRefused)
{
    // The last entry is one more than the limit of 1048576 bytes. The others cover a negative
    // size, the largest signed 32-bit value and a number far beyond the limit.
    for (char const* size : {"-1", "2147483647", "1000000000", "1048577"}) {
        try {
            Read(InStrings(std::string("<DATA name='d' size='") + size + "'>00</DATA>"));
            ADD_FAILURE() << size << ": no exception";
        } catch (int error) {
            EXPECT_EQ(error, -50) << size;
        }
    }
    // The limit itself is still allowed. One pair of content is enough, as the buffer gets its
    // full size from the attribute.
    shared_ptr<ContainerItem> const largest = Read(InStrings("<DATA name='d' size='1048576'>01</DATA>"));
    ASSERT_NE(largest, nullptr);
    auto const data = boost::dynamic_pointer_cast<Velmo::RawDataItem>(largest->GetItem(Item::kRawDataType, Ascii("d")));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetValue()->Size(), Velmo::kMaxRawDataSize);
}

// A resource folder of this process, named in TEMPOLARIS_RESOURCES before the
// first resource lookup and kept for the whole run, so every test of the
// process agrees on where the resources are. It goes when the process exits.
class ResourceFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Both fixtures come through here, so the guard keeps the folder of the first call instead
        // of moving the resources in mid-run.
        if (sFolder.empty()) {
            sFolder = testing_helpers::MakeTemporaryFolder("velmo-resources-");
            // The last argument replaces a value that is already set. A child process inherits its
            // parent's setting and has to point the variable at the folder it made itself.
            setenv("TEMPOLARIS_RESOURCES", sFolder.c_str(), 1);
            // The handler is registered after sFolder was constructed, so it runs before that
            // string is destroyed and can still read the path.
            std::atexit([] { std::filesystem::remove_all(sFolder); });
        }
    }

    static void WriteResource(char const* file, std::string const& content)
    {
        // The temporary stream is closed at the end of this statement, so the whole content is in
        // the file before a lookup opens it. Truncating lets a test replace a resource it wrote
        // earlier.
        std::ofstream(sFolder + "/" + file, std::ios::binary | std::ios::trunc) << content;
    }

    // The result is ignored because the file may not exist yet.
    static void RemoveResource(char const* file) { std::remove((sFolder + "/" + file).c_str()); }

    static std::string sFolder;
};

std::string ResourceFolder::sFolder;

using XMLSerializableUtilsResourceTest = ResourceFolder;

TEST_F(XMLSerializableUtilsResourceTest, ReadsResourcesOfTheBundleByNameAndType)
{
    // The lookup joins name and type to the file name, here "Tables" and "xml" to Tables.xml, so
    // asking for the type "txt" below finds nothing.
    WriteResource("Tables.xml", InStrings("<TEXT name='k'>v</TEXT>"));
    shared_ptr<ContainerItem> const tables = Velmo::ReadSerializedResourceFile(Ascii("Tables"), Ascii("xml"));
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->GetUStringItem(Ascii("k"))->GetValue(), Ascii("v"));

    // A missing file gives null, while a file that exists but is empty raises an error.
    EXPECT_EQ(Velmo::ReadSerializedResourceFile(Ascii("Missing"), Ascii("xml")), nullptr);
    EXPECT_EQ(Velmo::ReadSerializedResourceFile(Ascii("Tables"), Ascii("txt")), nullptr);

    WriteResource("Empty.xml", "");
    EXPECT_THROW(Velmo::ReadSerializedResourceFile(Ascii("Empty"), Ascii("xml")), int)
        << "an empty file is an empty document";
}

// Each lookup scenario runs in a child process of its own, because the table of
// localised strings is read once per process.
class LookupStringTest : public ResourceFolder {
protected:
    // This hides the function of the same name in the base class, so the base version must be
    // called explicitly or there would be no folder. The threadsafe style starts the test program
    // afresh for each child instead of continuing a forked copy, so a child never begins with a
    // string table loaded by an earlier test.
    static void SetUpTestSuite()
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ResourceFolder::SetUpTestSuite();
    }
};

// Failures recorded in the child are unknown to the parent, so the exit code has to carry them: 1
// if any check failed, otherwise 0, which the parent expects. Leaving through std::exit also runs
// the handler that removes the child's folder. Braces do not shield commas from the preprocessor,
// so a comma in the statements must stand inside parentheses.
#define EXPECT_IN_CHILD(statements)                                                                                    \
    EXPECT_EXIT(                                                                                                       \
        {                                                                                                              \
            statements;                                                                                                \
            std::exit(::testing::Test::HasFailure() ? 1 : 0);                                                          \
        },                                                                                                             \
        ::testing::ExitedWithCode(0), "")

// LookupString fills its table from this resource, so a test controls the lookups by writing or
// removing the file before the first call.
char const kStringsFile[] = "LocalizableStrings.xml";

TEST_F(LookupStringTest, WithoutTheResourceEveryKeyStandsForItself)
{
    // A missing resource is a final answer: the empty table is kept, and the file written
    // afterwards is not looked at.
    EXPECT_IN_CHILD({
        RemoveResource(kStringsFile);
        EXPECT_EQ(Velmo::LookupString("Warning"), Ascii("Warning"));
        EXPECT_EQ(Velmo::LookupString("nodevsmsg"), Ascii("nodevsmsg"));
        WriteResource(kStringsFile, InStrings("<TEXT name='Warning'>late</TEXT>"));
        EXPECT_EQ(Velmo::LookupString("Warning"), Ascii("Warning")) << "the table was settled by the first call";
    });
}

TEST_F(LookupStringTest, AResourceWithoutAContainerGivesTheKeys)
{
    // The first item is a text, so reading the document gives no container and the key itself is
    // returned. The string literal is split because a hex escape takes in every hex digit after
    // it, and the "e" of "en" would become part of \x9F.
    EXPECT_IN_CHILD({
        WriteResource(kStringsFile, "<resource_list><TEXT name='Close'>Schlie\xC3\x9F" "en</TEXT></resource_list>");
        EXPECT_EQ(Velmo::LookupString("Close"), Ascii("Close"));
    });
}

TEST_F(LookupStringTest, TextItemsOfTheResourceReplaceTheirKeys)
{
    // The table follows the reading rules tested above for the default language, so the French and
    // the Wind entries never reach it. A key with no text item, like the number "Count", comes
    // back unchanged. Both forms of the call, with a plain string and with a UString, must agree.
    EXPECT_IN_CHILD({
        WriteResource(kStringsFile,
                      InStrings("<TEXT name='Close'>Schlie\xC3\x9F" "en</TEXT>"
                                "<TEXT name='Timebase: '>Zeitbasis: </TEXT>"
                                "<TEXT name='MBOK'>OK</TEXT>"
                                "<TEXT name='MBOK'>Okay</TEXT>"
                                "<TEXT name='Yes' lang='frfr'>Oui</TEXT>"
                                "<TEXT name='No' platform='Wind'>Nein</TEXT>"
                                "<SINT name='Count' value='3'/>"));
        EXPECT_EQ(Velmo::LookupString("Close"), Utf8("Schlie\xC3\x9F" "en"));
        EXPECT_EQ(Velmo::LookupString(Ascii("Close")), Utf8("Schlie\xC3\x9F" "en"));
        EXPECT_EQ(Velmo::LookupString("close"), Ascii("close")) << "case matters";
        EXPECT_EQ(Velmo::LookupString("Timebase: "), Ascii("Zeitbasis: "));
        EXPECT_EQ(Velmo::LookupString("Timebase:"), Ascii("Timebase:")) << "blanks matter";
        EXPECT_EQ(Velmo::LookupString("MBOK"), Ascii("Okay")) << "the last item of a name wins";
        EXPECT_EQ(Velmo::LookupString("Yes"), Ascii("Yes")) << "other languages are never used";
        EXPECT_EQ(Velmo::LookupString("No"), Ascii("No")) << "other platforms are never used";
        EXPECT_EQ(Velmo::LookupString("Count"), Ascii("Count")) << "only text items count";

        WriteResource(kStringsFile, InStrings("<TEXT name='Close'>changed</TEXT>"));
        EXPECT_EQ(Velmo::LookupString("Close"), Utf8("Schlie\xC3\x9F" "en")) << "the resource is read once";
    });
}

TEST_F(LookupStringTest, AMalformedResourceFailsEveryLookupUntilItReads)
{
    // Unlike a missing file, a document that breaks off does not settle the table. The second
    // attempt must fail as the first did, which shows that no empty table was kept, and once the
    // file is complete the next lookup loads it.
    EXPECT_IN_CHILD({
        WriteResource(kStringsFile, "<resource_list><XSET name='strings'>");
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                Velmo::LookupString("Close");
                ADD_FAILURE() << "no exception on attempt " << attempt;
            } catch (int error) {
                EXPECT_EQ(error, -50);
            }
        }
        WriteResource(kStringsFile, InStrings("<TEXT name='Close'>Fermer</TEXT>"));
        EXPECT_EQ(Velmo::LookupString("Close"), Ascii("Fermer")) << "a later lookup reads the mended resource";
    });
}

} // namespace
