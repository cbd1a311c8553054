#pragma once

// Stand-ins for a device's providers, for page tests without a device: they
// keep what the page writes, record each call in order and announce changes
// the way the device model does, synchronously from inside the setter.

#include "ProviderInterfaces.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace page_fakes {

class FakeSourceList : public SourceListProvider {
public:
    uint32_t GetNumSources() override { return numSources; }
    uint8_t GetChannelMap(uint8_t, uint8_t) override { return 0; }
    void SetChannelMap(uint8_t, uint8_t, uint8_t) override {}
    uint8_t GetChannelMuting(uint8_t, uint8_t) override { return 0; }
    void SetChannelMuting(uint8_t, uint8_t, uint8_t) override {}
    uint8_t GetMuting(uint8_t) override { return 0; }
    void SetMuting(uint8_t, uint8_t) override {}
    // Records "route s d on|off", runs the hook, then announces RoutingsChanged.
    void SetRouting(uint8_t source, uint8_t dest, bool routed) override;
    bool IsInputRoutedToOutput(uint8_t source, uint8_t dest) override;
    // Records "write".
    void WriteRoutingsToDevice() override;
    void WriteMutingsToDevice() override {}
    void WriteChannelMapsToDevice() override {}

    void AnnounceRoutings();
    std::vector<std::string> TakeCalls();

    uint32_t numSources = 0;
    std::set<std::pair<uint8_t, uint8_t>> routes;
    std::vector<std::string> calls;
    size_t routeQueries = 0;
    // Runs inside SetRouting before the announcement (a device that changes
    // under the page).
    std::function<void()> onSetRouting;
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
    BaseSetupProvider* GetBaseSetups() override { return nullptr; }
    DestListProvider* GetDestinations() override { return nullptr; }
    KnobListProvider* GetKnobs() override { return nullptr; }
    PedalListProvider* GetPedals() override { return nullptr; }
    SMPTEEngineProvider* GetSMPTEEngine() override { return nullptr; }
    SourceListProvider* GetSourceList() override { return &sources; }
    TransportProvider* GetTransport() override { return nullptr; }
    VideoProvider* GetVideo() override { return nullptr; }
    void RestoreFactoryDefaults() override {}
    uint16_t GetMemoryRemaining() override { return 0; }
    void Panic(bool) override {}

    // Sets the type and the port counts (sources also in the source list).
    void SetPorts(uint32_t type, uint32_t inputs, uint32_t outputs);

    MidiPortDeviceInfo info;
    FakeSourceList sources;
    std::map<std::pair<uint32_t, bool>, std::string> portNames;
};

// Writes the routing page's images into a folder under HOME and points the
// bundle resources there: the well 451 x 293, every icon 16 x 16.
void InstallRoutingImages();
inline constexpr float kWellWidth = 451;
inline constexpr float kWellHeight = 293;
inline constexpr float kIconSize = 16;

} // namespace page_fakes
