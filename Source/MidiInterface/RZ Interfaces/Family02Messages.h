#pragma once

// Family 02 of the rack units' SysEx protocol: per-cable routing, muting and
// channel mapping, the global parameters, SMPTE and sync settings, the sync
// status, the panic switch, the hardware reset, the bulk dump and the requests.
// Each class is its wire image (MidiMsg.h); fields are named after the bytes
// they own. A class's default constructor builds what the console sends; the
// (bytes, size) constructor builds from a received message that the caller has
// checked with CanBuildFrom.

#include "MidiMsg.h"

inline constexpr uint8_t kFamily02 = 0x02;

namespace family02 {
inline constexpr uint8_t kChannelizeInputs = 0x04;
inline constexpr uint8_t kChannelizeOutputs = 0x05;
inline constexpr uint8_t kChannelMsgMuteByInputCable = 0x06;
inline constexpr uint8_t kChannelMsgMuteByOutputCable = 0x07;
inline constexpr uint8_t kSystemMsgMuteByInputCable = 0x08;
inline constexpr uint8_t kSystemMsgMuteByOutputCable = 0x09;
inline constexpr uint8_t kInputCableMergeAssign = 0x0A;
inline constexpr uint8_t kRS422Routing = 0x0B;
inline constexpr uint8_t kGlobalParameters = 0x0C;
inline constexpr uint8_t kSMPTEMsg = 0x0D;
inline constexpr uint8_t kFullHwReset = 0x0E;
inline constexpr uint8_t kSyncMsg = 0x0F;
inline constexpr uint8_t kRemoteControlPanic = 0x10;
inline constexpr uint8_t kRequestRS422Routing = 0x1B;
inline constexpr uint8_t kRequestGlobalParameters = 0x1C;
inline constexpr uint8_t kRequestSMPTEMsg = 0x1D;
inline constexpr uint8_t kRequestSync = 0x1F;
inline constexpr uint8_t kBulkDump = 0x20;
inline constexpr uint8_t kRequestBulkDump = 0x30;
inline constexpr uint8_t kSyncStatus = 0x50;
} // namespace family02

// The two internal sources' routing entries, by their port byte.
inline constexpr uint8_t kRS422PortAdat = 2;
inline constexpr uint8_t kRS422PortComputer = 0;
// Box selectors of the bulk dump: cables 0-7, and cables 8-15 of a networked pair.
inline constexpr uint8_t kBoxFirstUnit = 0;
inline constexpr uint8_t kBoxSecondUnit = 8;

// Channel mapping of one cable (04 inputs, 05 outputs). Starts dirty.
template <uint8_t Command>
class CableChannelMapMsg : public SizedMidiMsg<24> {
public:
    Field<1> cable;
    ArrayField<1, 16> channelMap;

    explicit CableChannelMapMsg(uint8_t cableNumber = 0)
    {
        AppendHeader(kFamily02, Command);
        AppendField(cable, cableNumber);
        AppendArray(channelMap);
        AppendEnd();
    }
};

// Channel-message muting of one cable (06 inputs, 07 outputs). Starts dirty.
template <uint8_t Command>
class CableChannelMutingMsg : public SizedMidiMsg<24> {
public:
    Field<1> cable;
    ArrayField<1, 16> channelMuting;

    explicit CableChannelMutingMsg(uint8_t cableNumber = 0)
    {
        AppendHeader(kFamily02, Command);
        AppendField(cable, cableNumber);
        AppendArray(channelMuting);
        AppendEnd();
    }
};

// System-message muting of one cable (08 inputs, 09 outputs). Starts dirty.
template <uint8_t Command>
class CableSystemMutingMsg : public SizedMidiMsg<9> {
public:
    Field<1> cable;
    Field<1> muting;

    explicit CableSystemMutingMsg(uint8_t cableNumber = 0)
    {
        AppendHeader(kFamily02, Command);
        AppendField(cable, cableNumber);
        AppendField(muting, 0);
        AppendEnd();
    }
};

using ChannelizeInputs = CableChannelMapMsg<family02::kChannelizeInputs>;
using ChannelizeOutputs = CableChannelMapMsg<family02::kChannelizeOutputs>;
using ChannelMsgMuteByInputCable = CableChannelMutingMsg<family02::kChannelMsgMuteByInputCable>;
using ChannelMsgMuteByOutputCable = CableChannelMutingMsg<family02::kChannelMsgMuteByOutputCable>;
using SystemMsgMuteByInputCable = CableSystemMutingMsg<family02::kSystemMsgMuteByInputCable>;
using SystemMsgMuteByOutputCable = CableSystemMutingMsg<family02::kSystemMsgMuteByOutputCable>;

// Routing of one input cable to the destinations. Starts dirty.
class InputCableMergeAssign : public SizedMidiMsg<11> {
public:
    Field<1> cable;
    Field<3> routing;

    explicit InputCableMergeAssign(uint8_t cableNumber = 0);
};

// Routing of one internal source (port 2 ADAT, port 0 computer). Starts
// dirty; a received one keeps its port, which selects the image entry.
class RS422Routing : public SizedMidiMsg<11> {
public:
    Field<1> port;
    Field<3> routing;

    explicit RS422Routing(uint8_t portNumber = kRS422PortComputer);
    RS422Routing(const uint8_t* bytes, size_t size);

private:
    void Build(bool received, uint8_t portNumber);
};

