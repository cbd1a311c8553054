#pragma once

// Stand-ins for a device's providers, for page tests without a device: they
// keep what the page writes, record each call in order and announce changes
// the way the device model does, synchronously from inside the setter.

#include "ProviderInterfaces.h"
#include "ViewMacCarbon.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace page_fakes {

// The mutings and channel maps of sixteen cables, as both cable lists keep
// them; a setter that changes a value announces it through announce.
struct FakeCableSettings {
    uint8_t Get(const std::array<std::array<uint8_t, 16>, 16>& table, uint8_t cable, uint8_t channel) const;
    void Set(std::array<std::array<uint8_t, 16>, 16>& table, uint8_t cable, uint8_t channel, uint8_t value,
             const std::function<void()>& announce);

    std::array<std::array<uint8_t, 16>, 16> channelMaps{};
    std::array<std::array<uint8_t, 16>, 16> channelMutings{};
    std::array<uint8_t, 16> mutings{};
    // Runs inside each Write...ToDevice (a device that fails there).
    std::function<void()> onWrite;
    std::vector<std::string> writes;
};

class FakeSourceList : public SourceListProvider {
public:
    uint32_t GetNumSources() override { return numSources; }
    uint8_t GetChannelMap(uint8_t cable, uint8_t channel) override;
    void SetChannelMap(uint8_t cable, uint8_t channel, uint8_t mapped) override;
    uint8_t GetChannelMuting(uint8_t cable, uint8_t channel) override;
    void SetChannelMuting(uint8_t cable, uint8_t channel, uint8_t value) override;
    uint8_t GetMuting(uint8_t cable) override;
    void SetMuting(uint8_t cable, uint8_t value) override;
    // Records "route s d on|off", runs the hook, then announces RoutingsChanged.
    void SetRouting(uint8_t source, uint8_t dest, bool routed) override;
    bool IsInputRoutedToOutput(uint8_t source, uint8_t dest) override;
    // Records "write".
    void WriteRoutingsToDevice() override;
    // Record "mutings" and "maps" in settings.writes.
    void WriteMutingsToDevice() override;
    void WriteChannelMapsToDevice() override;

    void AnnounceRoutings();
    std::vector<std::string> TakeCalls();

    uint32_t numSources = 0;
    std::set<std::pair<uint8_t, uint8_t>> routes;
    std::vector<std::string> calls;
    size_t routeQueries = 0;
    // Runs inside SetRouting before the announcement (a device that changes
    // under the page).
    std::function<void()> onSetRouting;
    FakeCableSettings settings;
};

class FakeDestList : public DestListProvider {
public:
    uint32_t GetNumDests() override { return numDests; }
    uint8_t GetChannelMap(uint8_t cable, uint8_t channel) override;
    void SetChannelMap(uint8_t cable, uint8_t channel, uint8_t mapped) override;
    uint8_t GetChannelMuting(uint8_t cable, uint8_t channel) override;
    void SetChannelMuting(uint8_t cable, uint8_t channel, uint8_t value) override;
    uint8_t GetMuting(uint8_t cable) override;
    void SetMuting(uint8_t cable, uint8_t value) override;
    void WriteMutingsToDevice() override;
    void WriteChannelMapsToDevice() override;

    uint32_t numDests = 0;
    FakeCableSettings settings;
};

// Sixteen presets' names and triggers; records what the page asks of it.
class FakeBaseSetups : public BaseSetupProvider {
public:
    void GetBaseSetupName(uint8_t setup, char* buffer, uint32_t length) override;
    void SetBaseSetupName(uint8_t setup, char* name, uint32_t length) override;
    uint8_t GetActiveBaseSetup() override { return active; }
    void SetActiveBaseSetup(uint8_t setup) override;
    void SaveBaseSetup(uint8_t setup) override;
    bool IsBaseSetupDirty() override { return false; }
    void RequestPresetTriggers() override {}
    // Records "save triggers" and announces them.
    void SavePresetTriggers() override;
    PresetTriggerValue GetBaseSetupPresetTrigger(uint8_t preset) override;
    void SetBaseSetupPresetTrigger(uint8_t preset, const PresetTriggerValue& trigger) override;

    void AnnounceTriggers();

    uint8_t active = 1;
    std::array<std::string, 17> names;
    std::array<PresetTriggerValue, 17> triggers{};
    std::vector<std::string> calls;
};

class FakeDevice : public MidiInterfaceProvider {
public:
    void LoadInterfaceConfiguration(CStream*) override {}
    void SaveInterfaceConfiguration(CStream*) override {}
    MidiPortDeviceInfo* GetDeviceInfo() override { return &info; }
    void GetDeviceString(char* buffer, uint32_t length) override;
    void SetDeviceString(char*) override {}
    // The name set in portNames, else "In n" / "Out n".
    void GetPortString(uint32_t port, bool input, char* buffer, uint32_t length) override;
    void GetDeviceUniqueID(uint8_t*) override {}
    void SetDeviceUniqueID(uint8_t*) override {}
    void Init() override {}
    MidiPort* GetMidiPort() override { return nullptr; }
    BaseSetupProvider* GetBaseSetups() override { return &setups; }
    DestListProvider* GetDestinations() override { return &dests; }
    KnobListProvider* GetKnobs() override { return nullptr; }
    PedalListProvider* GetPedals() override { return nullptr; }
    SMPTEEngineProvider* GetSMPTEEngine() override { return nullptr; }
    SourceListProvider* GetSourceList() override { return &sources; }
    TransportProvider* GetTransport() override { return nullptr; }
    VideoProvider* GetVideo() override { return nullptr; }
    void RestoreFactoryDefaults() override {}
    uint16_t GetMemoryRemaining() override { return 0; }
    void Panic(bool) override {}

    // Sets the type and the port counts (also in the cable lists).
    void SetPorts(uint32_t type, uint32_t inputs, uint32_t outputs);

    MidiPortDeviceInfo info;
    FakeSourceList sources;
    FakeDestList dests;
    FakeBaseSetups setups;
    std::map<std::pair<uint32_t, bool>, std::string> portNames;
};

// A window's drawing surface that only says where the window is: its content
// at the screen's origin.
class StillHost : public Velmo::ViewHost {
public:
    virtual ~StillHost() = default;
    void InvalidateRect(const Velmo::Rect&) override {}
    void DisplayNow() override {}
    Velmo::Point ContentOrigin() const override { return Velmo::Point{0, 0}; }
    bool IsActiveWindow() const override { return true; }
    void SetCursorHidden(bool) override {}
};

// Writes the routing page's images into a folder under HOME and points the
// bundle resources there: the well 451 x 293, every icon 16 x 16.
void InstallRoutingImages();
inline constexpr float kWellWidth = 451;
inline constexpr float kWellHeight = 293;
inline constexpr float kIconSize = 16;

} // namespace page_fakes
