/*
 * Builds small item trees in memory and checks how containers look up, remove, flag, refuse and
 * cast their items. The items come from the Velmo::Create functions, and NewContainer already
 * casts its result to a container so that tests can call container methods on it. The last test
 * sends a whole tree through RoundTrip, which writes it as XML into a string and reads that string
 * back, and then compares the values one by one. Each test makes its own items, so none depends on
 * another having run.
 */
#include "XMLSerializable.h"

#include <gtest/gtest.h>

#include "XMLTestSupport.h"

#include <boost/make_shared.hpp>

#include <memory>
#include <sstream>
#include <string>

#include "XMLSerializableUtils.h"
#include "XMLWriter.h"

namespace {

using boost::shared_ptr;
using Velmo::ContainerItem;
using Velmo::Item;

shared_ptr<ContainerItem> NewContainer(char const* name)
{
    return Velmo::ContainerFromItem(Velmo::CreateContainer(Ascii(name)));
}

// The placeholder lets a lookup that found nothing, or an item that is no text, show up as a
// readable mismatch instead of a null dereference.
UString TextOf(shared_ptr<Item> const& item)
{
    shared_ptr<Velmo::UStringItem> const text = Velmo::UStringFromItem(item);
    return text != nullptr ? text->GetValue() : Ascii("<none>");
}

TEST(XMLSerializableTest, NameLookupsFindTheLastItemOfThatNameAndType)
{
    shared_ptr<ContainerItem> const container = NewContainer("c");
    shared_ptr<Item> const first = Velmo::CreateUString(Ascii("a"), Ascii("first"));
    shared_ptr<Item> const second = Velmo::CreateUString(Ascii("a"), Ascii("second"));
    shared_ptr<Item> const number = Velmo::CreateSInt32(Ascii("n"), -7);
    container->AddItem(first);
    container->AddItem(number);
    container->AddItem(second);

    // The two texts sit at positions 0 and 2 with the number between them, so the answer "second"
    // shows that the later addition wins, while GetNthItem keeps the plain order of adding.
    EXPECT_EQ(TextOf(container->GetItem(Item::kUStringType, Ascii("a"))), Ascii("second"));
    EXPECT_EQ(container->GetItem(Item::kSInt32Type, Ascii("a")), nullptr) << "wrong type";
    EXPECT_EQ(container->GetItem(Item::kUStringType, Ascii("A")), nullptr) << "case matters";
    EXPECT_EQ(container->GetUStringItem(Ascii("n")), nullptr);
    EXPECT_EQ(container->GetNthItem(0), first);
    EXPECT_EQ(container->GetNthItem(1), number);
    EXPECT_EQ(container->GetNthItem(2), second);
    EXPECT_EQ(container->GetNthItem(3), nullptr);

    // A number of that name added last hides both texts.
    container->AddItem(Velmo::CreateSInt32(Ascii("a"), 1));
    // The lookup does not search on to the older text "second": the newest item named "a" decides,
    // and the wrong type turns the answer into null.
    EXPECT_EQ(container->GetUStringItem(Ascii("a")), nullptr);
}

TEST(XMLSerializableTest, RemoveItemRebuildsTheIndexFromTheRemainingItems)
{
    shared_ptr<ContainerItem> const container = NewContainer("c");
    shared_ptr<Item> const first = Velmo::CreateUString(Ascii("a"), Ascii("first"));
    shared_ptr<Item> const second = Velmo::CreateUString(Ascii("a"), Ascii("second"));
    shared_ptr<Item> const other = Velmo::CreateUString(Ascii("b"), Ascii("other"));
    container->AddItem(first);
    container->AddItem(other);
    container->AddItem(second);

    // Taking out the newest "a" must bring the older one back, so dropping the name from the
    // lookup would not be enough.
    container->RemoveItem(second);
    EXPECT_EQ(TextOf(container->GetItem(Item::kUStringType, Ascii("a"))), Ascii("first"));
    EXPECT_EQ(TextOf(container->GetItem(Item::kUStringType, Ascii("b"))), Ascii("other"))
        << "positions behind the removed item shift";
    EXPECT_EQ(container->GetNthItem(2), nullptr);

    container->RemoveItem(shared_ptr<Item>());
    // This item equals the first one in name and text but is another object. Removal goes by
    // identity, so the held item stays.
    container->RemoveItem(Velmo::CreateUString(Ascii("a"), Ascii("first")));
    container->RemoveItem(second);
    EXPECT_EQ(container->GetNthItem(0), first) << "null, unknown and no longer held items change nothing";
    EXPECT_EQ(container->GetNthItem(1), other);

    // With position 0 gone, "b" moves from position 1 to 0, and a lookup still using the old
    // position would miss it.
    container->RemoveItem(first);
    EXPECT_EQ(container->GetUStringItem(Ascii("a")), nullptr);
    EXPECT_EQ(TextOf(container->GetItem(Item::kUStringType, Ascii("b"))), Ascii("other"));
}

TEST(XMLSerializableTest, ChangedFlagFollowsAddingAndWriting)
{
    shared_ptr<ContainerItem> const outer = NewContainer("outer");
    shared_ptr<ContainerItem> const inner = NewContainer("inner");
    EXPECT_FALSE(outer->HasChanged());

    outer->AddItem(inner);
    EXPECT_TRUE(outer->HasChanged());
    // Cleared here so that the next true answer can only come from the child, as nothing more is
    // added to the outer container itself.
    outer->SetChanged(false);
    EXPECT_FALSE(outer->HasChanged());

    inner->AddItem(Velmo::CreateDouble(Ascii("d"), 2.5));
    EXPECT_TRUE(outer->HasChanged()) << "a changed child makes the container changed";

    std::ostringstream out;
    Velmo::Writer writer(out);
    outer->Write(writer);
    EXPECT_FALSE(outer->HasChanged()) << "writing clears every flag";

    shared_ptr<Item> const d = inner->GetNthItem(0);
    // The write has just cleared all flags, so a flag raised by the removal would be visible here.
    inner->RemoveItem(d);
    EXPECT_FALSE(outer->HasChanged()) << "removing alone changes nothing";
}

TEST(XMLSerializableTest, AddingTheContainerToItselfOrNothingThrowsMinus50)
{
    shared_ptr<ContainerItem> const container = NewContainer("self");
    // Both bad arguments are turned into Item pointers so that one loop covers them. The error is
    // a plain int, which is why the handler catches by that type.
    for (shared_ptr<Item> const& bad : {shared_ptr<Item>(container), shared_ptr<Item>()}) {
        try {
            container->AddItem(bad);
            ADD_FAILURE() << "no exception";
        } catch (int error) {
            EXPECT_EQ(error, -50);
        }
    }
    // A refused add leaves no entry behind, not even a null one.
    EXPECT_EQ(container->GetNthItem(0), nullptr);
}

TEST(XMLSerializableTest, CastsAnswerOnlyForTheirOwnClass)
{
    shared_ptr<Item> const text = Velmo::CreateUString(Ascii("t"), Ascii("x"));
    shared_ptr<Item> const container = Velmo::CreateContainer(Ascii("c"));
    shared_ptr<Item> const code = Velmo::CreateOSType(Ascii("o"), Velmo::FourCharCode("TEXT"));
    EXPECT_NE(Velmo::UStringFromItem(text), nullptr);
    EXPECT_EQ(Velmo::UStringFromItem(container), nullptr);
    EXPECT_EQ(Velmo::UStringFromItem(code), nullptr);
    EXPECT_NE(Velmo::ContainerFromItem(container), nullptr);
    EXPECT_EQ(Velmo::ContainerFromItem(text), nullptr);
    EXPECT_EQ(Velmo::ContainerFromItem(shared_ptr<Item>()), nullptr);
    EXPECT_EQ(container->GetType(), Item::kContainerType);
    // Pins the numeric value that GetType returns, so a renumbered type code fails here even if
    // its constant changes along with it.
    EXPECT_EQ(code->GetType(), 0x4F535459u);
}

// Writes the tree inside a nameless wrapper and reads it back.
shared_ptr<ContainerItem> RoundTrip(shared_ptr<ContainerItem> const& tree, std::string& written)
{
    std::ostringstream out;
    {
        // The inner scope ends the writer's life before the text is taken from the stream. The
        // extra element is needed because the reader returns a container found inside the
        // document's root, not the root itself.
        Velmo::Writer writer(out);
        writer.StartElement(Velmo::Name(Velmo::kRootNameUString, UString()));
        tree->Write(writer);
        writer.EndElement(Velmo::Name(Velmo::kRootNameUString, UString()));
        writer.EndDocument();
    }
    written = out.str();
    std::istringstream in(written);
    return Velmo::ReadContainerFromFile(&in, Velmo::kDefaultLanguage);
}

TEST(XMLSerializableTest, AWrittenTreeReadsBackTheSame)
{
    shared_ptr<ContainerItem> const tree = NewContainer("tree");
    tree->AddItem(Velmo::CreateUString(Ascii("markup"), Ascii("<a & \"b\">")));
    // Content made only of blanks reads back as an empty text, so a lone blank survives only if it
    // is written in some other form.
    tree->AddItem(Velmo::CreateUString(Ascii("blank"), Ascii(" ")));
    tree->AddItem(Velmo::CreateUString(Ascii("utf8"), UString("\xE2\x82\xAC", UString::kUTF8)));
    // The smallest 32-bit value has no positive counterpart, so code that formats or parses the
    // digits first and applies the sign later would overflow on it.
    tree->AddItem(Velmo::CreateSInt32(Ascii("min"), INT32_MIN));
    tree->AddItem(Velmo::CreateDouble(Ascii("half"), 2.5));
    tree->AddItem(Velmo::CreateOSType(Ascii("code"), Velmo::FourCharCode("MacX")));
    // Sixteen bytes are one more than a line of hex pairs holds, so the output needs a second
    // line. The values F0 to FF all have the high bit set, which would expose sign extension in
    // the hex output.
    auto bytes = boost::make_shared<Velmo::RawDataBuffer>(16);
    for (uint32_t i = 0; i < bytes->Size(); ++i) {
        bytes->Data()[i] = static_cast<unsigned char>(0xF0 + i);
    }
    tree->AddItem(Velmo::CreateRawData(Ascii("bytes"), bytes));
    tree->AddItem(Velmo::CreateRawData(Ascii("none"), boost::make_shared<Velmo::RawDataBuffer>(0)));
    shared_ptr<ContainerItem> const nested = NewContainer("nested \"quoted\"");
    shared_ptr<Item> const tagged = Velmo::CreateSInt32(Ascii("tagged"), 42);
    // The attributes "value" and "name" clash with those the item writes for itself, and its own
    // must win: the item reads back as 42 under the name "tagged". Only "note" has no counterpart
    // and is carried along.
    tagged->AdoptAttributes(std::make_unique<std::vector<Velmo::AttributePair>>(std::vector<Velmo::AttributePair>{
        {Ascii("value"), Ascii("999")}, {Ascii("note"), Ascii("kept")}, {Ascii("name"), Ascii("ignored")}}));
    nested->AddItem(tagged);
    tree->AddItem(nested);

    std::string written;
    shared_ptr<ContainerItem> const back = RoundTrip(tree, written);
    ASSERT_NE(back, nullptr) << written;
    EXPECT_EQ(back->GetName(), Ascii("tree"));
    // Adding items raises the flag, yet a tree that was just read must not count as changed.
    EXPECT_FALSE(back->HasChanged());

    EXPECT_EQ(back->GetUStringItem(Ascii("markup"))->GetValue(), Ascii("<a & \"b\">"));
    EXPECT_EQ(back->GetUStringItem(Ascii("blank"))->GetValue(), Ascii(" "));
    EXPECT_EQ(back->GetUStringItem(Ascii("utf8"))->GetValue(), UString("\xE2\x82\xAC", UString::kUTF8));
    auto const min = boost::dynamic_pointer_cast<Velmo::SInt32Item>(back->GetItem(Item::kSInt32Type, Ascii("min")));
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->GetValue(), INT32_MIN);
    auto const half = boost::dynamic_pointer_cast<Velmo::DoubleItem>(back->GetItem(Item::kDoubleType, Ascii("half")));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->GetValue(), 2.5);
    auto const code = boost::dynamic_pointer_cast<Velmo::OSTypeItem>(back->GetItem(Item::kOSTypeType, Ascii("code")));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetValue(), Velmo::FourCharCode("MacX"));

    auto const data = boost::dynamic_pointer_cast<Velmo::RawDataItem>(back->GetItem(Item::kRawDataType, Ascii("bytes")));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetValue()->Size(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(data->GetValue()->Data()), 16),
              std::string(reinterpret_cast<char const*>(bytes->Data()), 16));
    // The newline in the searched text matters: it shows that the line ends after FE, the
    // fifteenth byte, and that FF goes to the next one.
    EXPECT_NE(written.find("f0f1f2f3f4f5f6f7f8f9fafbfcfdfe\n"), std::string::npos) << "15 bytes to a line:\n"
                                                                                     << written;
    auto const none = boost::dynamic_pointer_cast<Velmo::RawDataItem>(back->GetItem(Item::kRawDataType, Ascii("none")));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetValue()->Size(), 0u);

    // The lookup uses the name with its quotation marks, so it finds the container only if they
    // survived being written into an attribute.
    shared_ptr<ContainerItem> const nestedBack =
        Velmo::ContainerFromItem(back->GetItem(Item::kContainerType, Ascii("nested \"quoted\"")));
    ASSERT_NE(nestedBack, nullptr);
    auto const taggedBack =
        boost::dynamic_pointer_cast<Velmo::SInt32Item>(nestedBack->GetItem(Item::kSInt32Type, Ascii("tagged")));
    ASSERT_NE(taggedBack, nullptr);
    EXPECT_EQ(taggedBack->GetValue(), 42) << "an adopted value attribute is not written over the value";
    UString note;
    EXPECT_TRUE(Velmo::FindAttributeInList(taggedBack->GetAttributes(), Ascii("note"), note));
    EXPECT_EQ(note, Ascii("kept"));
}

} // namespace
