// Property paths match by the rule of their terminals, and the stored list
// keeps each path once, in the order of its first arrival.

#include "GSProperty.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

GSPath Path(const Bytes& bytes) { return GSPath(bytes.data(), bytes.size()); }

} // namespace

TEST(GSPathTest, PathsAreEqualByTheRuleOfTheirTerminals)
{
    // Equality needs a terminal on both sides. The kind of terminal does not count, so 0x40 equals
    // 0x41, but two empty or two unterminated paths are unequal even when their bytes agree.
    const struct {
        const char* what;
        Bytes a;
        Bytes b;
        bool equal;
    } cases[] = {
        {"the same path", {0x01, 0x32, 0x40}, {0x01, 0x32, 0x40}, true},
        {"plain and packed terminals", {0x01, 0x00, 0x20, 0x40}, {0x01, 0x00, 0x20, 0x41}, true},
        {"another length", {0x01, 0x32, 0x40}, {0x01, 0x32, 0x33, 0x40}, false},
        {"one byte with the terminal bit", {0x01, 0x10, 0x40}, {0x01, 0x50}, false},
        {"a byte that differs", {0x01, 0x32, 0x40}, {0x01, 0x31, 0x40}, false},
        {"two empty paths", {}, {}, false},
        {"unterminated alike", {0x01, 0x02}, {0x01, 0x02}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.equal, Path(c.a) == Path(c.b));
    }
}

TEST(GSPathTest, APathEndsAtItsFirstTerminalNeverBeyondItsBytes)
{
    // 0x45 has the 0x40 bit set, so it ends the path and the 0x40 after it is dropped.
    EXPECT_BYTES_EQ((Bytes{0x02, 0x03, 0x45}), Path({0x02, 0x03, 0x45, 0x40}).Bytes());
    // With no terminal in reach all the bytes are kept, so callers have to ask IsTerminated.
    EXPECT_BYTES_EQ((Bytes{0x01, 0x02}), Path({0x01, 0x02}).Bytes());
    EXPECT_FALSE(Path({0x01, 0x02}).IsTerminated());
    EXPECT_TRUE(Path({0x01, 0x11, 0x41}).IsPacked());
    EXPECT_FALSE(Path({0x01, 0x11, 0x41}).IsPlain());
    // The mark of an attribute path is 0x33 directly before the terminal. The second path has only
    // 0x32 there.
    EXPECT_TRUE(Path({0x01, 0x32, 0x33, 0x40}).IsAttributePath());
    EXPECT_FALSE(Path({0x01, 0x32, 0x40}).IsAttributePath());
    // A null pointer gives an empty path whatever the length says.
    EXPECT_TRUE(GSPath(nullptr, 4).empty());
}

TEST(GSPathTest, RunTimePathsAndTheirShapes)
{
    EXPECT_BYTES_EQ((Bytes{0x03, 0x00, 0x02, 0x40}), MachineTypePath(2).Bytes());
    EXPECT_BYTES_EQ((Bytes{0x03, 0x00, 0x02, 0x00, 0x40}), MachineSettingsPath(2).Bytes());
    EXPECT_BYTES_EQ((Bytes{0x02, 0x03, 0x05, 0x40}), VideoUserTextPath(5).Bytes());
    // Receives the machine's number when a path matches. It is checked only after a match.
    uint8_t n = 0;
    EXPECT_TRUE(IsMachineTypePath(Path({0x03, 0x00, 0x07, 0x41}), n));
    EXPECT_EQ(7, n);
    EXPECT_TRUE(IsMachineSettingsPath(Path({0x03, 0x00, 0x04, 0x00, 0x40}), n));
    EXPECT_EQ(4, n);
    // 0x33 in the number's place is the attribute mark, so this is not machine 0x33.
    EXPECT_FALSE(IsMachineTypePath(Path({0x03, 0x00, 0x33, 0x40}), n)) << "the attributes of the machine list";
    EXPECT_FALSE(IsMachineSettingsPath(Path({0x03, 0x00, 0x04, 0x01, 0x40}), n));
    EXPECT_FALSE(IsMachineTypePath(kGSPathMMCDevices, n));
    EXPECT_TRUE(IsVideoUserTextPath(Path({0x02, 0x03, 0x05, 0x40})));
    EXPECT_FALSE(IsVideoUserTextPath(Path({0x02, 0x03, 0x33, 0x40})));
}

TEST(GSPropertyListTest, EachPathIsStoredOnceInTheOrderOfItsFirstArrival)
{
    GSPropertyList list;
    StoreGSProperty({kGSPathSyncMode, {0x01}}, list);
    StoreGSProperty({kGSPathVideoSetup, {0x03, 0x00, 0x00}}, list);
    // Equal to the first stored path despite its 0x41, so it overwrites that entry in place and
    // the list stays at two.
    GSProperty* again = StoreGSProperty({Path({0x01, 0x32, 0x41}), {0x07, 0x08}}, list);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(&list[0], again);
    EXPECT_BYTES_EQ((Bytes{0x01, 0x32, 0x41}), list[0].path.Bytes()) << "the received terminal replaces the stored one";
    EXPECT_BYTES_EQ((Bytes{0x07, 0x08}), list[0].data);
    EXPECT_EQ(0x08, GetPropertyDataAt(kGSPathSyncMode, list, 1));
    // Index 2 equals the size of the data. The 0 returned looks the same as a stored 0, so callers
    // who must tell them apart need GetPropertyByPath.
    EXPECT_EQ(0, GetPropertyDataAt(kGSPathSyncMode, list, 2)) << "beyond the stored data";
    EXPECT_EQ(0, GetPropertyDataAt(kGSPathVideoCells, list, 0)) << "never stored";
    EXPECT_EQ(list.end(), GetPropertyByPath(kGSPathVideoCells, list));
}
