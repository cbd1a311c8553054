/*
 * Keeps a strip for each machine and passes offset, record-enable and flag notices to all strips,
 * which pick out their own. A list change rebuilds the strips at once or, while a HandlerScope
 * lives, just sets a flag; the last scope to end then starts a zero-interval timer whose callback
 * does the rebuild. As long as a strip's handler holds a scope, the depth count keeps that strip
 * from being destroyed beneath it.
 */
#include "MMCDevicesPg.h"

#include "PngImageMacCarbon.h"
#include "WidgetSupport.h"

#include <cmath>

namespace Velmo {

namespace {

constexpr char kStripImage[] = "mmcbackground";

} // namespace

MMCDevicesPg::HandlerScope::HandlerScope(MMCDevicesPg& panel) : fPanel(panel) { ++fPanel.fHandlerDepth; }

MMCDevicesPg::HandlerScope::~HandlerScope()
{
    // The strip's widget is still reporting: the rebuild runs from the loop.
    if (--fPanel.fHandlerDepth == 0 && fPanel.fRebuildPending)
        fPanel.fRebuildTimer.Start();
}

void MMCDevicesPg::RebuildTimer::DoTimerCallback()
{
    // Stopped first, so one start gives one callback. If a strip has entered a new handler
    // meanwhile, the flag stays set and the end of that handler starts the timer again.
    Stop();
    if (fPanel.fHandlerDepth == 0 && fPanel.fRebuildPending)
        fPanel.Rebuild();
}

MMCDevicesPg::MMCDevicesPg() : fRebuildTimer(*this) { fRebuildTimer.SetInterval(0); }

MMCDevicesPg::~MMCDevicesPg()
{
    // The timer goes first, so that no late callback rebuilds strips during teardown.
    fRebuildTimer.Stop();
    fStrips.clear();
    fTransport.Release();
}

void MMCDevicesPg::Init(MidiInterfaceProvider* device)
{
    if (device == nullptr)
        return;
    fTransport.Hold(this, device->GetTransport());
    ShowHide(false);
}

void MMCDevicesPg::MDMListChanged()
{
    if (fHandlerDepth > 0) {
        fRebuildPending = true;
        return;
    }
    Rebuild();
}

void MMCDevicesPg::Rebuild()
{
    // Several changes that waited share this one rebuild, since the machine count is read afresh
    // below.
    fRebuildPending = false;
    const PngImage* strip = WidgetImages::LoadRequired(kStripImage, __LINE__);
    const float width = strip->GetWidth();
    const float height = strip->GetHeight();
    TransportProvider* transport = fTransport.get();
    const uint32_t machines = transport != nullptr ? transport->GetNumMDMs() : 0;

    while (!fStrips.empty())
        fStrips.pop_back();
    float y = 0;
    for (uint32_t machine = 0; machine < machines; ++machine) {
        fStrips.push_back(std::make_unique<MMCDevicePg>(*this));
        MMCDevicePg& added = *fStrips.back();
        added.Init(transport, static_cast<uint8_t>(machine));
        added.PlaceInView(this, 0, y);
        added.ShowHide(true);
        // Keeps strip tops on whole coordinates: a height of 40.5 would give 0, 40, 80.
        y = std::trunc(y + height);
    }
    ShowHide(machines > 0);
    SetDimensions(width, static_cast<float>(machines) * height);
    // Reported last, when the panel already has its new size and visibility for the listener to
    // read.
    ReportToListeners(this, this, machines);
}

void MMCDevicesPg::GlobalFlagsChanged()
{
    for (const auto& strip : fStrips)
        strip->GlobalFlagsChanged();
}

void MMCDevicesPg::RequestedOffsetChanged(uint8_t mdm, SYNCCOUNT offset)
{
    for (const auto& strip : fStrips)
        strip->RequestedOffsetChanged(mdm, offset);
}

void MMCDevicesPg::RecordEnableChanged(uint8_t mdm, uint8_t track, bool on)
{
    for (const auto& strip : fStrips)
        strip->RecordEnableChanged(mdm, track, on);
}

void MMCDevicesPg::RecordModeChanged(RecordMode) {}
void MMCDevicesPg::TransportStateChanged(TransportState) {}
void MMCDevicesPg::SelectedTimecodeChanged(SYNCCOUNT) {}
void MMCDevicesPg::LocatePointChanged(uint32_t, SYNCCOUNT) {}
void MMCDevicesPg::RomVersion(uint32_t, uint32_t) {}

} // namespace Velmo
