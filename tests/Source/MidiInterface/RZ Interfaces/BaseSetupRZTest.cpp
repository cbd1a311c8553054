/*
 * Drives the base-setup provider in two settings. The unit tests run it on a mediator with nothing
 * attached: messages are handed to Update directly, then the listener's calls and the image are
 * compared. The online tests attach it to an emulated unit and also compare the bytes sent and
 * what the unit's memory holds afterwards. Setups are numbered from 1 to 8 while the image's array
 * counts from 0, so setup 2 is found in setups[1] and setup 6 in setups[5].
 */
#include "BaseSetupRZ.h"

#include "MainLoopPump.h"
#include "MessageTestSupport.h"
#include "RackProviderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace rack_provider_test;

namespace {

// Turns each announcement into a short text, so that comparing one vector checks the kind, the
// setup number, the order and the absence of extra calls together.
class SetupRecorder : public BaseSetupProvider::Listener {
public:
    void BaseSetupNameChanged(uint8_t setup) override { calls.push_back("name " + std::to_string(setup)); }
    void BaseSetupChanged(uint8_t setup) override { calls.push_back("active " + std::to_string(setup)); }
    void PresetTriggersChanged() override { calls.push_back("triggers"); }
    std::vector<std::string> calls;
};

std::string NameOf(BaseSetupProvider& setups, uint8_t setup)
{
    // Twelve characters and a terminator. The fill with 'x' means that an empty result can only
    // come from a zero which GetBaseSetupName wrote itself. The return converts up to the first
    // zero, so a name of twelve zero bytes reads as "".
    char buffer[13];
    std::memset(buffer, 'x', sizeof buffer);
    setups.GetBaseSetupName(setup, buffer, sizeof buffer);
    return buffer;
}

// A received name message: setup, kind and the name's characters.
Bytes NameMessage(uint8_t setup, uint8_t kind, const char* name)
{
    // The message is 23 bytes long and ZeroFrame is given that length less 7. Setup and kind sit
    // at 8 and 9, the name at 10 to 21, which leaves index 22 for the closing byte.
    Bytes bytes = rack_test::ZeroFrame(kFamily07, family07::kBaseSetupOrModifierName, 23 - 7);
    bytes[8] = setup;
    bytes[9] = kind;
    // A name shorter than twelve characters leaves zeros behind it, not blanks, so callers pad
    // with spaces where the test expects spaces.
    for (size_t i = 0; i < 12 && name[i] != '\0'; ++i)
        bytes[10 + i] = static_cast<uint8_t>(name[i]);
    return bytes;
}

class BaseSetupUnitTest
    : public UnopenedProviderTest<BaseSetupRZ, SetupRecorder, ::testing::TestWithParam<uint32_t>> {
protected:
    uint32_t DeviceType() override { return GetParam(); }

    // A reference to the fixture's pointer, not a copy of it, so a value assigned to provider
    // after construction is seen here too.
    BaseSetupRZ*& setups = provider;
};

// The rows share one provider and depend on their order: the first stores "Drums A", and the
// modifier name and setups 0 and 9 must then leave it standing without any announcement.
TEST_P(BaseSetupUnitTest, ReceivedNamesLandInTheirSetupOnly)
{
    EXPECT_EQ(NameOf(*setups, 4), "") << "never read: twelve zero bytes";
    const struct {
        const char* what;
        Bytes message;
        std::vector<std::string> calls;
        uint8_t setup;
        std::string name;
    } cases[] = {
        {"a base-setup name", NameMessage(4, 0, "Drums A     "), {"name 4"}, 4, "Drums A     "},
        {"the same name again still announces", NameMessage(4, 0, "Drums A     "), {"name 4"}, 4, "Drums A     "},
        {"a modifier name", NameMessage(4, 1, "Modifier    "), {}, 4, "Drums A     "},
        {"setup 0", NameMessage(0, 0, "Nowhere     "), {}, 4, "Drums A     "},
        {"setup 9", NameMessage(9, 0, "Factory     "), {}, 4, "Drums A     "},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        recorder.calls.clear();
        BaseSetupOrModifierName message(row.message.data(), row.message.size());
        setups->Update(&message);
        EXPECT_EQ(recorder.calls, row.calls);
        EXPECT_EQ(NameOf(*setups, row.setup), row.name);
    }
    EXPECT_EQ(NameOf(*setups, 0), "");
    EXPECT_EQ(NameOf(*setups, 9), "");
}

TEST_P(BaseSetupUnitTest, AReceivedNameMarksExactlyTheCharactersThatChanged)
{
    const Bytes first = NameMessage(2, 0, "Bass        ");
    BaseSetupOrModifierName one(first.data(), first.size());
    setups->Update(&one);
    // A reference into the image, so the flags read below are those the second Update sets.
    BaseSetupOrModifierName& stored = mediator->setups[1].setupName;
    // Drops the marks left by the first name. "Bass" and "Bast" differ at index 3 alone, so that
    // is the one character which may be marked afterwards, and the equal setup number must stay
    // unmarked.
    stored.ClearFieldChangedFlags();
    const Bytes second = NameMessage(2, 0, "Bast        ");
    BaseSetupOrModifierName two(second.data(), second.size());
    setups->Update(&two);
    for (size_t i = 0; i < kSetupNameLength; ++i)
        EXPECT_EQ(stored.name.Elements()[i].changed, i == 3) << "character " << i;
    EXPECT_FALSE(stored.setupID.changed);
}

TEST_P(BaseSetupUnitTest, TriggersMapPresetsToTheirArrays)
{
    const PresetTriggerValue trigger{0x09, 0x10, 0x7F};
    const struct {
        uint8_t preset;
        bool stored;
    } cases[] = {{1, true}, {8, true}, {9, true}, {16, true}, {0, false}, {17, false}, {255, false}};
    for (const auto& row : cases) {
        // Cleared for each row, so that IsDirty answers for this row's edit and not for an earlier
        // one.
        mediator->presetTrigger.ClearDirty();
        setups->SetBaseSetupPresetTrigger(row.preset, trigger);
        // A preset outside 1 to 16 reads back as a zero trigger, both edges included: 0 and 17 are
        // refused.
        EXPECT_EQ(setups->GetBaseSetupPresetTrigger(row.preset), row.stored ? trigger : PresetTriggerValue{})
            << "preset " << int(row.preset);
        EXPECT_EQ(mediator->presetTrigger.IsDirty(), row.stored) << "preset " << int(row.preset);
    }
    // Preset 8 is the last of the first array and preset 9 the first of the second. The three
    // bytes are packed with the first one highest: 0x09, 0x10, 0x7F become 0x09107F.
    EXPECT_EQ(mediator->presetTrigger.userTriggers[7].Get(), 0x09107Fu);
    EXPECT_EQ(mediator->presetTrigger.factoryTriggers[0].Get(), 0x09107Fu);
    EXPECT_TRUE(recorder.calls.empty()) << "editing a trigger announces nothing";
}

TEST_P(BaseSetupUnitTest, APatchRecordCarriesATriggerOnlyWhenBothSetupNumbersAgree)
{
    // The refused rows come first, while element 4 is still zero. Setup 5 would land in that
    // element, so a trigger stored in spite of differing numbers would show.
    const struct {
        const char* what;
        uint8_t setup, triggerSetup;
        uint32_t expected; // in the first array, element 4
    } cases[] = {
        {"numbers differ", 5, 6, 0},
        {"setup 0", 0, 0, 0},
        {"both 5", 5, 5, 0x300201},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        recorder.calls.clear();
        PatchMsg& patch = mediator->current->patch;
        patch.setupID = row.setup;
        patch.triggerSetupID = row.triggerSetup;
        patch.trigger = 0x300201;
        // UpdatePatch takes no argument; it works from the patch record placed in the current
        // image above.
        setups->UpdatePatch();
        EXPECT_EQ(mediator->presetTrigger.userTriggers[4].Get(), row.expected);
        // Listeners are told in each row, even where the record carried no trigger to store.
        EXPECT_EQ(recorder.calls, std::vector<std::string>{"triggers"});
    }
}

TEST_P(BaseSetupUnitTest, DirtyFlagAndActiveSetupComeFromTheImage)
{
    // 0x7E sets the bits next to the lowest and leaves that one clear, 0x01 does the reverse: the
    // lowest bit alone decides whether the setup counts as dirty.
    mediator->globalParameters.globalFlags[2] = 0x7E;
    EXPECT_FALSE(setups->IsBaseSetupDirty());
    mediator->globalParameters.globalFlags[2] = 0x01;
    EXPECT_TRUE(setups->IsBaseSetupDirty());
    mediator->SetCurrentBaseSetupID(6);
    setups->UpdateBaseSetup();
    PresetTrigger received;
    setups->UpdatePresetTrigger(&received);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"active 6", "triggers"}));
}

