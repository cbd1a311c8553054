// The MIDI setup file. Input starting with a byte below 0x80: a setup built from
// the input's texts, keys and values of every kind a client can set, is written
// and must read back equal. Anything else: the input is a setup file; what the
// reader accepts writes a file that reads back as the same setup.

#include "FuzzSupport.h"
#include "SetupFile.h"

#include <string>
#include <vector>

namespace {

using MIDIServices::PropertyValue;
using MIDIServices::SetupModel;

std::string Text(fuzz::InputReader& input)
{
    const std::vector<uint8_t> bytes = input.Bytes(input.Byte() % 24);
    return std::string(bytes.begin(), bytes.end());
}

void CheckBuiltSetup(fuzz::InputReader& input)
{
    SetupModel model;
    const MIDIObjectRef device = model.createDevice(input.Byte() % 2 == 1, Text(input), Text(input), Text(input),
                                                    Text(input));
    model.addToSetup(device);
    MIDIObjectRef entity = 0;
    model.addEntity(device, Text(input), true, input.Byte() % 3, input.Byte() % 3, &entity);
    while (!input.empty()) {
        const MIDIObjectRef object = input.Byte() % 2 == 0 ? device : entity;
        const std::string key = Text(input);
        PropertyValue value;
        switch (input.Byte() % 3) {
        case 0: value = static_cast<int32_t>(input.Byte() << 24 | input.Byte() << 8 | input.Byte()); break;
        case 1: value = Text(input); break;
        default: value = input.Bytes(input.Byte() % 16); break;
        }
        model.setProperty(object, key, value);
    }
    const std::string written = MIDIServices::SerializeSetup(model);
    SetupModel loaded;
    FUZZ_CHECK(MIDIServices::ParseSetup(written, loaded).empty());
    FUZZ_CHECK(loaded.devices().size() + loaded.externalDevices().size() == 1);
    const MIDIObjectRef back = loaded.devices().empty() ? loaded.externalDevices()[0] : loaded.devices()[0];
    FUZZ_CHECK(loaded.find(back)->properties == model.find(device)->properties);
    FUZZ_CHECK(MIDIServices::SerializeSetup(loaded) == written);
}

void CheckFile(const std::string& text)
{
    SetupModel model;
    if (!MIDIServices::ParseSetup(text, model).empty()) {
        FUZZ_CHECK(model.devices().empty() && model.externalDevices().empty());
        return;
    }
    const std::string written = MIDIServices::SerializeSetup(model);
    SetupModel again;
    FUZZ_CHECK(MIDIServices::ParseSetup(written, again).empty());
    FUZZ_CHECK(MIDIServices::SerializeSetup(again) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] < 0x80) {
        fuzz::InputReader input(data + 1, size - 1);
        CheckBuiltSetup(input);
    } else {
        CheckFile(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    return 0;
}
