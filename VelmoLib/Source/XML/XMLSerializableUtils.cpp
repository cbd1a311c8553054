/*
 * Builds a tree of items from an XML document by walking the parser depth first. ParseSerialized
 * steps down to each child element, has MakeItem build an item from it, and steps back up; a
 * container item makes MakeItem call ParseSerialized again for the level below. The parser's
 * position is the state they share, so each successful DownToChild needs its UpToParent. The
 * remaining functions stack on this walk: a stream, then a file, then a named resource, then the
 * string table that LookupString keeps after its first successful read.
 */
#include "XMLSerializableUtils.h"

#include <fstream>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include "FileSpecification.h"
#include "Log.h"
#include "ResourceAccess.h"

namespace Velmo {

namespace {

// A data item: `size` bytes, zero-filled, then filled from the hexadecimal
// digit pairs of the element's text. A size outside 0 to kMaxRawDataSize is
// malformed.
boost::shared_ptr<Item> MakeRawDataItem(Parser& parser, UString const& name,
                                        std::vector<AttributePair> const& attributes)
{
    UString sizeText;
    FindAttributeInList(attributes, kSizeAttributeUString, sizeText);
    int32_t const size = UStringToNum(sizeText, kNumFormatDecimal);
    // The sign is tested first, so the cast only sees values from 0 up. A size of 1048576 passes
    // and 1048577 does not.
    if (size < 0 || static_cast<uint32_t>(size) > kMaxRawDataSize) {
        Item::Throw(size);
    }
    auto buffer = boost::make_shared<RawDataBuffer>(static_cast<uint32_t>(size));
    UStringToRawData(parser.ReadText(), buffer->Data(), buffer->Size());
    return CreateRawData(name, buffer);
}

// The item an element stands for, or none for a tag that is no type code.
// A container reads its own children; a text without `value` reads its content.
boost::shared_ptr<Item> MakeItem(Parser& parser, Item::ItemType type, UString const& name,
                                 std::vector<AttributePair> const& attributes, uint32_t language)
{
    UString value;
    // Kept apart from the text itself so that an attribute present but empty yields an empty
    // string, while an absent one sends the text case to the element's content.
    bool const hasValue = FindAttributeInList(attributes, kValueAttributeUString, value);
    switch (type) {
    case Item::kSInt32Type:
        return CreateSInt32(name, UStringToNum(value, kNumFormatDecimal));
    case Item::kDoubleType:
        return CreateDouble(name, UStringToDouble(value));
    case Item::kOSTypeType:
        return CreateOSType(name, UStringToOSType(value));
    case Item::kUStringType:
        return CreateUString(name, hasValue ? value : parser.ReadText());
    case Item::kRawDataType:
        return MakeRawDataItem(parser, name, attributes);
    case Item::kContainerType: {
        boost::shared_ptr<Item> container = CreateContainer(name);
        // The nested call returns with the parser back on this element, which the calling loop
        // then leaves with its own UpToParent.
        ParseSerialized(parser, ContainerFromItem(container), language);
        return container;
    }
    default:
        Log("ParseSerialXML: unknown type!");
        return {};
    }
}

} // namespace

void ParseSerialized(Parser& parser, boost::shared_ptr<ContainerItem> const& container, uint32_t language)
{
    // The item this call added last, if nothing has cleared it since. A wrapper's children are
    // read by a nested call with its own variable, so they cannot replace an item outside the
    // wrapper.
    boost::shared_ptr<Item> previous;
    while (parser.DownToChild()) {
        Item::ItemType const type = UStringToOSType(UString(parser.CurrentElement().LocalName(), UString::kUTF8));
        // Held by pointer because the item takes the list over below. Language and platform are
        // therefore worked out before the move.
        auto attributes = std::make_unique<std::vector<AttributePair>>();
        parser.ReadAllAttributes(*attributes);

        UString text;
        uint32_t const itemLanguage = FindAttributeInList(*attributes, kLanguageAttributeUString, text)
            ? UStringToOSType(text)
            : kDefaultLanguage;
        bool const otherPlatform =
            FindAttributeInList(*attributes, kPlatformAttributeUString, text) && UStringToOSType(text) != kThisPlatform;
        if (!otherPlatform) {
            boost::shared_ptr<Item> item;
            UString name;
            if (FindAttributeInList(*attributes, kItemNameAttributeUString, name)) {
                item = MakeItem(parser, type, name, *attributes, language);
            }
            if (item != nullptr) {
                item->AdoptAttributes(std::move(attributes));
            }
            // Whatever of the element is still unread belongs to the enclosing
            // container: all children of a wrapper, none of an item that read
            // its own content.
            ParseSerialized(parser, container, language);
            if (item != nullptr) {
                // When reading for 'frfr', an 'enus' item "title" is added and remembered, and an
                // 'frfr' "title" of the same type right after it removes it and takes its place.
                // An item of a third language in between is dropped but still clears `previous`,
                // so the two must be neighbours.
                if (itemLanguage == language && language != kDefaultLanguage && previous != nullptr
                    && previous->GetName() == item->GetName() && previous->GetType() == item->GetType()) {
                    container->RemoveItem(previous);
                }
                previous.reset();
                if (itemLanguage == kDefaultLanguage || itemLanguage == language) {
                    container->AddItem(item);
                    previous = item;
                }
            }
        }
        parser.UpToParent();
    }
    container->SetChanged(false);
}

boost::shared_ptr<ContainerItem> ReadContainerFromFile(std::istream* in, uint32_t language)
{
    if (in == nullptr) {
        return {};
    }
    Parser parser(*in, Parser::kDontValidate);
    // A nameless holder for the top level. Only its first item is returned; the holder itself ends
    // with this function.
    boost::shared_ptr<ContainerItem> const root = ContainerFromItem(CreateContainer(UString()));
    ParseSerialized(parser, root, language);
    return ContainerFromItem(root->GetNthItem(0));
}

boost::shared_ptr<ContainerItem> ReadSerializedFile(FileSpecification const& file)
{
    if (!file.Exists()) {
        return {};
    }
    // Binary mode hands the parser the bytes unchanged, which leaves encoding and line ends to it.
    std::ifstream in(file.GetPOSIXPath(), std::ios::in | std::ios::binary);
    return ReadContainerFromFile(&in, kDefaultLanguage);
}

boost::shared_ptr<ContainerItem> ReadSerializedResourceFile(UString const& name, UString const& type)
{
    return ReadSerializedFile(ResourceAccess::Instance().GetFile(name, type));
}

UString LookupString(UString const& key)
{
    // A throwing initialiser leaves the static uninitialised, so the next call
    // reads the resource again.
    static boost::shared_ptr<ContainerItem> const gStrings = ReadSerializedResourceFile(
        UString("LocalizableStrings", UString::kASCII), UString("xml", UString::kASCII));
    // A missing resource is no exception: the static is then set to empty and stays so, and later
    // calls return their key without looking again.
    if (gStrings != nullptr) {
        boost::shared_ptr<UStringItem> const item = gStrings->GetUStringItem(key);
        if (item != nullptr) {
            return item->GetValue();
        }
    }
    return key;
}

UString LookupString(char const* key)
{
    return LookupString(UString(key, UString::kASCII));
}

} // namespace Velmo