INSTANTIATE_TEST_SUITE_P(RackTypes, BaseSetupUnitTest,
                         ::testing::Values(zerv::kDeviceTypeRack3, zerv::kDeviceTypeRack5, zerv::kDeviceTypeRack6));

// ---------------------------------------------------------------------------
// Against an emulated unit.
// ---------------------------------------------------------------------------

// Hears when a provider dies; can drop references when the active setup changes.
class LifetimeWatcher : public BaseSetupProvider::Listener {
public:
    void BaseSetupNameChanged(uint8_t) override {}
    void BaseSetupChanged(uint8_t) override
    {
        for (WithReferenceCount* object : releaseOnChange)
            object->RemoveReference();
        // Emptied after the release so that a second change cannot drop the same references again.
        // The test also reads the empty list as proof that the callback ran.
        releaseOnChange.clear();
    }
    void PresetTriggersChanged() override {}
    void ProviderDying(Provider*) override { providerDied = true; }

    std::vector<WithReferenceCount*> releaseOnChange;
    bool providerDied = false;
};

class BaseSetupOnlineTest : public OnlineRackTest, public ::testing::WithParamInterface<hardware::RackUnitType> {
protected:
    void SetUp() override
    {
        Start(GetParam());
        setups = new BaseSetupRZ(mediator);
        recorder.DependUpon(setups);
    }
    void TearDown() override
    {
        // Null when a test has already given the provider away. Otherwise the recorder lets go
        // first, then the provider's reference is dropped, and the base fixture is torn down last.
        if (setups != nullptr) {
            recorder.CancelDepandancy(setups);
            setups->RemoveReference();
        }
        OnlineRackTest::TearDown();
    }
    // Waits for the refresh the provider started.
    bool WaitForDataCurrent(size_t before)
    {
        Sent(0);
        return main_loop_pump::RunUntil([&] { return progress.Count(kInterfaceMsgDataCurrent) > before; });
    }

