// The refresh sequence of a rack unit, the full read of its eight setups and
// its factory reset.

#include "MIDIMediatorRZ.h"

#include <cstdint>

namespace {

// Universal identity request to every device.
constexpr uint8_t kIdentityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// The unit answers the box-8 dump request of a type-3 unit before it can take
// the box-0 one; 250 ms leaves it the time to send the whole 585-byte dump.
constexpr uint32_t kSecondDumpRequestDelayMs = 250;

// The factory reset keeps the unit busy for about 2 s: twenty steps of 100 ms,
// each with a progress tick, before the identity can be written back.
constexpr int kResetWaitSteps = 20;
constexpr uint32_t kResetWaitStepMs = 100;

// MMC read of the unit's machine state.
constexpr uint8_t kMMCReadBody[] = {0x42, 0x01, 0x03};

constexpr uint8_t kPanicOnSetupChangeBit = 0x08;
constexpr uint8_t kNetworkedParam8Set = 0x04;
constexpr uint8_t kNetworkedParam8Keep = 0x3F;

enum RefreshState : uint32_t {
    kRefreshIdle = 0,
    kRefreshIdentity = 1,
    kRefreshCurrentSetup = 2,
    kRefreshAdatRouting = 3,
    kRefreshComputerRouting = 4,
    kRefreshBulkDump = 5,
    kRefreshGlobalParameters = 6,
    kRefreshSmpte = 7,
    kRefreshSync = 8,
    kRefreshPedals = 9,
};

bool IsType3(MIDIMediatorRZ& mediator) { return mediator.GetDeviceInfo()->type == zerv::kDeviceTypeRack3; }

void RequestIdentityFollowUps(MIDIMediatorRZ& mediator)
{
    for (uint8_t setup = 1; setup <= kUserSetupCount; ++setup)
        mediator.SendMsg(RequestBaseSetupName(setup));
    mediator.SendMsg(RequestGSID());
    mediator.SendMsg(RequestCurrentBaseSetup());
}

void RequestPedals(MIDIMediatorRZ& mediator)
{
    if (IsType3(mediator))
        mediator.SendMsg(RequestUserControl());
    else
        mediator.SendMsg(RequestPedalType2());
}

// Sets the state itself, after the wait.
void RequestBothBulkDumps(MIDIMediatorRZ& mediator)
{
    const LoopHold hold(mediator);
    mediator.SendMsg(RequestBulkDump(kBoxSecondUnit));
    SleepAndRunLoop(kSecondDumpRequestDelayMs);
    // A refresh started during the wait owns the sequence now. The state moves
    // only after the box-0 request, so replies during the wait find state 3.
    if (mediator.refreshState != kRefreshAdatRouting)
        return;
    mediator.SendMsg(RequestBulkDump(kBoxFirstUnit));
    mediator.refreshState = kRefreshBulkDump;
}

void RequestGlobalSettings(MIDIMediatorRZ& mediator)
{
    mediator.DisablePanicOnBaseSetupChange();
    mediator.SendMsg(RequestMemoryRemaining());
    mediator.SendMsg(RequestSMPTEMsg());
}

// Sets the state itself: idle before anything is sent.
void EndRefresh(MIDIMediatorRZ& mediator)
{
    mediator.refreshState = kRefreshIdle;
    mediator.SendMMC(kMMCReadBody, sizeof kMMCReadBody);
    mediator.CheckGetDataProgress();
}

constexpr uint32_t kStateSetByStep = UINT32_MAX;

// In state, the reply that moves the refresh on, what that sends, and the next state.
struct RefreshStep {
    uint32_t state;
    uint32_t code;
    void (*send)(MIDIMediatorRZ& mediator);
    uint32_t next;
};

const RefreshStep kRefreshSteps[] = {
    {kRefreshIdentity, kRefreshCodeIdentityReply, RequestIdentityFollowUps, kRefreshCurrentSetup},
    {kRefreshCurrentSetup, RefreshCode(kFamily07, family07::kActivateBaseSetup), RequestPedals, kRefreshPedals},
    {kRefreshPedals, RefreshCode(kFamily07, family07::kPedalType2Msg),
     [](MIDIMediatorRZ& mediator) { mediator.SendMsg(RequestBulkDump(kBoxFirstUnit)); }, kRefreshBulkDump},
    {kRefreshPedals, RefreshCode(kFamily07, family07::kPedalCurveTableMsg),
     [](MIDIMediatorRZ& mediator) { mediator.SendMsg(RequestRS422Routing(kRS422PortAdat)); }, kRefreshAdatRouting},
    {kRefreshAdatRouting, RefreshCode(kFamily02, family02::kRS422Routing), RequestBothBulkDumps, kStateSetByStep},
    {kRefreshBulkDump, RefreshCode(kFamily02, family02::kBulkDump),
     [](MIDIMediatorRZ& mediator) { mediator.SendMsg(RequestRS422Routing(kRS422PortComputer)); },
     kRefreshComputerRouting},
    {kRefreshComputerRouting, RefreshCode(kFamily02, family02::kRS422Routing),
     [](MIDIMediatorRZ& mediator) { mediator.SendMsg(RequestGlobalParameters()); }, kRefreshGlobalParameters},
    {kRefreshGlobalParameters, RefreshCode(kFamily02, family02::kGlobalParameters), RequestGlobalSettings,
     kRefreshSmpte},
    {kRefreshSmpte, RefreshCode(kFamily02, family02::kSMPTEMsg),
     [](MIDIMediatorRZ& mediator) { mediator.SendMsg(RequestSync()); }, kRefreshSync},
    {kRefreshSync, RefreshCode(kFamily02, family02::kSyncMsg), EndRefresh, kStateSetByStep},
};

} // namespace

