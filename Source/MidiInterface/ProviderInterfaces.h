#pragma once

// The device model the pages program against: one abstract provider per
// function of a device, each with a nested Listener through which it announces
// changes (BroadcastMessage). Providers are reference counted; getters return
// borrowed pointers and a holder that keeps one takes its own reference.
//
// Thread: main thread only.

#include "DeviceInfo.h"
#include "InterfaceTypes.h"
#include "Provider.h"

#include <cstdint>

class CStream;
class MidiPort;

class BaseSetupProvider;
class DestListProvider;
class KnobListProvider;
class PedalListProvider;
class SMPTEEngineProvider;
class SourceListProvider;
class TransportProvider;
class VideoProvider;

// A device as a whole.
class MidiInterfaceProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        // A configuration save has been written to stream.
        virtual void SaveComplete(CStream* stream) = 0;
        // An INTERFACE_MSGS progress code other than 1.
        virtual void MidiInterfaceMsg(uint32_t code) = 0;
        virtual void MemoryRemainingChanged(uint16_t bytes) = 0;
        virtual void PanicHit(bool on) = 0;
    };

    ~MidiInterfaceProvider() override = default;

    virtual void LoadInterfaceConfiguration(CStream* stream) = 0;
    // The caller keeps the stream open until SaveComplete(stream), or until it
    // abandons the save.
    virtual void SaveInterfaceConfiguration(CStream* stream) = 0;
    // Forgets a pending save to stream, so its owner may delete the stream at
    // once: nothing is written to it afterwards and no SaveComplete names it.
    // A stream that is not pending is ignored. Devices that keep no stream
    // past SaveInterfaceConfiguration need nothing here.
    virtual void AbandonSaveInterfaceConfiguration(CStream* /*stream*/) {}
    virtual MidiPortDeviceInfo* GetDeviceInfo() = 0;
    virtual void GetDeviceString(char* buffer, uint32_t length) = 0;
    virtual void SetDeviceString(char* name) = 0;
    virtual void GetPortString(uint32_t port, bool input, char* buffer, uint32_t length) = 0;
    virtual void GetDeviceUniqueID(uint8_t* id) = 0; // five bytes
    virtual void SetDeviceUniqueID(uint8_t* id) = 0; // five bytes
    virtual void Init() = 0;
    virtual MidiPort* GetMidiPort() = 0;
    // Each returns null where the family has no such provider.
    virtual BaseSetupProvider* GetBaseSetups() = 0;
    virtual DestListProvider* GetDestinations() = 0;
    virtual KnobListProvider* GetKnobs() = 0;
    virtual PedalListProvider* GetPedals() = 0;
    virtual SMPTEEngineProvider* GetSMPTEEngine() = 0;
    virtual SourceListProvider* GetSourceList() = 0;
    virtual TransportProvider* GetTransport() = 0;
    virtual VideoProvider* GetVideo() = 0;
    virtual void RestoreFactoryDefaults() = 0;
    virtual uint16_t GetMemoryRemaining() = 0;
    virtual void Panic(bool on) = 0;
};

// The stored presets: user setups 1-8; 9-16 address the factory presets' triggers.
class BaseSetupProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        virtual void BaseSetupNameChanged(uint8_t setup) = 0;
        virtual void BaseSetupChanged(uint8_t setup) = 0;
        virtual void PresetTriggersChanged() = 0;
    };

    ~BaseSetupProvider() override = default;

    // Writes the 12 name characters and a NUL (13 bytes).
    virtual void GetBaseSetupName(uint8_t setup, char* buffer, uint32_t length) = 0;
    virtual void SetBaseSetupName(uint8_t setup, char* name, uint32_t length) = 0;
    virtual uint8_t GetActiveBaseSetup() = 0;
    virtual void SetActiveBaseSetup(uint8_t setup) = 0;
    virtual void SaveBaseSetup(uint8_t setup) = 0;
    virtual bool IsBaseSetupDirty() = 0;
    virtual void RequestPresetTriggers() = 0;
    virtual void SavePresetTriggers() = 0;
    // Presets 1-16; any other number yields 0, 0, 0.
    virtual PresetTriggerValue GetBaseSetupPresetTrigger(uint8_t preset) = 0;
    // Presets 1-16; any other number is ignored.
    virtual void SetBaseSetupPresetTrigger(uint8_t preset, const PresetTriggerValue& trigger) = 0;
};

