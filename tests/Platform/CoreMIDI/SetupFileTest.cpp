/*
 * Checks that a setup model written as XML text reads back the same, that damaged or oversized
 * text is refused with a reason, and that the file itself is replaced whole and found through the
 * environment. The round trip cases pass SerializeSetup's text to ParseSetup with a second model
 * and compare the two. ParseSetup and WriteFileAtomically report through a string: empty means
 * success, anything else is the reason. The file cases work in temporary folders, while the
 * configuration folder case changes the environment of the whole process and must put HOME and
 * XDG_CONFIG_HOME back.
 */
#include "SetupFile.h"

#include "ConfigurationFolder.h"
#include "FileManager.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace MIDIServices;

TEST(SetupFileTest, ASetupSurvivesTheRoundTripWithIDsTypesAndOrder)
{
    SetupModel model;
    // The name holds the characters that XML gives a meaning of its own, so they must be escaped
    // on writing and restored on reading.
    const MIDIObjectRef rack = model.createDevice(false, "Rack <&> \"1\"", "Zerv", "LQ", "RackDriver");
    model.addToSetup(rack);
    MIDIObjectRef entity = 0;
    model.addEntity(rack, "Port 1", true, 2, 1, &entity);
    // The bytes include 0x00 and 0xFF, which text handling could drop or alter. They sit on the
    // second of two sources, so mixing up the endpoints would show as well.
    model.setProperty(model.find(entity)->sources[1], "connUniqueID", std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x80});
    model.setProperty(rack, "control", std::string("tab\there\x01"));
    model.setProperty(rack, "com_zerv_DeviceType", int32_t{-5});
    // The external device is created between the two driver devices. The file must keep the two
    // lists apart and still yield rack, then second, in devices().
    const MIDIObjectRef box = model.createDevice(true, "Box", "Zerv Instruments", "Digital Brasca", "");
    model.addToSetup(box);
    const MIDIObjectRef second = model.createDevice(false, "Second", "Zerv", "Pico", "RackDriver");
    model.addToSetup(second);

    SetupModel loaded;
    ASSERT_EQ(ParseSetup(SerializeSetup(model), loaded), "");
    ASSERT_EQ(loaded.devices().size(), 2u);
    ASSERT_EQ(loaded.externalDevices().size(), 1u);
    // Equal texts cover everything the writer puts out, order included. The checks that follow are
    // still needed, because a value the writer itself loses would be absent from both texts.
    EXPECT_EQ(SerializeSetup(loaded), SerializeSetup(model));
    // Loaded objects are reached from loaded's own lists and matched by uniqueID, since nothing
    // here ties the reference values of two models together.
    const SetupObject& first = *loaded.find(loaded.devices()[0]);
    EXPECT_EQ(first.uniqueID, model.find(rack)->uniqueID);
    EXPECT_EQ(first.driverOwner, "RackDriver");
    EXPECT_EQ(first.properties.at("name"), PropertyValue(std::string("Rack <&> \"1\"")));
    EXPECT_EQ(first.properties.at("control"), PropertyValue(std::string("tab\there\x01")));
    EXPECT_EQ(first.properties.at("com_zerv_DeviceType"), PropertyValue(int32_t{-5}));
    const SetupObject& loadedEntity = *loaded.find(first.entities.at(0));
    EXPECT_EQ(loadedEntity.sources.size(), 2u);
    EXPECT_EQ(loaded.find(loadedEntity.sources[1])->properties.at("connUniqueID"),
              PropertyValue(std::vector<uint8_t>{0x00, 0x01, 0xFF, 0x80}));
    EXPECT_TRUE(loaded.find(loaded.externalDevices()[0])->external);
    EXPECT_EQ(loaded.find(loaded.devices()[1])->uniqueID, model.find(second)->uniqueID);
    // Loading must not count as a change, or a model fresh from its file would appear to hold
    // edits.
    EXPECT_FALSE(loaded.hasChanges());
}

