#pragma once

// The serialised item tree: named, typed values (numbers, four-character codes,
// texts, byte blocks) in ordered containers, shared through boost::shared_ptr.
// Every item can write itself as one element whose tag is its type code.
//
// Failures: item-tree failures are logged and thrown as the int -50.
// Thread: a tree is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "UString.h"
#include "XMLParser.h"
#include "sorted_vector_map.h"

namespace Velmo {

class Writer;

// A four-character code with its first character in the most significant byte.
constexpr uint32_t FourCharCode(char const (&code)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24)
        | (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16)
        | (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8)
        | static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// The attribute names of the file format, and the name of its root element,
// which the reader does not check.
extern UString const kItemNameAttributeUString;
extern UString const kValueAttributeUString;
extern UString const kSizeAttributeUString;
extern UString const kLanguageAttributeUString;
extern UString const kPlatformAttributeUString;
extern UString const kRootNameUString;

class Item {
public:
    using ItemType = uint32_t;

    static constexpr ItemType kContainerType = FourCharCode("XSET");
    static constexpr ItemType kSInt32Type = FourCharCode("SINT");
    static constexpr ItemType kDoubleType = FourCharCode("DBLE");
    static constexpr ItemType kOSTypeType = FourCharCode("OSTY");
    static constexpr ItemType kUStringType = FourCharCode("TEXT");
    static constexpr ItemType kRawDataType = FourCharCode("DATA");

    virtual bool HasChanged() const;
    virtual ~Item();

    Item(Item const&) = delete;
    Item& operator=(Item const&) = delete;

    ItemType GetType() const { return fType; }
    UString const& GetName() const { return fName; }
    std::vector<AttributePair> const& GetAttributes() const { return *fAttributes; }

    // Takes over the list (a null list counts as an empty one).
    void AdoptAttributes(std::unique_ptr<std::vector<AttributePair>> attributes);

    // Writes the item as one element: tag the type code, the name, every adopted
    // attribute but "name", "value" and "size", then the value. Clears the
    // changed flag. Throws -50 when the writer fails.
    void Write(Writer& writer);

    // The item's own changed flag; a reader clears it once the item is complete.
    void SetChanged(bool changed) { fChanged = changed; }

    // Logs and throws the int -50; the argument has no effect.
    [[noreturn]] static void Throw(int error);
    static char const* ErrorType();

protected:
    Item(ItemType type, UString const& name);

private:
    virtual void DoItemWrite(Writer& writer) const = 0;

    ItemType fType;
    UString fName;
    std::unique_ptr<std::vector<AttributePair>> fAttributes;
    bool fChanged = false;
};

class UStringItem;

// Ordered child items with a name index: for each name, the position of the
// item last added under it, so a later item hides an earlier one of that name
// from lookups.
class ContainerItem : public Item {
public:
    explicit ContainerItem(UString const& name);
    ~ContainerItem() override;

    // Its own changed flag, else whether any of its items has changed.
    bool HasChanged() const override;

    // Appends the item and marks the container changed. Adding a null item or
    // the container itself throws -50.
    void AddItem(boost::shared_ptr<Item> const& item);
    // Removes the first position holding that very item; a null or unknown item
    // changes nothing. The changed flag is left alone.
    void RemoveItem(boost::shared_ptr<Item> const& item);

    // The item the name index gives for the name when it has that type; else empty.
    boost::shared_ptr<Item> GetItem(ItemType type, UString const& name) const;
    // Empty when n is not below the count.
    boost::shared_ptr<Item> GetNthItem(uint32_t n) const;
    boost::shared_ptr<UStringItem> GetUStringItem(UString const& name) const;

private:
    void DoItemWrite(Writer& writer) const override;
    void RebuildNameIndex();

    std::vector<boost::shared_ptr<Item>> fItems;
    sorted_vector_map<UString, uint32_t> fNameIndex;
};

class SInt32Item : public Item {
public:
    SInt32Item(UString const& name, int32_t value);
    ~SInt32Item() override;
    int32_t GetValue() const { return fValue; }

private:
    void DoItemWrite(Writer& writer) const override;
    int32_t fValue;
};

class DoubleItem : public Item {
public:
    DoubleItem(UString const& name, double value);
    ~DoubleItem() override;
    double GetValue() const { return fValue; }

private:
    void DoItemWrite(Writer& writer) const override;
    double fValue;
};

class OSTypeItem : public Item {
public:
    OSTypeItem(UString const& name, uint32_t value);
    ~OSTypeItem() override;
    uint32_t GetValue() const { return fValue; }

private:
    void DoItemWrite(Writer& writer) const override;
    uint32_t fValue;
};

class UStringItem : public Item {
public:
    UStringItem(UString const& name, UString const& text);
    ~UStringItem() override;
    UString const& GetValue() const { return fValue; }

private:
    void DoItemWrite(Writer& writer) const override;
    UString fValue;
};

// A block of bytes of fixed size, zero-filled when made.
class RawDataBuffer {
public:
    explicit RawDataBuffer(uint32_t size) : fBytes(size, 0) {}
    uint32_t Size() const { return static_cast<uint32_t>(fBytes.size()); }
    unsigned char* Data() { return fBytes.data(); }
    unsigned char const* Data() const { return fBytes.data(); }

private:
    std::vector<unsigned char> fBytes;
};

class RawDataItem : public Item {
public:
    RawDataItem(UString const& name, boost::shared_ptr<RawDataBuffer> const& buffer);
    ~RawDataItem() override;
    boost::shared_ptr<RawDataBuffer> const& GetValue() const { return fValue; }

private:
    void DoItemWrite(Writer& writer) const override;
    boost::shared_ptr<RawDataBuffer> fValue;
};

// Each makes a new item whose changed flag is false.
boost::shared_ptr<Item> CreateSInt32(UString const& name, int32_t value);
boost::shared_ptr<Item> CreateDouble(UString const& name, double value);
boost::shared_ptr<Item> CreateOSType(UString const& name, uint32_t value);
boost::shared_ptr<Item> CreateUString(UString const& name, UString const& text);
// The item shares the buffer.
boost::shared_ptr<Item> CreateRawData(UString const& name, boost::shared_ptr<RawDataBuffer> const& buffer);
// Empty container; throws -50 when it cannot be made.
boost::shared_ptr<Item> CreateContainer(UString const& name);

// The same item as a text item or a container; empty when it is of another class.
boost::shared_ptr<UStringItem> UStringFromItem(boost::shared_ptr<Item> const& item);
boost::shared_ptr<ContainerItem> ContainerFromItem(boost::shared_ptr<Item> const& item);

} // namespace Velmo