// MIDI output cables from 0, channels 0-15.
class DestListProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        virtual void DestChannelMapChanged() = 0;
        virtual void DestChannelMutingChanged() = 0;
        virtual void DestMutingChanged() = 0;
    };

    ~DestListProvider() override = default;

    virtual uint32_t GetNumDests() = 0;
    virtual uint8_t GetChannelMap(uint8_t dest, uint8_t channel) = 0;
    virtual void SetChannelMap(uint8_t dest, uint8_t channel, uint8_t mapped) = 0;
    virtual uint8_t GetChannelMuting(uint8_t dest, uint8_t channel) = 0;
    virtual void SetChannelMuting(uint8_t dest, uint8_t channel, uint8_t mask) = 0;
    virtual uint8_t GetMuting(uint8_t dest) = 0;
    virtual void SetMuting(uint8_t dest, uint8_t mask) = 0;
    virtual void WriteMutingsToDevice() = 0;
    virtual void WriteChannelMapsToDevice() = 0;
};

// MIDI input cables and the other sources of the routing grid.
class SourceListProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        virtual void SourceChannelMapChanged() = 0;
        virtual void SourceChannelMutingChanged() = 0;
        virtual void SourceMutingChanged() = 0;
        virtual void RoutingsChanged() = 0;
    };

    ~SourceListProvider() override = default;

    virtual uint32_t GetNumSources() = 0;
    virtual uint8_t GetChannelMap(uint8_t source, uint8_t channel) = 0;
    virtual void SetChannelMap(uint8_t source, uint8_t channel, uint8_t mapped) = 0;
    virtual uint8_t GetChannelMuting(uint8_t source, uint8_t channel) = 0;
    virtual void SetChannelMuting(uint8_t source, uint8_t channel, uint8_t mask) = 0;
    virtual uint8_t GetMuting(uint8_t source) = 0;
    virtual void SetMuting(uint8_t source, uint8_t mask) = 0;
    virtual void SetRouting(uint8_t source, uint8_t dest, bool routed) = 0;
    virtual bool IsInputRoutedToOutput(uint8_t source, uint8_t dest) = 0;
    virtual void WriteRoutingsToDevice() = 0;
    virtual void WriteMutingsToDevice() = 0;
    virtual void WriteChannelMapsToDevice() = 0;
};

