// What an emulated unit keeps while it is switched off: its memory image, and
// the refusal of images that are not its own.

#include "RackUnitMemory.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using hardware::RackUnitIdentity;
using hardware::RackUnitMemory;
using hardware::RackUnitType;

namespace {

// A unit whose memory differs from the factory's in every part the image keeps.
RackUnitMemory EditedUnit(RackUnitType type)
{
    RackUnitMemory memory(type, RackUnitIdentity{});
    memory.active().cables[3].inputRouting[2] = 0x15;
    memory.active().name[0] = 'Q';
    const uint8_t name[12] = {'S', 't', 'o', 'r', 'e', 'd', ' ', ' ', ' ', ' ', ' ', ' '};
    // Stores the edited working copy as setup 4 under the name given here, which is why the test
    // below finds 'S' there and not the 'Q' set above.
    memory.saveActive(4, name);
    memory.activate(2);
    // Saving clears the modified flag, so the mark has to come after it.
    memory.markActiveModified();
    auto globals = memory.globalParameters();
    // Byte 9 of the global parameters is what mmcDeviceID() returns; the test below expects 0x33
    // there.
    globals[9] = 0x33;
    memory.writeGlobalParameters(globals.data());
    memory.presetTrigger()[10] = 0x05;
    memory.patchTriggers()[6][1] = 0x44;
    memory.pedals()[1].bytes[9] = 0x12;
    memory.curves()[0][20] = 0x66;
    memory.identity().identityWord = 0x01234567;
    memory.setPanicOn(1);
    // Not every unit type has knobs, and indexing an empty list would be undefined.
    if (!memory.knobs().empty())
        memory.knobs()[2].record.bytes[8] = 0x21;
    return memory;
}

// Where the image keeps the number of the active setup: the one byte that
// reads 2 with setup 2 active and 3 with setup 3.
size_t ActiveSetupOffset()
{
    RackUnitMemory memory(RackUnitType::kMidi8, RackUnitIdentity{});
    memory.activate(2);
    const std::vector<uint8_t> two = memory.image();
    memory.activate(3);
    const std::vector<uint8_t> three = memory.image();
    for (size_t i = 0; i < two.size(); ++i) {
        if (two[i] == 2 && three[i] == 3)
            return i;
    }
    // With no match the size is returned, one past the last byte, so a caller using at() gets an
    // exception and does not spoil some other byte.
    return two.size();
}

} // namespace

TEST(RackUnitMemoryTest, AnImageBringsEveryKeptSettingBack)
{
    for (const RackUnitType type : {RackUnitType::kSync, RackUnitType::kMidi8, RackUnitType::kMidi6}) {
        SCOPED_TRACE(static_cast<int>(type));
        const RackUnitMemory edited = EditedUnit(type);
        RackUnitMemory restarted(type, RackUnitIdentity{});
        ASSERT_TRUE(restarted.restoreImage(edited.image()));
        // Comparing whole images covers every kept part at once; the checks after it show that the
        // restored values are also what the accessors return.
        EXPECT_EQ(restarted.image(), edited.image());
        EXPECT_EQ(restarted.storedSetup(4).name[0], 'S');
        EXPECT_EQ(restarted.activeSetupID(), 2);
        EXPECT_TRUE(restarted.activeIsModified());
        EXPECT_EQ(restarted.mmcDeviceID(), 0x33);
        EXPECT_EQ(restarted.identity().identityWord, 0x01234567u);
        EXPECT_EQ(restarted.panicOn(), 1);
    }
}

TEST(RackUnitMemoryTest, AnImageThatIsNotTheUnitsOwnChangesNothing)
{
    // The image of an edited unit, so that even a partly applied restore would differ from the
    // factory state.
    const std::vector<uint8_t> good = EditedUnit(RackUnitType::kMidi8).image();
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& image) { image.clear(); }},
        {"another magic", [](std::vector<uint8_t>& image) { image[0] = 'X'; }},
        {"another version", [](std::vector<uint8_t>& image) { image[4] = 9; }},
        {"another unit type", [](std::vector<uint8_t>& image) { image[5] = 6; }},
        {"cut short", [](std::vector<uint8_t>& image) { image.resize(image.size() - 1); }},
        {"cut in the setups", [](std::vector<uint8_t>& image) { image.resize(200); }},
        {"a byte too many", [](std::vector<uint8_t>& image) { image.push_back(0); }},
        {"a setup that does not exist", [](std::vector<uint8_t>& image) { image.at(ActiveSetupOffset()) = 0x40; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so one spoiled detail alone must be enough for the
        // refusal.
        std::vector<uint8_t> image = good;
        c.spoil(image);
        RackUnitMemory memory(RackUnitType::kMidi8, RackUnitIdentity{});
        const std::vector<uint8_t> factory = memory.image();
        EXPECT_FALSE(memory.restoreImage(image));
        // The checks have to be finished before anything is stored: a setup number that does not
        // exist sits in an image that is otherwise good, and a restore that copied while reading
        // would leave a mixture.
        EXPECT_EQ(memory.image(), factory) << "the memory is left as it was";
    }
}
