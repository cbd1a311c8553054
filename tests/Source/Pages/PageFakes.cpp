/*
 * In-memory providers behind a page: getters answer from plain arrays, sets and maps, and setters
 * change those and broadcast to the listeners. The broadcast comes after the store, so a listener
 * that reads back inside the setter sees the new value. Cable setters stay silent when nothing
 * changes, routing and preset activation announce regardless, and a trigger setter never
 * announces. Routing and preset actions go into a calls log, cable writes into settings.writes, as
 * short strings that tests can compare.
 */
#include "PageFakes.h"

#include "Bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace page_fakes {

namespace {

// Cuts the name to fit and terminates it: "Fake rack" into a 5-byte buffer gives "Fake". With
// length 0 not even the terminator is written.
void CopyName(const std::string& name, char* buffer, uint32_t length)
{
    if (length == 0)
        return;
    // The check above has to come first, since length - 1 is unsigned and would wrap around for 0.
    const size_t n = std::min<size_t>(name.size(), length - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
}

// Must return void, because ASSERT_TRUE leaves the function with a plain return. A failed write
// ends this helper only; the caller goes on to the next image.
void WritePng(const std::filesystem::path& folder, const char* name, float width, float height)
{
    plat::Bitmap bitmap(static_cast<int>(width), static_cast<int>(height));
    bitmap.Context().SetRGBFillColor(0.2f, 0.2f, 0.25f, 1);
    bitmap.Context().FillRect(plat::Rect{0, 0, width, height});
    ASSERT_TRUE(bitmap.WritePng((folder / (std::string(name) + ".png")).string()));
}

} // namespace

void InstallRoutingImages()
{
    // HOME must be set: getenv gives null otherwise, and a path cannot be built from null.
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "page-images";
    std::filesystem::create_directories(folder);
    WritePng(folder, "routingswell", kWellWidth, kWellHeight);
    for (const char* icon : {"computericon", "porticon", "adaticon", "mmcicon", "mtcicon", "pedalicon"})
        WritePng(folder, icon, kIconSize, kIconSize);
    // The 1 replaces a value already set. The change holds for the whole process, so lookups made
    // before this call do not see it.
    setenv("TEMPOLARIS_RESOURCES", folder.c_str(), 1);
}

// A cable or channel above 15 reads as 0, the same as an entry never written.
uint8_t FakeCableSettings::Get(const std::array<std::array<uint8_t, 16>, 16>& table, uint8_t cable,
                               uint8_t channel) const
{
    return cable < 16 && channel < 16 ? table[cable][channel] : 0;
}

// Ignores out-of-range indices and unchanged values, so a listener that writes the same value back
// does not set off another announcement. table is expected to be one of this object's own arrays,
// as the callers pass it.
void FakeCableSettings::Set(std::array<std::array<uint8_t, 16>, 16>& table, uint8_t cable, uint8_t channel,
                            uint8_t value, const std::function<void()>& announce)
{
    if (cable >= 16 || channel >= 16 || table[cable][channel] == value)
        return;
    // Stored before announcing, so that listeners read the new value.
    table[cable][channel] = value;
    announce();
}

namespace {

using SourceListener = SourceListProvider::Listener;
using DestListener = DestListProvider::Listener;

// Logs first and then runs the hook, so the entry is there even if the hook throws.
void RecordWrite(FakeCableSettings& settings, const char* what)
{
    settings.writes.push_back(what);
    if (settings.onWrite)
        settings.onWrite();
}

} // namespace

uint8_t FakeSourceList::GetChannelMap(uint8_t cable, uint8_t channel)
{
    return settings.Get(settings.channelMaps, cable, channel);
}

void FakeSourceList::SetChannelMap(uint8_t cable, uint8_t channel, uint8_t mapped)
{
    settings.Set(settings.channelMaps, cable, channel, mapped,
                 [this] { BroadcastMessage(this, &SourceListener::SourceChannelMapChanged); });
}

uint8_t FakeSourceList::GetChannelMuting(uint8_t cable, uint8_t channel)
{
    return settings.Get(settings.channelMutings, cable, channel);
}

void FakeSourceList::SetChannelMuting(uint8_t cable, uint8_t channel, uint8_t value)
{
    settings.Set(settings.channelMutings, cable, channel, value,
                 [this] { BroadcastMessage(this, &SourceListener::SourceChannelMutingChanged); });
}

uint8_t FakeSourceList::GetMuting(uint8_t cable) { return cable < 16 ? settings.mutings[cable] : 0; }

void FakeSourceList::SetMuting(uint8_t cable, uint8_t value)
{
    // Mutings have one index instead of two, so Set does not apply; the same two rules are
    // repeated here.
    if (cable >= 16 || settings.mutings[cable] == value)
        return;
    settings.mutings[cable] = value;
    BroadcastMessage(this, &SourceListener::SourceMutingChanged);
}

void FakeSourceList::WriteMutingsToDevice() { RecordWrite(settings, "mutings"); }

void FakeSourceList::WriteChannelMapsToDevice() { RecordWrite(settings, "maps"); }

uint8_t FakeDestList::GetChannelMap(uint8_t cable, uint8_t channel)
{
    return settings.Get(settings.channelMaps, cable, channel);
}

void FakeDestList::SetChannelMap(uint8_t cable, uint8_t channel, uint8_t mapped)
{
    settings.Set(settings.channelMaps, cable, channel, mapped,
                 [this] { BroadcastMessage(this, &DestListener::DestChannelMapChanged); });
}

uint8_t FakeDestList::GetChannelMuting(uint8_t cable, uint8_t channel)
{
    return settings.Get(settings.channelMutings, cable, channel);
}

void FakeDestList::SetChannelMuting(uint8_t cable, uint8_t channel, uint8_t value)
{
    settings.Set(settings.channelMutings, cable, channel, value,
                 [this] { BroadcastMessage(this, &DestListener::DestChannelMutingChanged); });
}

uint8_t FakeDestList::GetMuting(uint8_t cable) { return cable < 16 ? settings.mutings[cable] : 0; }

void FakeDestList::SetMuting(uint8_t cable, uint8_t value)
{
    if (cable >= 16 || settings.mutings[cable] == value)
        return;
    settings.mutings[cable] = value;
    BroadcastMessage(this, &DestListener::DestMutingChanged);
}

void FakeDestList::WriteMutingsToDevice() { RecordWrite(settings, "mutings"); }

void FakeDestList::WriteChannelMapsToDevice() { RecordWrite(settings, "maps"); }

// Names come out exactly 12 characters wide, padded with spaces or cut, so a caller needs 13 bytes
// to get one whole. A setup beyond the array gives 12 spaces.
void FakeBaseSetups::GetBaseSetupName(uint8_t setup, char* buffer, uint32_t length)
{
    if (length == 0)
        return;
    std::string name = setup < names.size() ? names[setup] : std::string();
    name.resize(12, ' ');
    CopyName(name, buffer, length);
}

// Takes length characters and needs no terminator. The log keeps all of them while the stored name
// stops at 12. Renaming also activates the setup, so one call leaves two entries, such as "rename
// 3 Live" and "activate 3".
void FakeBaseSetups::SetBaseSetupName(uint8_t setup, char* name, uint32_t length)
{
    calls.push_back("rename " + std::to_string(setup) + " " + std::string(name, length));
    if (setup < names.size())
        names[setup] = std::string(name, std::min<uint32_t>(length, 12));
    BroadcastMessage(this, &BaseSetupProvider::Listener::BaseSetupNameChanged, setup);
    SetActiveBaseSetup(setup);
}

// Announces even when the setup is already active, unlike the cable setters.
void FakeBaseSetups::SetActiveBaseSetup(uint8_t setup)
{
    calls.push_back("activate " + std::to_string(setup));
    active = setup;
    BroadcastMessage(this, &BaseSetupProvider::Listener::BaseSetupChanged, setup);
}

void FakeBaseSetups::SaveBaseSetup(uint8_t setup) { calls.push_back("save " + std::to_string(setup)); }

void FakeBaseSetups::SavePresetTriggers()
{
    calls.push_back("save triggers");
    AnnounceTriggers();
}

// Presets count from 1: the 17 slots make 1 to 16 valid and leave slot 0 out of use. Other numbers
// give a default trigger.
PresetTriggerValue FakeBaseSetups::GetBaseSetupPresetTrigger(uint8_t preset)
{
    return preset >= 1 && preset < triggers.size() ? triggers[preset] : PresetTriggerValue{};
}

// Neither logged nor announced; listeners hear of it through AnnounceTriggers, which
// SavePresetTriggers also calls.
void FakeBaseSetups::SetBaseSetupPresetTrigger(uint8_t preset, const PresetTriggerValue& trigger)
{
    if (preset >= 1 && preset < triggers.size())
        triggers[preset] = trigger;
}

void FakeBaseSetups::AnnounceTriggers() { BroadcastMessage(this, &BaseSetupProvider::Listener::PresetTriggersChanged); }

void FakeSourceList::SetRouting(uint8_t source, uint8_t dest, bool routed)
{
    // For example "route 2 5 on". Logged before the change, so an entry the hook adds comes after
    // it.
    calls.push_back("route " + std::to_string(source) + " " + std::to_string(dest) + (routed ? " on" : " off"));
    if (routed)
        routes.insert({source, dest});
    else
        routes.erase({source, dest});
    // The hook runs between the change and the announcement, so routes it alters are what
    // listeners then read.
    if (onSetRouting)
        onSetRouting();
    AnnounceRoutings();
}

bool FakeSourceList::IsInputRoutedToOutput(uint8_t source, uint8_t dest)
{
    // Counted so that a test can tell how often the routings are looked up.
    ++routeQueries;
    return routes.count({source, dest}) != 0;
}

void FakeSourceList::WriteRoutingsToDevice() { calls.push_back("write"); }

void FakeSourceList::AnnounceRoutings() { BroadcastMessage(this, &SourceListProvider::Listener::RoutingsChanged); }

// Hands over the log and leaves it empty, so the next check sees only later calls.
std::vector<std::string> FakeSourceList::TakeCalls()
{
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

void FakeDevice::GetDeviceString(char* buffer, uint32_t length) { CopyName("Fake rack", buffer, length); }

void FakeDevice::GetPortString(uint32_t port, bool input, char* buffer, uint32_t length)
{
    const auto named = portNames.find({port, input});
    // Ports count from 0 in the key but from 1 in the default name: input port 0 is "In 1".
    if (named != portNames.end())
        CopyName(named->second, buffer, length);
    else
        CopyName((input ? "In " : "Out ") + std::to_string(port + 1), buffer, length);
}

// The counts are kept in two places because a page may read them from the device info or from the
// cable lists. Nothing is announced.
void FakeDevice::SetPorts(uint32_t type, uint32_t inputs, uint32_t outputs)
{
    info.type = type;
    info.numSources = inputs;
    info.numDests = outputs;
    sources.numSources = inputs;
    dests.numDests = outputs;
}

} // namespace page_fakes
