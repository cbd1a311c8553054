#pragma once

// Families 07 and 20 of the rack units' SysEx protocol: setup names, the
// active setup, preset triggers and patch records, free memory, the pedal
// curve and the type-2 pedal programming (07), and the identity word and
// unique id (20). Conventions as in Family02Messages.h.

#include "InterfaceTypes.h"
#include "MidiMsg.h"

inline constexpr uint8_t kFamily07 = 0x07;
inline constexpr uint8_t kFamily20 = 0x20;

namespace family07 {
inline constexpr uint8_t kPedalMessage = 0x15; // raw bytes, no class
inline constexpr uint8_t kPedalCurveTableMsg = 0x16;
inline constexpr uint8_t kKnobMessage = 0x17; // raw bytes, no class
inline constexpr uint8_t kBaseSetupOrModifierName = 0x20;
inline constexpr uint8_t kRequestCurrentBaseSetup = 0x21;
inline constexpr uint8_t kActivateBaseSetup = 0x22;
inline constexpr uint8_t kRequestMemoryRemaining = 0x26;
inline constexpr uint8_t kPatchMsg = 0x27;
inline constexpr uint8_t kRequestBaseSetupName = 0x28;
inline constexpr uint8_t kMemoryRemaining = 0x29;
inline constexpr uint8_t kRequestUserControl = 0x2D;
inline constexpr uint8_t kMidiCannon = 0x2E;
inline constexpr uint8_t kRequestPatch = 0x2F;
inline constexpr uint8_t kPresetTrigger = 0x30;
inline constexpr uint8_t kRequestPresetTrigger = 0x31;
inline constexpr uint8_t kPedalType2Msg = 0x32;
inline constexpr uint8_t kRequestPedalType2 = 0x33;
} // namespace family07

namespace family20 {
inline constexpr uint8_t kAnyUnit = 0x7F;     // byte 5
inline constexpr uint8_t kSubFamily = 0x02;   // byte 6
inline constexpr uint8_t kRead = 0x20;        // byte 7
inline constexpr uint8_t kWrite = 0x01;       // byte 7
inline constexpr uint8_t kKeyGSID = 0x50;     // 'P', byte 8
inline constexpr uint8_t kKeyUniqueID = 0x55; // 'U', byte 8
inline constexpr size_t kUniqueIDLength = 5;
} // namespace family20

// The curve of a rack pedal. Starts clean; nothing is reset on receive.
class PedalCurveTableMsg : public SizedMidiMsg<137> {
public:
    Field<1> curveSelect; // bit 0 set: pedal B
    Field<1> param7;
    ArrayField<1, 128> curve;

    PedalCurveTableMsg();
    PedalCurveTableMsg(const uint8_t* bytes, size_t size);

private:
    void Build();
};

inline constexpr size_t kSetupNameLength = 12;

// The name of one setup (nameKind 0) or of a modifier. Starts dirty; boxID
// and param7 are reset on receive.
class BaseSetupOrModifierName : public SizedMidiMsg<23> {
public:
    Field<1> boxID;
    Field<1> param7;
    Field<1> setupID;
    Field<1> nameKind;
    ArrayField<1, kSetupNameLength> name;

    BaseSetupOrModifierName();
    BaseSetupOrModifierName(const uint8_t* bytes, size_t size);

private:
    void Build();
};

// The setup requests 21, 28 and 2F: bytes 6 boxID, 7 param7, 8 setupID.
template <uint8_t Command>
class SetupRequestMsg : public SizedMidiMsg<10> {
public:
    Field<1> boxID;
    Field<1> param7;
    Field<1> setupID;

    SetupRequestMsg()
    {
        AppendHeader(kFamily07, Command);
        AppendField(boxID);
        AppendField(param7);
        AppendField(setupID);
        AppendEnd();
    }
};

class RequestCurrentBaseSetup : public SetupRequestMsg<family07::kRequestCurrentBaseSetup> {};

class RequestPatch : public SetupRequestMsg<family07::kRequestPatch> {};

class RequestBaseSetupName : public SetupRequestMsg<family07::kRequestBaseSetupName> {
public:
    explicit RequestBaseSetupName(uint8_t setup) { setupID = setup; }
};