// Time-code generator and reader, and the sync settings.
class SMPTEEngineProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        virtual void SmpteFrameFormatChanged(uint8_t format) = 0;
        virtual void SmpteFreewheelChanged(uint8_t freewheel) = 0;
        virtual void SmpteOutputVUSettingChanged(uint8_t level) = 0;
        virtual void SmpteStartTimeChanged(SYNCCOUNT start) = 0;
        virtual void SmpteOffsetChanged(SYNCCOUNT offset) = 0;
        virtual void SyncTimebaseAddressChanged(uint8_t source) = 0;
        virtual void SyncWordClockModeChanged(uint8_t mode) = 0;
        virtual void SyncWordClockOutputChanged(uint8_t output) = 0;
        virtual void SyncInputCableAttributeChanged(uint8_t cable, uint8_t value) = 0;
        virtual void SyncOutputCableAttributeChanged(uint8_t cable, uint8_t value) = 0;
        virtual void SyncAttributeChanged() = 0;
        virtual void SyncStillFrameSensitivityChanged(uint8_t value) = 0;
        virtual void MMCDeviceIDChanged(uint8_t id) = 0;
        virtual void UpdateMTCTime(SYNCCOUNT time) = 0;
        virtual void SyncStatusChanged() = 0;
    };

    ~SMPTEEngineProvider() override = default;

    virtual void RequestGlobalParms() = 0;
    virtual void CheckStripeMode() = 0;
    virtual SMPTE_State GetSmpteStripeState() = 0;
    virtual void SetSmpteStripeState(SMPTE_State state) = 0;
    virtual uint8_t GetSmpteFrameFormat() = 0;
    virtual void SetSmpteFrameFormat(uint8_t format) = 0;
    virtual uint8_t GetSmpteFreewheel() = 0;
    virtual void SetSmpteFreewheel(uint8_t freewheel) = 0;
    virtual uint8_t GetSmpteOutputVUSetting() = 0;
    virtual void SetSmpteOutputVUSetting(uint8_t level) = 0;
    virtual SYNCCOUNT GetSmpteStartTime() = 0;
    virtual void SetSmpteStartTime(SYNCCOUNT start) = 0;
    virtual SYNCCOUNT GetSmpteOffset() = 0;
    virtual void SetSmpteOffset(SYNCCOUNT offset) = 0;
    virtual uint8_t GetMMCDeviceID() = 0;
    virtual void SetMMCDeviceID(uint8_t id) = 0;
    virtual uint32_t GetSyncStatusMeasuredTimebase() = 0;
    virtual uint8_t GetSyncStatusTimebaseFlags1() = 0;
    virtual uint8_t GetSyncTimebaseAddress() = 0;
    virtual void SetSyncTimebaseAddress(uint8_t source) = 0;
    virtual uint8_t GetSyncWordClockMode() = 0;
    virtual void SetSyncWordClockMode(uint8_t mode) = 0;
    virtual uint8_t GetSyncWordClockOutput() = 0;
    virtual void SetSyncWordClockOutput(uint8_t output) = 0;
    virtual uint8_t GetSyncInputCableAttribute(uint8_t cable) = 0;
    virtual void SetSyncInputCableAttribute(uint8_t cable, uint8_t value) = 0;
    virtual uint8_t GetSyncOutputCableAttribute(uint8_t cable) = 0;
    virtual void SetSyncOutputCableAttribute(uint8_t cable, uint8_t value) = 0;
    virtual uint8_t GetSyncStillFrameSensitivity() = 0;
    virtual void SetSyncStillFrameSensitivity(uint8_t value) = 0;
    virtual uint8_t GetEntireAdatChainOffset() = 0;
    virtual void SetEntireAdatChainOffset(uint8_t hours) = 0;
    virtual bool IsEnabledGlobalFlag(uint8_t flag) = 0;
    virtual void EnableGlobalFlag(uint8_t flag, bool on) = 0;
    virtual bool IsEnabledSyncAttribute(uint8_t mask) = 0;
    virtual void EnableSyncAttribute(uint8_t mask, bool on) = 0;
};

