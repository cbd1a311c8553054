/*
 * Drives the version lookup through $ZERV_MIDI_SERVER_VERSION and checks which workarounds each
 * version switches on. A nonzero version is kept once read, so a test that changes the variable
 * must call ForgetVersions before the new value can show. The variable and the kept versions
 * belong to the whole process, so the fixture clears both after each test.
 */
#include "CoreMIDIProperties.h"

#include "SystemLogFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CoreMIDIPropertiesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("ZERV_MIDI_SERVER_VERSION");
        CoreMIDIProperties::ForgetVersions();
    }
};

TEST_F(CoreMIDIPropertiesTest, TheServerLibrarysVersionSwitchesTheWorkarounds)
{
    struct Case {
        const char* version; // as $ZERV_MIDI_SERVER_VERSION gives it
        UInt32 expected;
        bool notifyDeadlock;
        bool noSourceOneDest;
    };
    // The text is read as hexadecimal without a prefix. 15108000 and 15107FFF lie on either side
    // of the bound for the second workaround, while 0 counts as older than both bounds and
    // switches on both.
    const Case cases[] = {
        {nullptr, 0x21000000, false, false},
        {"16000000", 0x16000000, true, false},
        {"15108000", 0x15108000, true, false},
        {"15107FFF", 0x15107FFF, true, true},
        {"0", 0, true, true},
    };
    for (const Case& c : cases) {
        if (c.version != nullptr)
            setenv("ZERV_MIDI_SERVER_VERSION", c.version, 1);
        else
            unsetenv("ZERV_MIDI_SERVER_VERSION");
        CoreMIDIProperties::ForgetVersions();
        EXPECT_EQ(CoreMIDIProperties::CoreMIDIVersion(), c.expected) << c.expected;
        EXPECT_EQ(CoreMIDIProperties::CoreMIDIServerVersion(), c.expected) << c.expected;
        EXPECT_EQ(CoreMIDIProperties::HasNotifyDeadlockBug(), c.notifyDeadlock) << c.expected;
        EXPECT_EQ(CoreMIDIProperties::HasNoSourceOneDestBug(), c.noSourceOneDest) << c.expected;
    }
}

TEST_F(CoreMIDIPropertiesTest, VersionsAreKeptOnceReadButZeroIsReadAgain)
{
    setenv("ZERV_MIDI_SERVER_VERSION", "16000000", 1);
    CoreMIDIProperties::ForgetVersions();
    EXPECT_EQ(CoreMIDIProperties::CoreMIDIVersion(), 0x16000000u);
    setenv("ZERV_MIDI_SERVER_VERSION", "21000000", 1);
    EXPECT_EQ(CoreMIDIProperties::CoreMIDIVersion(), 0x16000000u) << "kept";
    setenv("ZERV_MIDI_SERVER_VERSION", "0", 1);
    CoreMIDIProperties::ForgetVersions();
    EXPECT_EQ(CoreMIDIProperties::CoreMIDIVersion(), 0u);
    setenv("ZERV_MIDI_SERVER_VERSION", "21000000", 1);
    EXPECT_EQ(CoreMIDIProperties::CoreMIDIVersion(), 0x21000000u) << "0 is read again";
}

TEST_F(CoreMIDIPropertiesTest, AnUnknownFrameworkHasVersionZeroAndIsReported)
{
    testing_helpers::ClearSystemLog();
    EXPECT_EQ(GetSystemFrameworkVersion(CFSTR("NoSuchKit")), 0u);
    EXPECT_EQ(testing_helpers::CountInSystemLog("bundle.Get()"), 1);
    // 0x20008000 as the first version is already free of the bug; 0x20007FFF as the second brings
    // it back, although the first is newer.
    EXPECT_FALSE(CoreMIDIProperties::HasNotifyDeadlockBug(0x20008000, 0x21000000));
    EXPECT_TRUE(CoreMIDIProperties::HasNotifyDeadlockBug(0x21000000, 0x20007FFF));
}

} // namespace