// The unit's global parameters. Starts dirty; boxID is reset on receive.
class GlobalParameters : public SizedMidiMsg<18> {
public:
    Field<1> boxID;
    Field<1> param7;
    Field<1> param8;
    Field<1> mmcDeviceID;
    Field<1> firstMachineID;
    Field<1> machineCount;
    Field<2> param12;
    ArrayField<1, 3> globalFlags;

    GlobalParameters();
    GlobalParameters(const uint8_t* bytes, size_t size);

private:
    void Build();
};

// SMPTE settings of one setup. Starts clean; nothing is reset on receive.
class SMPTEMsg : public SizedMidiMsg<22> {
public:
    Field<1> boxID;
    Field<1> stripeState;
    Field<1> formatAndFreewheel;
    Field<1> outputLevel;
    Field<1> startHours;
    Field<1> startMinutes;
    Field<1> startSeconds;
    Field<1> startFrames;
    Field<1> param14;
    Field<1> param15;
    Field<1> param16;
    Field<1> param17;
    Field<3> mtcRouting;

    SMPTEMsg();
    SMPTEMsg(const uint8_t* bytes, size_t size);

private:
    void Build();
};

// Resets the unit to its factory settings.
class FullHwReset : public SizedMidiMsg<8> {
public:
    Field<1> boxID;

    FullHwReset();
};

// Synchronisation settings of one setup. Starts dirty; boxID, param7 and
// param54 are reset on receive.
class SyncMsg : public SizedMidiMsg<58> {
public:
    Field<1> boxID;
    Field<2> param7;
    Field<1> timebaseAddress;
    Field<1> wordClock;
    ArrayField<1, 16> inputCableAttributes;
    ArrayField<1, 24> outputCableAttributes;
    Field<1> syncAttributes;
    Field<1> stillFrameSensitivity;
    Field<1> adatChainOffset;
    Field<3> param54;

    SyncMsg();
    SyncMsg(const uint8_t* bytes, size_t size);

private:
    void Build();
};

// The panic switch. boxID and param7 are reset on receive.
class RemoteControlPanic : public SizedMidiMsg<10> {
public:
    Field<1> boxID;
    Field<1> param7;
    Field<1> panicOn;

    explicit RemoteControlPanic(uint8_t on = 0);
    RemoteControlPanic(const uint8_t* bytes, size_t size);

private:
    void Build();
};

// Asks for the routing of port 0 or 2 (a constant byte).
class RequestRS422Routing : public SizedMidiMsg<8> {
public:
    explicit RequestRS422Routing(uint8_t portNumber);
};

// The three one-selector requests (1C, 1D, 30): byte 6 boxID.
template <uint8_t Command>
class BoxRequestMsg : public SizedMidiMsg<8> {
public:
    Field<1> boxID;

    BoxRequestMsg()
    {
        AppendHeader(kFamily02, Command);
        AppendField(boxID);
        AppendEnd();
    }
};

class RequestGlobalParameters : public BoxRequestMsg<family02::kRequestGlobalParameters> {};

class RequestSMPTEMsg : public BoxRequestMsg<family02::kRequestSMPTEMsg> {};

class RequestBulkDump : public BoxRequestMsg<family02::kRequestBulkDump> {
public:
    explicit RequestBulkDump(uint8_t box) { boxID = box; }
};

class RequestSync : public SizedMidiMsg<9> {
public:
    Field<1> boxID;
    Field<1> param7;

    RequestSync();
};

// The unit's sync status. Starts dirty; boxID is reset on receive.
class SyncStatus : public SizedMidiMsg<21> {
public:
    Field<1> boxID;
    ArrayField<1, 4> measuredTimebase; // four 4-bit digits, most significant first
    Field<1> timebaseFlags1;
    Field<1> status12;
    Field<1> status13;
    Field<1> status14;
    Field<1> status15;
    Field<1> status16;
    Field<1> status17;
    Field<1> status18;
    Field<1> status19;

    SyncStatus();
    SyncStatus(const uint8_t* bytes, size_t size);

    // The four digits as one number, 0 to 65535; each byte counts as a digit.
    uint32_t GetMeasuredTimebase() const;

private:
    void Build();
};

// The cable settings of eight cables and part of the SMPTE settings. Built
// only from received bytes; nothing is reset.
class BulkDump : public SizedMidiMsg<585> {
public:
    static constexpr size_t kBlocks = 8;
    static constexpr size_t kChannels = 16;

    Field<1> boxID;
    ArrayField<1, 128> outputChannelMaps;
    ArrayField<1, 128> inputChannelMaps;
    ArrayField<1, 128> outputChannelMutings;
    ArrayField<1, 128> inputChannelMutings;
    ArrayField<1, 8> inputMutings;
    ArrayField<1, 8> outputMutings;
    ArrayField<3, 8> inputRoutings;
    Field<3> dump559;
    Field<3> dump562;
    Field<1> dump565;
    Field<3> dump566;
    Field<1> dump569;
    Field<1> stripeState;
    Field<1> formatAndFreewheel;
    Field<1> outputLevel;
    Field<1> startHours;
    Field<1> startMinutes;
    Field<1> startSeconds;
    Field<1> startFrames;
    Field<4> dump577;
    Field<3> mtcRouting;

    BulkDump(const uint8_t* bytes, size_t size);
};