    BaseSetupRZ* setups = nullptr;
    SetupRecorder recorder;
};

TEST_P(BaseSetupOnlineTest, NamingASetupSavesItActivatesItAndRereadsTheUnit)
{
    char name[] = "Caf\xE9";
    const size_t before = progress.Count(kInterfaceMsgDataCurrent);
    setups->SetBaseSetupName(3, name, sizeof name);
    const std::vector<Bytes> sent = Sent(2);
    // More than two messages may be there, because the reread sends its own requests. The first
    // two are fixed: the name is saved before the setup is activated.
    ASSERT_GE(sent.size(), 2u);
    ASSERT_TRUE(HasShapes({sent[0], sent[1]}, {{7, 0x20, 23}, {7, 0x22, 10}}));
    EXPECT_EQ(sent[0][8], 3);
    EXPECT_EQ(sent[0][9], 0);
    EXPECT_EQ(std::string(sent[0].begin() + 10, sent[0].begin() + 22), "Caf         ")
        << "a character outside 7-bit ASCII becomes a blank";
    EXPECT_EQ(sent[1][8], 3);
    EXPECT_EQ(recorder.calls.front(), "name 3");
    ASSERT_TRUE(WaitForDataCurrent(before));
    EXPECT_EQ(mediator->currentID, 3);
    EXPECT_EQ(NameOf(*setups, 3), "Caf         ");
    WithUnit([](hardware::RackUnit& unit) {
        EXPECT_EQ(unit.memory().activeSetupID(), 3);
        const auto& stored = unit.memory().storedSetup(3).name;
        EXPECT_EQ(std::string(stored.begin(), stored.end()), "Caf         ");
        EXPECT_EQ(unit.protocolViolations(), 0u);
    });
}

TEST_P(BaseSetupOnlineTest, SavingCarriesItsOwnSetupNumberEvenBeforeTheNameWasRead)
{
    // Puts a wrong setup number and the modifier kind into the entry for setup 6. The message must
    // still go out with 6 and 0, so saving cannot rely on what the entry held.
    mediator->setups[5].setupName.setupID = 0;
    mediator->setups[5].setupName.nameKind = 1;
    setups->SaveBaseSetup(6);
    setups->SaveBaseSetup(0);
    setups->SaveBaseSetup(9);
    const std::vector<Bytes> sent = Sent(1);
    ASSERT_TRUE(HasShapes(sent, {{7, 0x20, 23}})) << "setups outside 1-8 are not saved";
    EXPECT_EQ(sent[0][8], 6);
    EXPECT_EQ(sent[0][9], 0);
    EXPECT_FALSE(mediator->setups[5].setupName.IsDirty());
}