void MIDIMediatorRZ::RefreshData()
{
    ClearAllDataCurrent();
    SendMsg(kIdentityRequest, sizeof kIdentityRequest);
    refreshState = kRefreshIdentity;
}

void MIDIMediatorRZ::UpdateRefreshDeviceState(uint32_t code)
{
    // The refresh has learnt the active setup that a full read is waiting for:
    // the walk takes over from here.
    if (fullReadAwaitsActiveSetup && refreshState == kRefreshCurrentSetup &&
        code == RefreshCode(kFamily07, family07::kActivateBaseSetup)) {
        BeginGetAllData();
        return;
    }
    for (const RefreshStep& step : kRefreshSteps) {
        if (step.state != refreshState || step.code != code)
            continue;
        step.send(*this);
        if (step.next != kStateSetByStep)
            refreshState = step.next;
        return;
    }
    // A sync message outside state 8 still ends the reading of the active
    // setup, but not in a full read: there an echo or a late duplicate would
    // pass a setup as read before its dump, routing and SMPTE have come, and
    // the file would be written with stale data.
    if (code == RefreshCode(kFamily02, family02::kSyncMsg) && !gettingAllData)
        CheckGetDataProgress();
}

void MIDIMediatorRZ::CheckGetDataProgress()
{
    current->dataCurrent = true;
    if (!gettingAllData) {
        BroadcastTick(kInterfaceMsgDataCurrent);
        return;
    }
    ActivateBaseSetup activate(static_cast<uint8_t>(savedBaseSetupID));
    refreshState = kRefreshCurrentSetup;
    // The walk goes up from setup 1; taking the lowest setup not read yet
    // (rather than the one after the setup just read) keeps it on setups 1-8
    // when a late reply of a walk started over has made another setup current.
    uint8_t unread = 0;
    for (uint8_t setup = kUserSetupCount; setup >= 1; --setup) {
        if (!SetupEntry(setup)->dataCurrent)
            unread = setup;
    }
    if (unread != 0) {
        activate.setupID = unread;
    } else {
        gettingAllData = false;
        SetCurrentBaseSetupID(static_cast<uint8_t>(savedBaseSetupID));
        BroadcastTick(kInterfaceMsgAllDataRead);
    }
    SendMsg(activate);
    if (IsType3(*this))
        SendMsg(RequestCurrentBaseSetup());
}

void MIDIMediatorRZ::BeginGetAllData()
{
    if (!activeSetupKnown) {
        // The setup to restore at the end is not known yet: a refresh reads it
        // (and the identity and the setup names with it, announced as usual so
        // that the providers keep the names) before the walk begins. One that
        // has not got that far yet will do.
        fullReadAwaitsActiveSetup = true;
        if (refreshState != kRefreshIdentity && refreshState != kRefreshCurrentSetup)
            RefreshData();
        return;
    }
    fullReadAwaitsActiveSetup = false;
    ClearAllDataCurrent();
    // A walk started over (its save abandoned, its replies lost) still ends
    // on the setup that was active before the first one began.
    if (!gettingAllData)
        savedBaseSetupID = currentID;
    gettingAllData = true;
    SendMsg(current->setupName);
    refreshState = kRefreshCurrentSetup;
    SendMsg(ActivateBaseSetup(1));
    if (IsType3(*this))
        SendMsg(RequestCurrentBaseSetup());
}

void MIDIMediatorRZ::DisablePanicOnBaseSetupChange()
{
    FieldValue<1>& flags = globalParameters.globalFlags.Elements()[0];
    if ((flags.Get() & kPanicOnSetupChangeBit) == 0)
        return;
    flags = static_cast<uint8_t>(flags.Get() & ~kPanicOnSetupChangeBit);
    flags.changed = true;
    SendMsg(globalParameters);
}

void MIDIMediatorRZ::CompleteReset()
{
    const LoopHold hold(*this);
    SendMsg(FullHwReset());
    for (int step = 0; step < kResetWaitSteps; ++step) {
        SleepAndRunLoop(kResetWaitStepMs);
        BroadcastTick(kInterfaceMsgProgressTick);
    }
    SendMsg(WriteUniqueID(gsid, deviceUniqueID));
    if (!networked)
        return;
    FieldValue<1>& param8 = globalParameters.param8;
    param8 = static_cast<uint8_t>(param8.Get() | kNetworkedParam8Set);
    param8.changed = true;
    param8 = static_cast<uint8_t>(param8.Get() & kNetworkedParam8Keep);
    param8.changed = true;
    SendMsg(globalParameters);
}