// Activates a setup; the unit sends it back naming the active setup. boxID is
// reset on receive.
class ActivateBaseSetup : public SizedMidiMsg<10> {
public:
    Field<1> boxID;
    Field<1> param7;
    Field<1> setupID;

    explicit ActivateBaseSetup(uint8_t setup);
    ActivateBaseSetup(const uint8_t* bytes, size_t size);

private:
    void Build(bool received, uint8_t setup);
};

// The two-byte requests 26, 31 and 33: bytes 6 boxID, 7 param7.
template <uint8_t Command>
class BoxParamRequestMsg : public SizedMidiMsg<9> {
public:
    Field<1> boxID;
    Field<1> param7;

    BoxParamRequestMsg()
    {
        AppendHeader(kFamily07, Command);
        AppendField(boxID);
        AppendField(param7);
        AppendEnd();
    }
};

class RequestMemoryRemaining : public BoxParamRequestMsg<family07::kRequestMemoryRemaining> {};

class RequestPresetTrigger : public BoxParamRequestMsg<family07::kRequestPresetTrigger> {};

class RequestPedalType2 : public BoxParamRequestMsg<family07::kRequestPedalType2> {};

// One patch record of the rack sync interface, carrying one setup's preset
// trigger. Starts dirty; boxID and param7 are reset on receive.
class PatchMsg : public SizedMidiMsg<32> {
public:
    Field<1> boxID;
    Field<1> param7;
    Field<1> setupID;
    ArrayField<1, 12> param9;
    Field<1> triggerSetupID;
    Field<4> param22;
    Field<3> trigger;

    PatchMsg();
    PatchMsg(const uint8_t* bytes, size_t size);

private:
    void Build();
};

// The unit's free program memory. Starts dirty; boxID is reset on receive.
class MemoryRemaining : public SizedMidiMsg<10> {
public:
    Field<1> boxID;
    Field<2> bytesRemaining;

    MemoryRemaining();
    MemoryRemaining(const uint8_t* bytes, size_t size);

private:
    void Build();
};

class RequestUserControl : public SizedMidiMsg<10> {
public:
    Field<1> boxID;
    Field<2> param7;

    RequestUserControl();
};

// Part of each setup of the image; never sent or received.
class MidiCannon : public SizedMidiMsg<11> {
public:
    Field<1> boxID;
    Field<1> param7;
    Field<2> param8;

    MidiCannon();
};

// The preset triggers of the eight user and eight factory setups. Starts
// clean; nothing is reset on receive.
class PresetTrigger : public SizedMidiMsg<57> {
public:
    using Trigger = PresetTriggerValue;

    ArrayField<3, 8> userTriggers;    // element k: setup k + 1
    ArrayField<3, 8> factoryTriggers; // element k: setup k + 9

    PresetTrigger();
    PresetTrigger(const uint8_t* bytes, size_t size);

private:
    void Build();
};

inline constexpr size_t kType2ListBytes = 94; // nibbles: 47 MIDI bytes

// The type-2 pedal programming of one setup. Starts clean; nothing is reset on receive.
class PedalType2Msg : public SizedMidiMsg<212> {
public:
    Field<2> param6;
    Field<1> pedalType;
    Field<1> polarity;
    Field<3> mergeMask;
    Field<1> threshold;
    Field<1> decay;
    Field<1> statusHigh;
    Field<1> statusLow;
    ArrayField<1, 2> clickData;
    Field<1> downCount;
    Field<1> param20;
    ArrayField<1, kType2ListBytes> downList;
    Field<1> upCount;
    Field<1> param116;
    ArrayField<1, kType2ListBytes> upList;

    PedalType2Msg();
    PedalType2Msg(const uint8_t* bytes, size_t size);

private:
    void Build();
};

// Asks any unit for its identity word ('P').
class RequestGSID : public SizedMidiMsg<10> {
public:
    RequestGSID();
};

// Asks the unit with identity word for its unique id ('U').
class RequestUniqueID : public SizedMidiMsg<10> {
public:
    explicit RequestUniqueID(uint8_t word);
};

// Writes the five-byte unique id of the unit with identity word.
class WriteUniqueID : public SizedMidiMsg<16> {
public:
    WriteUniqueID(uint8_t word, const uint8_t (&uniqueID)[family20::kUniqueIDLength]);
};
