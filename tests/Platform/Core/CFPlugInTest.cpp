/*
 * Checks that UUIDs are read strictly from their text form and that plug-in instances are counted
 * per factory UUID, by its bytes and not by the object passed in.
 */
#include "CFPlugIn.h"
#include "CFUUID.h"

#include <gtest/gtest.h>

namespace {

CFHolder<CFUUIDRef> FromText(const char* text)
{
    CFHolder<CFStringRef> string(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
    return CFHolder<CFUUIDRef>(CFUUIDCreateFromString(nullptr, string));
}

TEST(CFUUIDText, TheTextFormGivesTheBytesAndAnythingElseNothing)
{
    CFHolder<CFUUIDRef> type = FromText("ECDE9574-0FE4-11D4-BB1A-0050E4CEA526");
    ASSERT_TRUE(type);
    // Belongs to the library as a constant, so it is not put in a holder and released.
    const CFUUIDRef constant = CFUUIDGetConstantUUIDWithBytes(nullptr, 0xEC, 0xDE, 0x95, 0x74, 0x0F, 0xE4, 0x11,
                                                              0xD4, 0xBB, 0x1A, 0x00, 0x50, 0xE4, 0xCE, 0xA5, 0x26);
    EXPECT_TRUE(CFUUIDEqual(type, constant));
    EXPECT_TRUE(CFUUIDEqual(FromText("ecde9574-0fe4-11d4-bb1a-0050e4cea526"), constant));
    // Besides the empty text these are one digit short, one digit too long, a space in place of a
    // hyphen, and a G where a hexadecimal digit belongs.
    const char* const bad[] = {"", "ECDE9574-0FE4-11D4-BB1A-0050E4CEA52", "ECDE9574-0FE4-11D4-BB1A-0050E4CEA5260",
                               "ECDE9574 0FE4-11D4-BB1A-0050E4CEA526", "ECDE9574-0FE4-11D4-BB1A-0050E4CEA52G"};
    for (const char* text : bad)
        EXPECT_FALSE(FromText(text)) << text;
}

TEST(CFPlugIn, InstancesAreCountedPerFactoryAndNeverBelowZero)
{
    CFHolder<CFUUIDRef> factory = FromText("11111111-2222-3333-4444-555555555555");
    // A separate object with equal bytes, so both additions must land on one count.
    CFHolder<CFUUIDRef> sameBytes = FromText("11111111-2222-3333-4444-555555555555");
    CFHolder<CFUUIDRef> other = FromText("66666666-2222-3333-4444-555555555555");
    CFPlugInAddInstanceForFactory(factory);
    CFPlugInAddInstanceForFactory(sameBytes);
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(factory), 2);
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(other), 0);
    // Three removals against two additions: the last one finds the count at 0 and must leave it
    // there.
    CFPlugInRemoveInstanceForFactory(factory);
    CFPlugInRemoveInstanceForFactory(factory);
    CFPlugInRemoveInstanceForFactory(factory);
    EXPECT_EQ(CFPlugInGetInstanceCountForFactory(sameBytes), 0);
}

} // namespace
