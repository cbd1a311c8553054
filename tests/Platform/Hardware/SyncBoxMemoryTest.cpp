// The sync box's memory keeps its settings as text for its memory file and
// takes back only text it could have written.

#include "SyncBoxMemory.h"

#include "ByteCompare.h"

#include <gtest/gtest.h>


using hardware::SyncBoxMemory;

namespace {

// Each value set here differs from the factory one where the box tests show it, and the refusal
// cases below search this memory's text for "property 01 32 40 : 0B" and "mmc 22", so a change
// here must be carried into them.
SyncBoxMemory Edited()
{
    SyncBoxMemory memory;
    EXPECT_EQ(SyncBoxMemory::SetResult::kStored, memory.set({0x01, 0x32, 0x40}, {0x0B}));
    // Sixteen bytes is the length this kind of property has in the box's dump; a value of another
    // length would not be stored.
    EXPECT_EQ(SyncBoxMemory::SetResult::kStored, memory.set({0x02, 0x03, 0x02, 0x40}, std::vector<uint8_t>(16, 'x')));
    memory.setAttribute({0x01, 0x11}, 1);
    memory.setMMCDeviceID(0x22);
    return memory;
}

} // namespace

TEST(SyncBoxMemoryTest, ItsTextReadsBackAsTheSameMemory)
{
    const SyncBoxMemory memory = Edited();
    const std::optional<SyncBoxMemory> read = SyncBoxMemory::parse(memory.serialize());
    ASSERT_TRUE(read.has_value());
    // Comparing the two texts covers whatever the memory writes out; the checks after it make sure
    // that the id and the attribute are really in that text.
    EXPECT_EQ(memory.serialize(), read->serialize());
    EXPECT_EQ(0x22, read->mmcDeviceID());
    // An attribute lost on the way comes back empty and turns into 0, which fails against 1.
    EXPECT_EQ(1, read->attribute({0x01, 0x11}).value_or(0));

    // The same as the image the memory store keeps.
    SyncBoxMemory restored;
    ASSERT_TRUE(restored.restoreImage(memory.image()));
    EXPECT_EQ(memory.serialize(), restored.serialize());
    // The restored memory already holds the edited settings, so a refusal that first cleared or
    // half filled it would show in the next comparison.
    EXPECT_FALSE(restored.restoreImage({'x'}));
    EXPECT_EQ(memory.serialize(), restored.serialize()) << "a refused image changes nothing";
}

TEST(SyncBoxMemoryTest, TextItCouldNotHaveWrittenIsRefused)
{
    const std::string good = Edited().serialize();
    // Works on a copy of the good text. If the searched piece is not there, find gives npos and
    // replace throws, so a stale row ends the test with an error and does not pass unnoticed.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Apart from the empty text, each row spoils the good text in one place, so a refusal can be
    // traced to that one rule.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a property missing", replaced("property 01 32 40 : 0B\n", "")},
        {"a property twice", good + "property 01 32 40 : 0B\n"},
        {"a path the box does not have", good + "property 01 77 40 : 00\n"},
        {"a value beyond its limit", replaced("property 01 32 40 : 0B", "property 01 32 40 : 7E")},
        {"another length", replaced("property 01 32 40 : 0B", "property 01 32 40 : 0B 00")},
        {"not hex", replaced("property 01 32 40 : 0B", "property 01 32 40 : ZZ")},
        {"an id with the top bit", replaced("mmc 22", "mmc 80")},
        {"an unknown word", good + "colour blue\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(SyncBoxMemory::parse(c.text).has_value());
    }
}

