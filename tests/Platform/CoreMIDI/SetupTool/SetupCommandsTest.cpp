/*
 * Runs the setup commands against a real file and checks their exit status, their messages and
 * what the file holds afterwards. SetUp saves a setup with one driver device, run executes a
 * command on that file, and load parses the file anew. Commands and tests share no model, only the
 * file, so a model loaded before a command is stale after it. Objects are named by unique ID in
 * decimal text, as the commands expect them, because that is what stays the same from one load to
 * the next.
 */
#include "SetupCommands.h"
#include "SetupFile.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace MIDIServices;

namespace {

class SetupCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string base = testing_helpers::MakeTemporaryFolder("midisetup-");
        // A fatal failure in SetUp keeps the test body from running, so no command is tried on a
        // path without a folder.
        ASSERT_FALSE(base.empty());
        path_ = base + "/MIDISetup.xml";
        // A driver's interface with one port, as a running server would have saved it.
        SetupModel model;
        rack_ = model.createDevice(false, "Rack", "Zerv", "LQ", "Driver");
        model.addToSetup(rack_);
        MIDIObjectRef entity = 0;
        model.addEntity(rack_, "Port 0", true, 1, 1, &entity);
        // The IDs are taken before the model goes out of scope. The file carries them on, so they
        // still name the same endpoints in later loads.
        rackSource_ = std::to_string(model.find(model.find(entity)->sources[0])->uniqueID);
        rackDestination_ = std::to_string(model.find(model.find(entity)->destinations[0])->uniqueID);
        ASSERT_EQ(WriteFileAtomically(path_, SerializeSetup(model)), "");
    }

    CommandResult run(const std::vector<std::string>& words) { return RunSetupCommand(words, path_); }

    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one. After a failure the caller gets whatever the model holds.
    SetupModel load()
    {
        SetupModel model;
        std::string text;
        EXPECT_TRUE(ReadWholeFile(path_, text));
        EXPECT_EQ(ParseSetup(text, model), "");
        return model;
    }

    std::string path_;
    MIDIObjectRef rack_ = 0;
    std::string rackSource_;
    std::string rackDestination_;
};

// Takes the first entity's first source or destination. The at calls throw if there is none, which
// fails the test instead of reading past the end.
std::string EndpointID(const SetupModel& model, MIDIObjectRef device, bool source)
{
    const SetupObject& entity = *model.find(model.find(device)->entities.at(0));
    return std::to_string(model.find(source ? entity.sources.at(0) : entity.destinations.at(0))->uniqueID);
}

} // namespace

TEST_F(SetupCommandsTest, CreateConnectRenameAndRemoveAnExternalDevice)
{
    const CommandResult created = run({"create", "Sync", "Zerv Instruments", "Digital Brasca", "1", "1"});
    ASSERT_EQ(created.exitStatus, 0) << created.error;
    // create prints the new ID and a newline. The last character is cut off so that the rest can
    // be used as a command word.
    const std::string boxID = created.output.substr(0, created.output.size() - 1);
    SetupModel model = load();
    ASSERT_EQ(model.externalDevices().size(), 1u);
    const MIDIObjectRef box = model.externalDevices()[0];
    const std::string boxSource = EndpointID(model, box, true);
    const std::string boxDestination = EndpointID(model, box, false);

    ASSERT_EQ(run({"connect", rackSource_, boxSource}).exitStatus, 0);
    ASSERT_EQ(run({"connect", rackDestination_, boxDestination}).exitStatus, 0);
    // Without counts, create must still give the device a source, as the next lines look one up
    // and connect to it.
    const std::string otherID = run({"create", "Other", "m", "x"}).output;
    model = load();
    const std::string otherSource = EndpointID(model, model.externalDevices()[1], true);
    // A second connection turns the single integer into a big-endian list.
    ASSERT_EQ(run({"connect", rackSource_, otherSource}).exitStatus, 0);
    model = load();
    const SetupObject* source = model.findByUniqueID(std::stoi(rackSource_));
    const int32_t boxSourceID = std::stoi(boxSource);
    const int32_t otherSourceID = std::stoi(otherSource);
    // Four bytes for each ID, highest first and in the order of connecting: 0x01020304 would
    // become 01 02 03 04, and two IDs make eight bytes. The cast to unsigned comes before the
    // shift so that a negative ID gives its plain bit pattern.
    std::vector<uint8_t> expected;
    for (int32_t id : {boxSourceID, otherSourceID}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            expected.push_back(static_cast<uint8_t>(static_cast<uint32_t>(id) >> shift));
    }
    EXPECT_EQ(source->properties.at("connUniqueID"), PropertyValue(expected));
    // Connecting writes both ends. The box's source has a single partner, so it holds the rack
    // source's ID as a plain integer.
    EXPECT_EQ(model.findByUniqueID(boxSourceID)->properties.at("connUniqueID"),
              PropertyValue(std::stoi(rackSource_)));

    ASSERT_EQ(run({"disconnect", rackSource_, otherSource}).exitStatus, 0);
    model = load();
    // With one connection left, the property must return to a single integer and not stay a list
    // of one.
    EXPECT_EQ(model.findByUniqueID(std::stoi(rackSource_))->properties.at("connUniqueID"),
              PropertyValue(boxSourceID));

    ASSERT_EQ(run({"rename", boxID, "Brasca"}).exitStatus, 0);
    const CommandResult listed = run({"list"});
    ASSERT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.output.find("external device " + boxID + " online"), std::string::npos);
    EXPECT_NE(listed.output.find("name = \"Brasca\""), std::string::npos);
    EXPECT_NE(listed.output.find("(driver Driver)"), std::string::npos);

    // Removing the box also removes the connections that named its endpoints.
    ASSERT_EQ(run({"remove", boxID}).exitStatus, 0);
    model = load();
    EXPECT_EQ(model.externalDevices().size(), 1u);
    // The key has to be gone altogether; an empty list or a zero would still count as present
    // here.
    EXPECT_EQ(model.findByUniqueID(std::stoi(rackSource_))->properties.count("connUniqueID"), 0u);
    EXPECT_EQ(model.findByUniqueID(std::stoi(rackDestination_))->properties.count("connUniqueID"), 0u);
    EXPECT_EQ(model.devices().size(), 1u);
    EXPECT_FALSE(otherID.empty());
}