TEST(SetupFileTest, DamagedFilesGiveAReasonAndLeaveTheModelEmpty)
{
    // Opens a valid device with ID 5, so that a row's only fault is what follows. The truncated
    // row leaves it unclosed, and the "used twice" row gives an entity the same 5. Among the other
    // rows, 4294967296 is 2^32, one more than 32 bits can hold, and "abc" is one and a half bytes
    // of hex.
    const std::string device = "<device uniqueID=\"5\" external=\"0\" driver=\"D\">";
    // Rows: what is wrong, the file's text.
    const std::pair<const char*, std::string> cases[] = {
        {"not XML", "garbage"},
        {"truncated", "<MIDISetup version=\"1\">" + device},
        {"wrong root", "<Other version=\"1\"/>"},
        {"unknown version", "<MIDISetup version=\"9\"/>"},
        {"ID not a number", "<MIDISetup version=\"1\"><device uniqueID=\"x\"/></MIDISetup>"},
        {"zero ID", "<MIDISetup version=\"1\"><device uniqueID=\"0\"/></MIDISetup>"},
        {"ID too large", "<MIDISetup version=\"1\"><device uniqueID=\"4294967296\"/></MIDISetup>"},
        {"ID used twice", "<MIDISetup version=\"1\">" + device + "<entity uniqueID=\"5\"/></device></MIDISetup>"},
        {"bad integer", "<MIDISetup version=\"1\">" + device +
                            "<property key=\"a\" type=\"integer\">1x</property></device></MIDISetup>"},
        {"odd hex", "<MIDISetup version=\"1\">" + device +
                        "<property key=\"a\" type=\"data\">abc</property></device></MIDISetup>"},
        {"unknown type", "<MIDISetup version=\"1\">" + device +
                             "<property key=\"a\" type=\"float\">1</property></device></MIDISetup>"},
        {"uniqueID as a property", "<MIDISetup version=\"1\">" + device +
                                       "<property key=\"uniqueID\" type=\"integer\">1</property></device></MIDISetup>"},
        {"endpoint under a device", "<MIDISetup version=\"1\">" + device +
                                        "<source uniqueID=\"6\"/></device></MIDISetup>"},
    };
    for (const auto& [what, text] : cases) {
        SetupModel model;
        // The model starts with one device, so the count of 1 below shows both that nothing from
        // the bad text was added and that the old content was not cleared first.
        model.addToSetup(model.createDevice(false, "kept?", "", "", "D"));
        EXPECT_NE(ParseSetup(text, model), "") << what;
        EXPECT_EQ(model.devices().size(), 1u) << what << ": a failed load must not touch the model";
    }
}

TEST(SetupFileTest, AtomicWritesCreateTheFolderAndReplaceTheFileWhole)
{
    const std::string folder = testing_helpers::MakeTemporaryFolder("setupfile-");
    ASSERT_FALSE(folder.empty());
    // Neither "deeper" nor "zerv" exists yet, so the first write has to create two folder levels.
    // The second write then finds a file to replace.
    const std::string path = folder + "/deeper/zerv/MIDISetup.xml";
    ASSERT_EQ(WriteFileAtomically(path, "first"), "");
    ASSERT_EQ(WriteFileAtomically(path, "second"), "");
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(path, contents));
    EXPECT_EQ(contents, "second");
    EXPECT_FALSE(ReadWholeFile(folder + "/missing.xml", contents));

    std::string aside;
    // FSKeepFileAside returns 0 on success and gives back the name it chose. With ".corrupt"
    // already taken, the second call must move on to ".corrupt-2".
    EXPECT_EQ(FSKeepFileAside(path, aside), 0);
    EXPECT_EQ(aside, path + ".corrupt");
    ASSERT_EQ(WriteFileAtomically(path, "third"), "");
    EXPECT_EQ(FSKeepFileAside(path, aside), 0);
    EXPECT_EQ(aside, path + ".corrupt-2");
    // Still "second", not "third": setting another file aside must not overwrite the one kept
    // earlier.
    ASSERT_TRUE(ReadWholeFile(path + ".corrupt", contents));
    EXPECT_EQ(contents, "second");
}

