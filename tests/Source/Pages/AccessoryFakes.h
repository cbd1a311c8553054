#pragma once

// Stand-ins for the providers of the accessory pages: a transport with its
// machines, the pedal list with a type-2 pedal and rack pedals A and B, the
// knob list and its knobs, the sync box's video overlay. Like the device model they keep what a page
// writes, announce changes synchronously from inside their setters, and
// record each call that reaches the device in order.

#include "ProviderInterfaces.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace page_fakes {

struct FakeMachine {
    uint8_t kind = 0; // 0 ADAT, 1 Tascam, 2 Sony 9-pin
    uint8_t id = 0;
    SYNCCOUNT offset = 0;
    uint8_t flags = 0;
};

class FakeTransport : public TransportProvider {
public:
    uint32_t GetNumMDMs() override { return static_cast<uint32_t>(machines.size()); }
    void SetRecordMode(RecordMode mode) override;
    RecordMode GetRecordMode() override { return recordMode; }
    TransportState GetTransportState() override { return kTransportStop; }
    void SetTransportState(TransportState) override {}
    void RequestSelectedTimeCode() override {}
    void SetSelectedTimeCode(SYNCCOUNT) override {}
    VTRRecordMode GetVTRRecordMode() override { return vtrMode; }
    void SetVTRRecordMode(VTRRecordMode mode) override;
    uint8_t GetMDMDeviceType(uint8_t mdm) override;
    uint8_t GetMMCDeviceID(uint8_t mdm) override;
    SYNCCOUNT GetRequestedOffset(uint8_t mdm) override;
    void SetRequestedOffset(uint8_t mdm, SYNCCOUNT offset) override;
    bool IsTrackEnabled(uint8_t, uint8_t) override { return false; }
    void TrackEnable(uint8_t mdm, uint8_t track, bool on) override;
    void ReturnToZero() override {}
    void RequestLocatePoint(uint32_t) override {}
    void SetLocatePoint(uint32_t, SYNCCOUNT) override {}
    void GotoLocatePoint(uint32_t) override {}
    bool IsEnabledGlobalFlag(uint8_t mdm, uint8_t mask) override;
    void EnableGlobalFlag(uint8_t mdm, uint8_t mask, bool on) override;

    // Replaces the machines and announces MDMListChanged.
    void SetMachines(std::vector<FakeMachine> list);
    void AnnounceVersion(uint32_t version);
    void AnnounceOffset(uint8_t mdm, SYNCCOUNT offset);
    void AnnounceRecordEnable(uint8_t mdm, uint8_t track, bool on);
    std::vector<std::string> TakeCalls();

    std::vector<FakeMachine> machines;
    RecordMode recordMode = kRecordModeSafe;
    VTRRecordMode vtrMode = kVTRInsert;
    std::vector<std::string> calls;
};

class FakePedalList : public PedalListProvider {
public:
    PedalProvider* GetNthPedal(uint32_t index) override;
    uint32_t GetNumPedals() override { return static_cast<uint32_t>(pedals.size()); }

    // Appends the pedal and announces PedalFound (Found) or nothing (Add).
    void Found(PedalProvider* pedal);
    void Add(PedalProvider* pedal) { pedals.push_back(pedal); }
    void Changed(PedalProvider* pedal);
    void CurveChanged(PedalProvider* pedal);

    std::vector<PedalProvider*> pedals; // not owned
};

// The single pedal of the rack MIDI interfaces: two lists of 47 bytes.
class FakeType2Pedal : public PedalType2Provider {
public:
    explicit FakeType2Pedal(FakePedalList& list) : fList(list) {}

    uint8_t GetID() override { return 2; }
    uint8_t GetPolarity() override { return polarity; }
    void SetPolarity(uint8_t value) override;
    PEDAL_TYPE GetType() override { return type; }
    void SetType(PEDAL_TYPE value) override;
    PEDAL_CLICK_MSG GetClickMsg() override { return click; }
    void SetClickMsg(PEDAL_CLICK_MSG& message) override;
    void WritePedalToBox() override;
    uint32_t GetOutputMergeEnable() override { return 0; }
    void SetOutputMergeEnable(uint32_t) override {}
    uint32_t GetNumMsgs(bool list) override { return static_cast<uint32_t>(List(list).size()); }
    bool AddMsg(bool list, uint8_t* message, uint8_t length) override;
    uint32_t GetMsg(bool list, uint32_t index, uint8_t* out) override;
    void ClearMsgs() override;
    uint32_t GetRemainingMem(bool list) override;

    std::vector<std::vector<uint8_t>>& List(bool up) { return up ? upList : downList; }

    uint8_t polarity = 1;
    PEDAL_TYPE type = kType2PedalNormal;
    PEDAL_CLICK_MSG click{10, 10, 0, 0x80, 0x3C, 0x40};
    std::vector<std::vector<uint8_t>> downList;
    std::vector<std::vector<uint8_t>> upList;
    // The lists as each WritePedalToBox sent them.
    std::vector<std::pair<std::vector<std::vector<uint8_t>>, std::vector<std::vector<uint8_t>>>> sent;
    std::vector<std::string> calls;

private:
    FakePedalList& fList;
};

// Pedal A (ID 1) or B (ID 17) of the rack sync interface, turning between its
// channel and system-exclusive forms as the device model does.
class FakeRackPedal : public PedalQBRRZProvider {
public:
    FakeRackPedal(FakePedalList& list, uint8_t id) : fList(list), fID(id) {}