TEST_P(BaseSetupOnlineTest, TriggersAreSavedInTheFormOfTheUnitType)
{
    // Each preset gets bytes derived from its own number, so that a misplaced one shows: preset 7
    // becomes 0x07, 0x02, 0x27.
    for (uint8_t preset = 1; preset <= 16; ++preset)
        setups->SetBaseSetupPresetTrigger(preset, {preset, 0x02, static_cast<uint8_t>(preset + 0x20)});
    setups->SavePresetTriggers();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"triggers"});
    // A kSync unit takes the triggers as eight patch records, one for each of presets 1 to 8; the
    // other types take one message holding sixteen.
    const bool patches = GetParam() == hardware::RackUnitType::kSync;
    const std::vector<Bytes> sent = Sent(patches ? 8 : 1);
    if (patches) {
        ASSERT_TRUE(HasShapes(sent, std::vector<SentShape>(8, {7, 0x27, 32})));
        for (uint8_t k = 1; k <= 8; ++k) {
            EXPECT_EQ(sent[k - 1][8], k);
            EXPECT_EQ(sent[k - 1][21], k);
            EXPECT_EQ(Bytes(sent[k - 1].begin() + 28, sent[k - 1].begin() + 31), (Bytes{k, 0x02, uint8_t(k + 0x20)}));
        }
    } else {
        ASSERT_TRUE(HasShapes(sent, {{7, 0x30, 57}}));
        EXPECT_FALSE(mediator->presetTrigger.IsDirty());
    }
    WithUnit([&](hardware::RackUnit& unit) {
        if (patches) {
            EXPECT_EQ(unit.memory().patchTriggers()[6], (std::array<uint8_t, 3>{7, 0x02, 0x27}));
        } else {
            // Triggers start at byte 8 with three bytes each, so preset 7 begins at 8 + 3 * 6 =
            // 26.
            EXPECT_EQ(unit.memory().presetTrigger()[8 + 3 * 6], 7);
        }
    });
    // Blanks the image without saving, so that the values seen after the request can only have
    // come back from the unit.
    for (uint8_t preset = 1; preset <= 8; ++preset)
        setups->SetBaseSetupPresetTrigger(preset, {});
    setups->RequestPresetTriggers();
    EXPECT_TRUE(HasShapes(Sent(1), {patches ? SentShape{7, 0x2F, 10} : SentShape{7, 0x31, 9}}));
    EXPECT_TRUE(main_loop_pump::RunUntil(
        [&] { return setups->GetBaseSetupPresetTrigger(7) == PresetTriggerValue{7, 0x02, 0x27}; }))
        << "read back from the unit";
}

TEST_P(BaseSetupOnlineTest, EveryAskForTheActiveSetupSendsARequest)
{
    setups->GetActiveBaseSetup();
    // The number returned is the one the image holds; the call does not merge its request with the
    // one sent just before.
    EXPECT_EQ(setups->GetActiveBaseSetup(), mediator->currentID);
    EXPECT_TRUE(HasShapes(Sent(2), {{7, 0x21, 10}, {7, 0x21, 10}}));
}

// The unit's answer to the request arrives while the activation waits; the
// listener then drops the last outside references to the provider and the
// mediator. Both must live until the activation returns.
TEST_P(BaseSetupOnlineTest, ReleasingEverythingDuringTheActivationWaitIsSafe)
{
    LifetimeWatcher watcher;
    watcher.DependUpon(setups);
    recorder.CancelDepandancy(setups);
    progress.CancelDepandancy(mediator);
    watcher.releaseOnChange = {setups, mediator};
    BaseSetupRZ* provider = setups;
    // The watcher will drop the references these members stand for, so they are cleared to keep
    // TearDown from releasing them a second time.
    setups = nullptr;
    mediator = nullptr;
    // Sends the request whose answer arrives during the wait inside the next call. That call ends
    // with the provider gone, so the local pointer must not be used after it.
    provider->GetActiveBaseSetup();
    provider->SetActiveBaseSetup(2);
    EXPECT_TRUE(watcher.releaseOnChange.empty()) << "the answer came during the wait";
    EXPECT_TRUE(watcher.providerDied) << "released once the activation returned";
}

INSTANTIATE_TEST_SUITE_P(RackUnits, BaseSetupOnlineTest,
                         ::testing::Values(hardware::RackUnitType::kSync, hardware::RackUnitType::kMidi8,
                                           hardware::RackUnitType::kMidi6));

} // namespace