TEST(SetupFileTest, TheConfigurationFolderFollowsTheEnvironment)
{
    // The values are copied into strings because a later setenv or unsetenv may invalidate what
    // getenv returned. After that, savedXdg serves only to tell an unset variable from an empty
    // one.
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string xdg = savedXdg != nullptr ? savedXdg : "";
    setenv("HOME", "/home/someone", 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("ZERV_CONFIG_DIR");
    EXPECT_EQ(CopyConfigurationFolderPath(), "/home/someone/.config/zerv");
    // XDG_CONFIG_HOME takes the place of HOME's ".config", and "zerv" is still appended.
    setenv("XDG_CONFIG_HOME", "/xdg", 1);
    EXPECT_EQ(CopyConfigurationFolderPath(), "/xdg/zerv");
    // ZERV_CONFIG_DIR wins although XDG_CONFIG_HOME is still set, and it is used as it stands,
    // with no "zerv" added.
    setenv("ZERV_CONFIG_DIR", "/explicit", 1);
    EXPECT_EQ(SetupFilePath(), "/explicit/MIDISetup.xml");
    unsetenv("ZERV_CONFIG_DIR");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(SetupFilePath(), "") << "with no configuration folder there is no setup file";
    // The empty path must come back as a reason for failure, so a caller that passes it on
    // unchecked still learns that nothing was saved.
    EXPECT_NE(WriteFileAtomically(SetupFilePath(), "<MIDISetup/>"), "");
    setenv("HOME", savedHome.c_str(), 1);
    if (savedXdg != nullptr)
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
}

TEST(SetupFileTest, EveryTextAClientCanSetReadsBackEqualAsKeyOrValue)
{
    // Rows: texts that XML cannot carry as they stand, and texts it can but that a
    // careless writer or reader would change.
    std::vector<std::string> texts = {
        std::string("\xC3\x28 not UTF-8"),
        std::string("half \xE2\x82"),
        std::string("\x8C\x8C continuation bytes without a lead"),
        std::string("\xF8\x88\x80\x80\x80 five-byte form"),
        std::string("\xEF\xBF\xBE noncharacter U+FFFE"),
        std::string("\xEF\xBF\xBF noncharacter U+FFFF"),
        std::string("cut\0here", 8),
        std::string("\0", 1),
        "carriage\rreturn",
        "line\r\nbreaks\n",
        "\ttab and  blanks ",
        " ",
        "]]> <![CDATA[ &amp; &#1; <x/>",
        "\xF0\x9F\x8E\xB9 \xE2\x82\xAC",
        "\x7F delete",
    };
    // Adds the control characters 1 to 31, tab, line feed and carriage return among them. Zero is
    // left to the rows above, which give a length because a plain C string would end at it.
    for (char control = 1; control < 0x20; ++control)
        texts.push_back(std::string("control ") + control + " inside");
    for (const std::string& text : texts) {
        SetupModel model;
        // The same text serves as device name, driver owner, property key and property value, so
        // each place where the writer puts client text is tried with it.
        const MIDIObjectRef device = model.createDevice(false, text, "Zerv", "LQ", text);
        model.addToSetup(device);
        ASSERT_EQ(model.setProperty(device, text, std::string("value of a hostile key")), noErr);
        ASSERT_EQ(model.setProperty(device, "hostile value", text), noErr);

        SetupModel loaded;
        const std::string written = SerializeSetup(model);
        ASSERT_EQ(ParseSetup(written, loaded), "") << "written ill-formed for the text " << testing::PrintToString(text)
                                                   << ":\n" << written;
        ASSERT_EQ(loaded.devices().size(), 1u);
        const SetupObject& back = *loaded.find(loaded.devices()[0]);
        // Compares the whole maps, so a key that changed on the way fails just as a changed value
        // does.
        EXPECT_EQ(back.properties, model.find(device)->properties) << testing::PrintToString(text);
        EXPECT_EQ(back.driverOwner, text);
        EXPECT_EQ(SerializeSetup(loaded), written);
    }
}

TEST(SetupFileTest, AFileOverTheSizeLimitIsRefusedWithoutReadingItWhole)
{
    const std::string folder = testing_helpers::MakeTemporaryFolder("setupfile-");
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/MIDISetup.xml";
    ASSERT_EQ(WriteFileAtomically(path, "<MIDISetup version=\"1\">"), "");
    // truncate lengthens the file here, filling it with zero bytes up to four times the limit,
    // without the test having to write them.
    ASSERT_EQ(truncate(path.c_str(), 4 * static_cast<off_t>(kMaxSetupFileBytes)), 0);
    std::string text;
    // The read succeeds although it stops early. It must return more than the limit, since that
    // excess is how ParseSetup can tell the file was too large, but at most 64 KiB more.
    ASSERT_TRUE(ReadWholeFile(path, text));
    EXPECT_GT(text.size(), kMaxSetupFileBytes);
    EXPECT_LE(text.size(), kMaxSetupFileBytes + 64 * 1024);
    SetupModel model;
    EXPECT_NE(ParseSetup(text, model).find("larger than"), std::string::npos);
}