    uint8_t GetID() override { return fID; }
    uint8_t GetPolarity() override { return polarity; }
    void SetPolarity(uint8_t value) override;
    PEDAL_TYPE GetType() override { return type; }
    void SetType(PEDAL_TYPE value) override;
    PEDAL_CLICK_MSG GetClickMsg() override { return click; }
    void SetClickMsg(PEDAL_CLICK_MSG& message) override;
    void WritePedalToBox() override;
    PEDAL_NON_CLICK_COMMON GetPedalNonClickCommon() override { return common; }
    void SetPedalNonClickCommon(PEDAL_NON_CLICK_COMMON& value) override;
    KNOB_PEDAL_CHANNEL_MIDI_MSG GetChannelMidiMsg() override;
    void SetChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message) override;
    KNOB_PEDAL_SYS_EX_MSG GetSysExMidiMsg() override;
    void SetSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message) override;
    void GetCurve(PEDAL_CURVE& out) override { out = curve; }
    void SetCurve(PEDAL_CURVE& value) override { curve = value; }

    uint8_t polarity = 1;
    PEDAL_TYPE type = kPedalRoland;
    PEDAL_CLICK_MSG click{10, 10, 0, 0x80, 0x3C, 0x40};
    PEDAL_NON_CLICK_COMMON common{0x7F, 0x00, 0x01, 0, 0};
    KNOB_PEDAL_CHANNEL_MIDI_MSG channel{0, 0xB0, 0x07};
    KNOB_PEDAL_SYS_EX_MSG sysEx{};
    PEDAL_CURVE curve{};
    int writes = 0;
    std::vector<std::string> calls;

private:
    FakePedalList& fList;
    uint8_t fID;
};

class FakeKnobList;

class FakeKnob : public KnobProvider {
public:
    FakeKnob(FakeKnobList& list, uint8_t id) : fList(list), fID(id) {}

    uint8_t GetID() override { return fID; }
    uint8_t GetKnobTopLimit() override { return top; }
    void SetKnobTopLimit(uint8_t value) override;
    uint8_t GetKnobBottomLimit() override { return bottom; }
    void SetKnobBottomLimit(uint8_t value) override;
    uint8_t GetKnobStepPerClick() override { return step; }
    void SetKnobStepPerClick(uint8_t value) override;
    uint8_t GetKnobStartValue() override { return start; }
    void SetKnobStartValue(uint8_t value) override;
    uint8_t GetKnobMidiDataType() override { return dataType; }
    void SetKnobMidiDataType(uint8_t value) override;
    KNOB_PEDAL_CHANNEL_MIDI_MSG GetKnobChannelMidiMsg() override { return channel; }
    void SetKnobChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message) override;
    KNOB_PEDAL_SYS_EX_MSG GetKnobSysExMidiMsg() override { return sysEx; }
    void SetKnobSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message) override;
    void WriteKnobToBox() override;

    uint8_t top = 0x7F;
    uint8_t bottom = 0;
    uint8_t step = 1;
    uint8_t start = 0x40;
    uint8_t dataType = 0;
    KNOB_PEDAL_CHANNEL_MIDI_MSG channel{0, 0xB0, 0x10};
    KNOB_PEDAL_SYS_EX_MSG sysEx{};
    int writes = 0;
    // Changes announced while the page was writing.
    std::vector<std::string> calls;

private:
    void Changed(const std::string& call);

    FakeKnobList& fList;
    uint8_t fID;
};

class FakeKnobList : public KnobListProvider {
public:
    KnobProvider* GetNthKnob(uint32_t index) override;
    uint32_t GetNumKnobs() override { return static_cast<uint32_t>(knobs.size()); }

    // Appends the knob and announces KnobFound.
    void Found(KnobProvider* knob);
    void Changed(KnobProvider* knob);

    std::vector<KnobProvider*> knobs; // not owned
};

// The sync box's video overlay: an item shown in one cell at most, user text
// lines of 16 characters. Unlike the box it announces nothing by itself:
// Announce stands for the box's answer.
class FakeVideo : public VideoProvider {
public:
    static constexpr size_t kLineLength = 16;

    FakeVideo();

    uint8_t GetVideoSource() override { return source; }
    void SetVideoSource(uint8_t value) override;
    uint8_t GetVideoFormat() override { return format; }
    void SetVideoFormat(uint8_t value) override;
    uint8_t GetVideoWindowFlags() override { return flags; }
    void SetVideoWindowFlags(uint8_t value) override;
    uint8_t GetVideoWindowXPos() override { return x; }
    uint8_t GetVideoWindowYPos() override { return y; }
    void SetVideoWindowPos(uint8_t newX, uint8_t newY) override;
    uint8_t GetVideoCharStyle() override { return style; }
    void SetVideoCharStyle(uint8_t value) override;
    // 255 for a cell beyond the 12.
    uint8_t GetVideoCellAssignment(uint8_t cell) override;
    void SetVideoCellAssignment(uint8_t cell, uint8_t item) override;
    void GetVideoUserText(uint8_t line, char* buffer, uint8_t length) override;
    void SetVideoUserText(uint8_t line, char* text) override;

    // Broadcasts VideoChanged.
    void Announce();
    std::vector<std::string> TakeCalls();

    uint8_t source = 0;
    uint8_t format = 0;
    uint8_t flags = 1;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t style = 0;
    std::array<uint8_t, 12> cells{};
    std::array<std::string, 12> lines;
    // The cells read, in order, since the last TakeCalls.
    std::vector<uint8_t> cellReads;
    std::vector<std::string> calls;
};

} // namespace page_fakes