// Transport of the device and of the tape machines (MDMs, from 0) it controls.
class TransportProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        virtual void MDMListChanged() = 0;
        virtual void RecordModeChanged(RecordMode mode) = 0;
        virtual void TransportStateChanged(TransportState state) = 0;
        virtual void SelectedTimecodeChanged(SYNCCOUNT time) = 0;
        virtual void LocatePointChanged(uint32_t point, SYNCCOUNT time) = 0;
        virtual void RequestedOffsetChanged(uint8_t mdm, SYNCCOUNT offset) = 0;
        virtual void RecordEnableChanged(uint8_t mdm, uint8_t track, bool on) = 0;
        virtual void GlobalFlagsChanged() = 0;
        virtual void RomVersion(uint32_t version, uint32_t networkVersion) = 0;
    };

    ~TransportProvider() override = default;

    virtual uint32_t GetNumMDMs() = 0;
    virtual void SetRecordMode(RecordMode mode) = 0;
    virtual RecordMode GetRecordMode() = 0;
    virtual TransportState GetTransportState() = 0;
    virtual void SetTransportState(TransportState state) = 0;
    virtual void RequestSelectedTimeCode() = 0;
    virtual void SetSelectedTimeCode(SYNCCOUNT time) = 0;
    virtual VTRRecordMode GetVTRRecordMode() = 0;
    virtual void SetVTRRecordMode(VTRRecordMode mode) = 0;
    virtual uint8_t GetMDMDeviceType(uint8_t mdm) = 0;
    virtual uint8_t GetMMCDeviceID(uint8_t mdm) = 0;
    virtual SYNCCOUNT GetRequestedOffset(uint8_t mdm) = 0;
    virtual void SetRequestedOffset(uint8_t mdm, SYNCCOUNT offset) = 0;
    virtual bool IsTrackEnabled(uint8_t mdm, uint8_t mask) = 0;
    virtual void TrackEnable(uint8_t mdm, uint8_t track, bool on) = 0;
    virtual void ReturnToZero() = 0;
    virtual void RequestLocatePoint(uint32_t point) = 0;
    virtual void SetLocatePoint(uint32_t point, SYNCCOUNT time) = 0;
    virtual void GotoLocatePoint(uint32_t point) = 0;
    virtual bool IsEnabledGlobalFlag(uint8_t mdm, uint8_t mask) = 0;
    virtual void EnableGlobalFlag(uint8_t mdm, uint8_t mask, bool on) = 0;
};

// One knob; its changes are announced through KnobListProvider::Listener.
class KnobProvider : public EZProvider, public WithReferenceCount {
public:
    ~KnobProvider() override = default;

    virtual uint8_t GetID() = 0;
    virtual uint8_t GetKnobTopLimit() = 0;
    virtual void SetKnobTopLimit(uint8_t value) = 0;
    virtual uint8_t GetKnobBottomLimit() = 0;
    virtual void SetKnobBottomLimit(uint8_t value) = 0;
    virtual uint8_t GetKnobStepPerClick() = 0;
    virtual void SetKnobStepPerClick(uint8_t value) = 0;
    virtual uint8_t GetKnobStartValue() = 0;
    virtual void SetKnobStartValue(uint8_t value) = 0;
    virtual uint8_t GetKnobMidiDataType() = 0;
    virtual void SetKnobMidiDataType(uint8_t type) = 0;
    virtual KNOB_PEDAL_CHANNEL_MIDI_MSG GetKnobChannelMidiMsg() = 0;
    virtual void SetKnobChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message) = 0;
    virtual KNOB_PEDAL_SYS_EX_MSG GetKnobSysExMidiMsg() = 0;
    virtual void SetKnobSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message) = 0;
    virtual void WriteKnobToBox() = 0;
};

class KnobListProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        virtual void KnobFound(KnobProvider* knob) = 0;
        virtual void KnobChanged(KnobProvider* knob) = 0;
    };

    ~KnobListProvider() override = default;

    // Null when index is out of range.
    virtual KnobProvider* GetNthKnob(uint32_t index) = 0;
    virtual uint32_t GetNumKnobs() = 0;
};

// One pedal, common part; its changes are announced through PedalListProvider::Listener.
class PedalProvider : public EZProvider, public WithReferenceCount {
public:
    ~PedalProvider() override = default;

    virtual uint8_t GetID() = 0;
    virtual uint8_t GetPolarity() = 0; // 1 or 2
    virtual void SetPolarity(uint8_t polarity) = 0;
    virtual PEDAL_TYPE GetType() = 0;
    virtual void SetType(PEDAL_TYPE type) = 0;
    virtual PEDAL_CLICK_MSG GetClickMsg() = 0;
    virtual void SetClickMsg(PEDAL_CLICK_MSG& message) = 0;
    virtual void WritePedalToBox() = 0;
};

// The rack sync interface's pedals A and B.
class PedalQBRRZProvider : public PedalProvider {
public:
    ~PedalQBRRZProvider() override = default;

