/*
 * Lays out the wire images of the family 07 and 20 messages byte by byte. Where a class has two
 * constructors, both end in the same Build, so a message made for sending and one taken from
 * received bytes share one layout. The order of the Append calls is the order on the wire:
 * AppendHeader fills bytes 0 to 5, the next append lands on byte 6, and AppendEnd closes the
 * frame. The appended lengths must add up to the size each class gives SizedMidiMsg in the header.
 */
#include "Family07Messages.h"

PedalCurveTableMsg::PedalCurveTableMsg()
{
    Build();
}

PedalCurveTableMsg::PedalCurveTableMsg(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

// Six header bytes, two single bytes, 128 curve bytes and the end byte make 137. No append passes
// a value, so a received curve keeps its bytes.
void PedalCurveTableMsg::Build()
{
    AppendHeader(kFamily07, family07::kPedalCurveTableMsg);
    AppendField(curveSelect);
    AppendField(param7);
    AppendArray(curve);
    AppendEnd();
}

BaseSetupOrModifierName::BaseSetupOrModifierName()
{
    Build();
}

BaseSetupOrModifierName::BaseSetupOrModifierName(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void BaseSetupOrModifierName::Build()
{
    AppendHeader(kFamily07, family07::kBaseSetupOrModifierName);
    // Passing a value resets the field on a received name too; setupID and nameKind are appended
    // without one and keep what arrived.
    AppendField(boxID, 0);
    AppendField(param7, 0);
    AppendField(setupID);
    AppendField(nameKind);
    AppendArray(name);
    AppendEnd();
}

ActivateBaseSetup::ActivateBaseSetup(uint8_t setup)
{
    Build(false, setup);
}

ActivateBaseSetup::ActivateBaseSetup(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build(true, 0);
}

void ActivateBaseSetup::Build(bool received, uint8_t setup)
{
    AppendHeader(kFamily07, family07::kActivateBaseSetup);
    AppendField(boxID, 0);
    // The third argument is false for a received message, so param7 and setupID keep the unit's
    // bytes. Without it every received message would name setup 0, the value its constructor
    // passes.
    AppendField(param7, 0, !received);
    AppendField(setupID, setup, !received);
    AppendEnd();
}

PatchMsg::PatchMsg()
{
    Build();
}

PatchMsg::PatchMsg(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void PatchMsg::Build()
{
    AppendHeader(kFamily07, family07::kPatchMsg);
    AppendField(boxID, 0);
    AppendField(param7, 0);
    AppendField(setupID);
    AppendArray(param9);
    AppendField(triggerSetupID);
    AppendField(param22);
    // Bytes 26 and 27 belong to no field, but they put trigger on 28 to 30 and the end byte on 31.
    AppendConstant(0x00);
    AppendConstant(0x00);
    AppendField(trigger);
    AppendEnd();
}

MemoryRemaining::MemoryRemaining()
{
    Build();
}

MemoryRemaining::MemoryRemaining(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void MemoryRemaining::Build()
{
    AppendHeader(kFamily07, family07::kMemoryRemaining);
    AppendField(boxID, 0);
    AppendField(bytesRemaining);
    AppendEnd();
}

RequestUserControl::RequestUserControl()
{
    AppendHeader(kFamily07, family07::kRequestUserControl);
    AppendField(boxID);
    AppendField(param7);
    AppendEnd();
}

MidiCannon::MidiCannon()
{
    AppendHeader(kFamily07, family07::kMidiCannon);
    AppendField(boxID);
    AppendField(param7);
    AppendField(param8);
    AppendEnd();
}

PresetTrigger::PresetTrigger()
{
    Build();
}

PresetTrigger::PresetTrigger(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void PresetTrigger::Build()
{
    AppendHeader(kFamily07, family07::kPresetTrigger);
    // Two fixed bytes, 6 and 7; the arrays then take 8 to 31 and 32 to 55, three bytes per setup.
    AppendConstant(0x00);
    AppendConstant(0x00);
    AppendArray(userTriggers);
    AppendArray(factoryTriggers);
    AppendEnd();
}

PedalType2Msg::PedalType2Msg()
{
    Build();
}

PedalType2Msg::PedalType2Msg(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void PedalType2Msg::Build()
{
    AppendHeader(kFamily07, family07::kPedalType2Msg);
    AppendField(param6);
    AppendField(pedalType);
    AppendField(polarity);
    AppendField(mergeMask);
    AppendField(threshold);
    AppendField(decay);
    AppendField(statusHigh);
    AppendField(statusLow);
    AppendArray(clickData);
    AppendField(downCount);
    AppendField(param20);
    // Occupies bytes 21 to 114, so upCount sits at 115 and param116 at 116; another list length
    // would move them and all that follows.
    AppendArray(downList);
    AppendField(upCount);
    AppendField(param116);
    AppendArray(upList);
    AppendEnd();
}

RequestGSID::RequestGSID()
{
    // In family 20 the byte after the family addresses a unit instead of naming a command.
    AppendHeader(kFamily20, family20::kAnyUnit);
    AppendConstant(family20::kSubFamily);
    AppendConstant(family20::kRead);
    AppendConstant(family20::kKeyGSID);
    AppendEnd();
}

RequestUniqueID::RequestUniqueID(uint8_t word)
{
    AppendHeader(kFamily20, word);
    AppendConstant(family20::kSubFamily);
    AppendConstant(family20::kRead);
    AppendConstant(family20::kKeyUniqueID);
    AppendEnd();
}

WriteUniqueID::WriteUniqueID(uint8_t word, const uint8_t (&uniqueID)[family20::kUniqueIDLength])
{
    AppendHeader(kFamily20, word);
    AppendConstant(family20::kSubFamily);
    AppendConstant(family20::kWrite);
    AppendConstant(family20::kKeyUniqueID);
    AppendConstant(0x01);
    // The id fills bytes 10 to 14, the same place it has in the unit's reply.
    for (uint8_t idByte : uniqueID)
        AppendConstant(idByte);
    AppendEnd();
}
