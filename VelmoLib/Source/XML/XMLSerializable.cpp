/*
 * Builds trees of named, typed values and writes them as XML elements through a Writer.
 * Item::Write is the common frame: it opens the element, writes the name and the adopted
 * attributes, lets the class add its value through DoItemWrite and closes the element. A
 * container's DoItemWrite calls Write on its children, so one call on the root writes the whole
 * tree and clears the changed flags on the way. Containers keep their items in order of addition,
 * with a name index that has to stay in step with that list.
 */
#include "XMLSerializable.h"

#include <cstdio>
#include <new>

#include <boost/make_shared.hpp>

#include "Log.h"
#include "XMLWriter.h"

namespace Velmo {

namespace {

constexpr char const* kSourceUnit = "VelmoLib/Source/XML/XMLSerializable";

// Bytes of a data item per line of the written file.
constexpr uint32_t kRawDataBytesPerLine = 15;

UString Ascii(char const* text)
{
    return UString(text, UString::kASCII);
}

} // namespace

// Built during static initialisation, whose order between source files the language leaves open,
// so initialisers of globals elsewhere cannot count on these being ready.
UString const kItemNameAttributeUString = Ascii("name");
UString const kValueAttributeUString = Ascii("value");
UString const kSizeAttributeUString = Ascii("size");
UString const kLanguageAttributeUString = Ascii("lang");
UString const kPlatformAttributeUString = Ascii("platform");
UString const kRootNameUString = Ascii("resource_list");

// The attribute list is never null from here on, and AdoptAttributes keeps it so; GetAttributes
// and Write dereference it unchecked.
Item::Item(ItemType type, UString const& name)
    : fType(type), fName(name), fAttributes(std::make_unique<std::vector<AttributePair>>())
{
}

Item::~Item() = default;

bool Item::HasChanged() const
{
    return fChanged;
}

void Item::AdoptAttributes(std::unique_ptr<std::vector<AttributePair>> attributes)
{
    fAttributes = attributes != nullptr ? std::move(attributes) : std::make_unique<std::vector<AttributePair>>();
}

void Item::Write(Writer& writer)
{
    Name const tag(OSTypeToUString(fType), UString());
    writer.StartElement(tag);
    writer.Attribute(Name(kItemNameAttributeUString, UString()), fName);
    for (AttributePair const& attribute : *fAttributes) {
        // The name is already written, and value and size come from the item's own data. XML
        // forbids the same attribute twice in one element, so adopted copies are dropped; others,
        // such as lang, pass through.
        if (attribute.name == kItemNameAttributeUString || attribute.name == kValueAttributeUString
            || attribute.name == kSizeAttributeUString) {
            continue;
        }
        writer.Attribute(Name(attribute.name, UString()), attribute.value);
    }
    // Comes right after the attributes because some classes still add their own here, which must
    // precede any content. If this throws, the changed flag keeps its value.
    DoItemWrite(writer);
    fChanged = false;
    writer.EndElement(tag);
}

void Item::Throw(int)
{
    Log("FailString %s at file:%s line:%d\n", ErrorType(), kSourceUnit, __LINE__);
    throw -50;
}

char const* Item::ErrorType()
{
    return "XMLSerializable";
}

ContainerItem::ContainerItem(UString const& name) : Item(kContainerType, name) {}

ContainerItem::~ContainerItem() = default;

bool ContainerItem::HasChanged() const
{
    if (Item::HasChanged()) {
        return true;
    }
    // A nested container answers for its own subtree, so a change deep down shows at the root
    // without items knowing their parents.
    for (boost::shared_ptr<Item> const& item : fItems) {
        if (item->HasChanged()) {
            return true;
        }
    }
    return false;
}

void ContainerItem::AddItem(boost::shared_ptr<Item> const& item)
{
    // A container holding itself would be kept alive by its own shared pointer, and Write would
    // recurse without end.
    if (item == nullptr || item.get() == this) {
        Throw(0);
    }
    fItems.push_back(item);
    // Adding items named a, b and a leaves the index with a at 2 and b at 1. The first a stays in
    // the list and is still written.
    fNameIndex[item->GetName()] = static_cast<uint32_t>(fItems.size() - 1);
    SetChanged(true);
}

void ContainerItem::RemoveItem(boost::shared_ptr<Item> const& item)
{
    if (item == nullptr) {
        return;
    }
    for (auto position = fItems.begin(); position != fItems.end(); ++position) {
        if (*position == item) {
            fItems.erase(position);
            // Positions behind the gap have moved down by one, and a hidden item may come back
            // into view: removing the last of a, b, a makes lookups of a find position 0.
            RebuildNameIndex();
            // The erase has invalidated the loop's iterator, so the loop must not go on.
            return;
        }
    }
}

void ContainerItem::RebuildNameIndex()
{
    fNameIndex.clear();
    // Runs upwards so that the last of several equal names wins, as in AddItem.
    for (uint32_t position = 0; position < fItems.size(); ++position) {
        fNameIndex[fItems[position]->GetName()] = position;
    }
}

boost::shared_ptr<Item> ContainerItem::GetItem(ItemType type, UString const& name) const
{
    auto const entry = fNameIndex.find(name);
    if (entry == fNameIndex.end()) {
        return {};
    }
    // Needs no range check as long as every change to fItems also updates the index.
    boost::shared_ptr<Item> const& item = fItems[entry->second];
    // Only the item named by the index is tested. After a number and then a text, both called x,
    // asking for the number gives an empty pointer although it is still in the list.
    if (item->GetType() != type || !(item->GetName() == name)) {
        return {};
    }
    return item;
}

boost::shared_ptr<Item> ContainerItem::GetNthItem(uint32_t n) const
{
    return n < fItems.size() ? fItems[n] : boost::shared_ptr<Item>();
}

boost::shared_ptr<UStringItem> ContainerItem::GetUStringItem(UString const& name) const
{
    return UStringFromItem(GetItem(kUStringType, name));
}

void ContainerItem::DoItemWrite(Writer& writer) const
{
    for (boost::shared_ptr<Item> const& item : fItems) {
        // Calls Write, not DoItemWrite, so each child gets its own element. This const method can
        // still clear the children's flags, as its constness does not reach through the shared
        // pointers.
        item->Write(writer);
    }
}

SInt32Item::SInt32Item(UString const& name, int32_t value) : Item(kSInt32Type, name), fValue(value) {}

SInt32Item::~SInt32Item() = default;

void SInt32Item::DoItemWrite(Writer& writer) const
{
    writer.Attribute(Name(kValueAttributeUString, UString()), NumToUString(fValue, kNumFormatDecimal));
}

DoubleItem::DoubleItem(UString const& name, double value) : Item(kDoubleType, name), fValue(value) {}

DoubleItem::~DoubleItem() = default;

void DoubleItem::DoItemWrite(Writer& writer) const
{
    writer.Attribute(Name(kValueAttributeUString, UString()), DoubleToUStringPrecise(fValue));
}

OSTypeItem::OSTypeItem(UString const& name, uint32_t value) : Item(kOSTypeType, name), fValue(value) {}

OSTypeItem::~OSTypeItem() = default;

void OSTypeItem::DoItemWrite(Writer& writer) const
{
    writer.Attribute(Name(kValueAttributeUString, UString()), OSTypeToUString(fValue));
}

UStringItem::UStringItem(UString const& name, UString const& text) : Item(kUStringType, name), fValue(text) {}

UStringItem::~UStringItem() = default;

void UStringItem::DoItemWrite(Writer& writer) const
{
    // The text becomes the element's content, whereas numbers and codes go into the value
    // attribute.
    writer.Write(fValue);
}

RawDataItem::RawDataItem(UString const& name, boost::shared_ptr<RawDataBuffer> const& buffer)
    : Item(kRawDataType, name), fValue(buffer)
{
}

RawDataItem::~RawDataItem() = default;

void RawDataItem::DoItemWrite(Writer& writer) const
{
    // A null or empty buffer leaves an element with neither size nor content.
    if (fValue == nullptr || fValue->Size() == 0) {
        return;
    }
    uint32_t const size = fValue->Size();
    writer.Attribute(Name(kSizeAttributeUString, UString()), NumToUString(static_cast<int32_t>(size), kNumFormatDecimal));
    unsigned char const* bytes = fValue->Data();
    // A buffer of 32 bytes gives lines of 15, 15 and 2 bytes, that is 30, 30 and 4 hex digits.
    for (uint32_t lineStart = 0; lineStart < size; lineStart += kRawDataBytesPerLine) {
        writer.NewLine();
        std::string line;
        for (uint32_t i = lineStart; i < size && i < lineStart + kRawDataBytesPerLine; ++i) {
            // Room for two digits and the terminating zero; a byte of 10 becomes 0a. The bytes
            // must be unsigned: as a signed char, f0 would widen to fffffff0 and be cut to ff.
            char pair[3];
            std::snprintf(pair, sizeof pair, "%.2x", bytes[i]);
            line += pair;
        }
        writer.Write(UString(line, UString::kASCII));
    }
}

boost::shared_ptr<Item> CreateSInt32(UString const& name, int32_t value)
{
    return boost::make_shared<SInt32Item>(name, value);
}

boost::shared_ptr<Item> CreateDouble(UString const& name, double value)
{
    return boost::make_shared<DoubleItem>(name, value);
}

boost::shared_ptr<Item> CreateOSType(UString const& name, uint32_t value)
{
    return boost::make_shared<OSTypeItem>(name, value);
}

boost::shared_ptr<Item> CreateUString(UString const& name, UString const& text)
{
    return boost::make_shared<UStringItem>(name, text);
}

// Later changes to the buffer's bytes show up in what is written but do not set the item's changed
// flag.
boost::shared_ptr<Item> CreateRawData(UString const& name, boost::shared_ptr<RawDataBuffer> const& buffer)
{
    return boost::make_shared<RawDataItem>(name, buffer);
}

// Running out of memory reaches the caller as -50 here, while the other makers let std::bad_alloc
// through.
boost::shared_ptr<Item> CreateContainer(UString const& name)
{
    try {
        return boost::make_shared<ContainerItem>(name);
    } catch (std::bad_alloc const&) {
        Log("FailNIL, file:%s line:%d\n", kSourceUnit, __LINE__);
        throw -50;
    }
}

// An empty pointer stays empty. The result shares ownership, so the item lives on even after its
// container lets go of it.
boost::shared_ptr<UStringItem> UStringFromItem(boost::shared_ptr<Item> const& item)
{
    return boost::dynamic_pointer_cast<UStringItem>(item);
}

boost::shared_ptr<ContainerItem> ContainerFromItem(boost::shared_ptr<Item> const& item)
{
    return boost::dynamic_pointer_cast<ContainerItem>(item);
}

} // namespace Velmo