    virtual PEDAL_NON_CLICK_COMMON GetPedalNonClickCommon() = 0;
    virtual void SetPedalNonClickCommon(PEDAL_NON_CLICK_COMMON& common) = 0;
    virtual KNOB_PEDAL_CHANNEL_MIDI_MSG GetChannelMidiMsg() = 0;
    virtual void SetChannelMidiMsg(KNOB_PEDAL_CHANNEL_MIDI_MSG& message) = 0;
    virtual KNOB_PEDAL_SYS_EX_MSG GetSysExMidiMsg() = 0;
    virtual void SetSysExMidiMsg(KNOB_PEDAL_SYS_EX_MSG& message) = 0;
    virtual void GetCurve(PEDAL_CURVE& out) = 0;
    virtual void SetCurve(PEDAL_CURVE& curve) = 0;
};

inline constexpr uint32_t kType2PedalListCapacity = 47; // MIDI bytes per list

// The single pedal of the rack MIDI interfaces; list false is the press list,
// list true the release list.
class PedalType2Provider : public PedalProvider {
public:
    ~PedalType2Provider() override = default;

    virtual uint32_t GetOutputMergeEnable() = 0;
    virtual void SetOutputMergeEnable(uint32_t mask) = 0;
    virtual uint32_t GetNumMsgs(bool list) = 0;
    // False when the message does not fit.
    virtual bool AddMsg(bool list, uint8_t* message, uint8_t length) = 0;
    // out has room for 47 bytes; returns the message's length.
    virtual uint32_t GetMsg(bool list, uint32_t index, uint8_t* out) = 0;
    virtual void ClearMsgs() = 0;
    virtual uint32_t GetRemainingMem(bool list) = 0;
};

class PedalListProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        virtual void PedalFound(PedalProvider* pedal) = 0;
        virtual void PedalChanged(PedalProvider* pedal) = 0;
        virtual void PedalCurveChanged(PedalProvider* pedal) = 0;
    };

    ~PedalListProvider() override = default;

    // Null when index is out of range.
    virtual PedalProvider* GetNthPedal(uint32_t index) = 0;
    virtual uint32_t GetNumPedals() = 0;
};

// The video overlay: status displays and user text lines laid over a video
// signal, in the cells of an overlay window. Source 0 internal, 1 external,
// 255 automatic; format 0 NTSC, 1 PAL, 255 automatic; character style 0
// normal, 1 outline, 2 block outline, 3 full screen; window flags bit 0 shows
// the overlay. A cell's item is a status display, 0x40 + n for user text line
// n, or 255 for an empty cell.
class VideoProvider : public EZProvider, public WithReferenceCount {
public:
    class Listener : public EZDependent {
    public:
        // A video setting of the device changed.
        virtual void VideoChanged() = 0;
    };

    ~VideoProvider() override = default;

    virtual uint8_t GetVideoSource() = 0;
    virtual void SetVideoSource(uint8_t source) = 0;
    virtual uint8_t GetVideoFormat() = 0;
    virtual void SetVideoFormat(uint8_t format) = 0;
    virtual uint8_t GetVideoWindowFlags() = 0;
    virtual void SetVideoWindowFlags(uint8_t flags) = 0;
    virtual uint8_t GetVideoWindowXPos() = 0;
    virtual uint8_t GetVideoWindowYPos() = 0;
    virtual void SetVideoWindowPos(uint8_t x, uint8_t y) = 0;
    virtual uint8_t GetVideoCharStyle() = 0;
    virtual void SetVideoCharStyle(uint8_t style) = 0;
    virtual uint8_t GetVideoCellAssignment(uint8_t cell) = 0;
    virtual void SetVideoCellAssignment(uint8_t cell, uint8_t item) = 0;
    // Copies line's text into buffer, terminated within length bytes.
    virtual void GetVideoUserText(uint8_t line, char* buffer, uint8_t length) = 0;
    // text: NUL-terminated.
    virtual void SetVideoUserText(uint8_t line, char* text) = 0;
};
