#include "PageFakes.h"

#include "Bitmap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace page_fakes {

namespace {

void CopyName(const std::string& name, char* buffer, uint32_t length)
{
    if (length == 0)
        return;
    const size_t n = std::min<size_t>(name.size(), length - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
}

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
    const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "page-images";
    std::filesystem::create_directories(folder);
    WritePng(folder, "routingswell", kWellWidth, kWellHeight);
    for (const char* icon : {"computericon", "porticon", "adaticon", "mmcicon", "mtcicon", "pedalicon"})
        WritePng(folder, icon, kIconSize, kIconSize);
    setenv("TEMPOLARIS_RESOURCES", folder.c_str(), 1);
}

void FakeSourceList::SetRouting(uint8_t source, uint8_t dest, bool routed)
{
    calls.push_back("route " + std::to_string(source) + " " + std::to_string(dest) + (routed ? " on" : " off"));
    if (routed)
        routes.insert({source, dest});
    else
        routes.erase({source, dest});
    if (onSetRouting)
        onSetRouting();
    AnnounceRoutings();
}

bool FakeSourceList::IsInputRoutedToOutput(uint8_t source, uint8_t dest)
{
    ++routeQueries;
    return routes.count({source, dest}) != 0;
}

void FakeSourceList::WriteRoutingsToDevice() { calls.push_back("write"); }

void FakeSourceList::AnnounceRoutings() { BroadcastMessage(this, &SourceListProvider::Listener::RoutingsChanged); }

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
    if (named != portNames.end())
        CopyName(named->second, buffer, length);
    else
        CopyName((input ? "In " : "Out ") + std::to_string(port + 1), buffer, length);
}

void FakeDevice::SetPorts(uint32_t type, uint32_t inputs, uint32_t outputs)
{
    info.type = type;
    info.numSources = inputs;
    info.numDests = outputs;
    sources.numSources = inputs;
}

} // namespace page_fakes