TEST_F(SetupCommandsTest, MistakesGiveAClearMessageAndLeaveTheFileAlone)
{
    // The box is created before the snapshot is taken, so that the failing commands have an
    // external endpoint to name.
    const std::string boxID = run({"create", "Box", "m", "x"}).output;
    const std::string box = boxID.substr(0, boxID.size() - 1);
    const std::string boxSource = EndpointID(load(), load().externalDevices()[0], true);
    std::string before;
    ASSERT_TRUE(ReadWholeFile(path_, before));
    // Rows: the command, a piece of the expected message.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "usage"},
        {{"frobnicate"}, "unknown command"},
        {{"rename", "12x", "n"}, "is not a unique ID"},
        {{"rename", "1"}, "usage"},
        {{"remove", rackSource_}, "is not an external device"},
        {{"remove", "123"}, "no object"},
        {{"create", "a", "b", "c", "-1"}, "whole numbers"},
        {{"connect", boxSource, rackSource_}, "is not a source or destination of an interface"},
        {{"connect", rackSource_, rackDestination_}, "is not an external source"},
        {{"disconnect", rackSource_, boxSource}, "is not connected"},
        {{"list", "extra"}, "usage"},
    };
    // The rows cover wrong usage and well-formed commands on the wrong kind of object. connect
    // wants the interface's endpoint first and an external one of the same direction second, so
    // swapping them or pairing a source with a destination fails with different messages.
    for (const auto& [words, message] : cases) {
        const CommandResult result = run(words);
        EXPECT_NE(result.exitStatus, 0) << message;
        EXPECT_NE(result.error.find(message), std::string::npos) << result.error;
    }
    std::string after;
    ASSERT_TRUE(ReadWholeFile(path_, after));
    // Compares the file's text, so even a rewrite with the same meaning but other wording would be
    // noticed.
    EXPECT_EQ(after, before);
    // This connection succeeds and changes the file, so it has to come after the comparison.
    // Repeating it is then the last mistake to check.
    ASSERT_EQ(run({"connect", rackSource_, boxSource}).exitStatus, 0);
    EXPECT_NE(run({"connect", rackSource_, boxSource}).error.find("already connected"), std::string::npos);
    EXPECT_FALSE(box.empty());
}

TEST_F(SetupCommandsTest, ACorruptFileIsReportedAndNotOverwritten)
{
    // The text breaks off inside the root tag. create must stop there, since saving a new setup
    // over it would destroy what the user might still recover.
    ASSERT_EQ(WriteFileAtomically(path_, "<MIDISetup"), "");
    const CommandResult result = run({"create", "Box", "m", "x"});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.error.find("cannot be read"), std::string::npos);
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path_, contents));
    EXPECT_EQ(contents, "<MIDISetup");
}
