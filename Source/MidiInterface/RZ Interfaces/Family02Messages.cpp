/*
 * Lays out the family 02 messages byte by byte. Each one appends its header, its fields and its
 * end mark in that order, so the sequence of Append calls is the wire layout and moving one shifts
 * everything behind it. Messages that can be both created and received share one Build between
 * their constructors, which keeps the two layouts identical; the receiving constructor hands its
 * bytes to SizedMidiMsg before Build runs.
 */
#include "Family02Messages.h"

InputCableMergeAssign::InputCableMergeAssign(uint8_t cableNumber)
{
    AppendHeader(kFamily02, family02::kInputCableMergeAssign);
    AppendField(cable, cableNumber);
    // No value is given for the routing here; SpreadDumpInputs fills it in from a bulk dump.
    AppendField(routing);
    AppendEnd();
}

RS422Routing::RS422Routing(uint8_t portNumber)
{
    Build(false, portNumber);
}

RS422Routing::RS422Routing(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build(true, 0);
}

void RS422Routing::Build(bool received, uint8_t portNumber)
{
    AppendHeader(kFamily02, family02::kRS422Routing);
    // The last argument is true for a message created with the caller's port number and false for
    // one made from received bytes, where portNumber is only a filler 0.
    AppendField(port, portNumber, !received);
    AppendField(routing);
    AppendEnd();
}

GlobalParameters::GlobalParameters()
{
    Build();
}

GlobalParameters::GlobalParameters(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void GlobalParameters::Build()
{
    AppendHeader(kFamily02, family02::kGlobalParameters);
    AppendField(boxID, 0);
    AppendField(param7);
    AppendField(param8);
    AppendField(mmcDeviceID);
    AppendField(firstMachineID);
    AppendField(machineCount);
    AppendField(param12);
    AppendArray(globalFlags);
    AppendEnd();
}

SMPTEMsg::SMPTEMsg()
{
    Build();
}

SMPTEMsg::SMPTEMsg(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void SMPTEMsg::Build()
{
    AppendHeader(kFamily02, family02::kSMPTEMsg);
    // The list order is the byte order: boxID is byte 6, right after the command, which puts
    // startFrames at byte 13 and param14 at byte 14.
    for (Field<1>* field : {&boxID, &stripeState, &formatAndFreewheel, &outputLevel, &startHours, &startMinutes,
                            &startSeconds, &startFrames, &param14, &param15, &param16, &param17})
        AppendField(*field);
    AppendField(mtcRouting);
    AppendEnd();
}

FullHwReset::FullHwReset()
{
    AppendHeader(kFamily02, family02::kFullHwReset);
    AppendField(boxID, 0);
    AppendEnd();
}

SyncMsg::SyncMsg()
{
    Build();
}

SyncMsg::SyncMsg(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void SyncMsg::Build()
{
    AppendHeader(kFamily02, family02::kSyncMsg);
    AppendField(boxID, 0);
    AppendField(param7, 0);
    AppendField(timebaseAddress);
    AppendField(wordClock);
    AppendArray(inputCableAttributes);
    AppendArray(outputCableAttributes);
    AppendField(syncAttributes);
    AppendField(stillFrameSensitivity);
    AppendField(adatChainOffset);
    AppendField(param54, 0);
    AppendEnd();
}

RemoteControlPanic::RemoteControlPanic(uint8_t on)
{
    Build();
    // Assigned after Build, because the field has its place in the message only once it has been
    // appended.
    panicOn = on;
}

RemoteControlPanic::RemoteControlPanic(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void RemoteControlPanic::Build()
{
    AppendHeader(kFamily02, family02::kRemoteControlPanic);
    AppendField(boxID, 0);
    AppendField(param7, 0);
    AppendField(panicOn);
    AppendEnd();
}

RequestRS422Routing::RequestRS422Routing(uint8_t portNumber)
{
    AppendHeader(kFamily02, family02::kRequestRS422Routing);
    // The mask keeps the port a data byte: inside a SysEx message a byte with the top bit set
    // would be taken for a status byte.
    AppendConstant(portNumber & kDataByteMask);
    AppendEnd();
}

RequestSync::RequestSync()
{
    AppendHeader(kFamily02, family02::kRequestSync);
    AppendField(boxID);
    AppendField(param7);
    AppendEnd();
}

SyncStatus::SyncStatus()
{
    Build();
}

SyncStatus::SyncStatus(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    Build();
}

void SyncStatus::Build()
{
    AppendHeader(kFamily02, family02::kSyncStatus);
    AppendField(boxID, 0);
    AppendArray(measuredTimebase);
    // These fields follow the timebase digits in byte order, with timebaseFlags1 directly before
    // status12.
    for (Field<1>* field : {&timebaseFlags1, &status12, &status13, &status14, &status15, &status16, &status17,
                            &status18, &status19})
        AppendField(*field);
    AppendEnd();
}

uint32_t SyncStatus::GetMeasuredTimebase() const
{
    // The unit sends one hexadecimal digit per byte; anything above a digit is
    // not part of the number.
    uint32_t value = 0;
    // The first element is the most significant digit: leading digits 0B, 0B, 08, 00 bring the
    // value to BB80 hex, which is 48000.
    for (const FieldValue<1>& digit : measuredTimebase.Elements())
        value = value << 4 | (digit.Get() & 0x0F);
    return value;
}

BulkDump::BulkDump(const uint8_t* bytes, size_t size) : SizedMidiMsg(bytes, size)
{
    // The block order is not uniform: for channel maps and channel mutings the outputs come before
    // the inputs, but for the system mutings the inputs come first. Swapping two arrays of equal
    // size would leave the message length unchanged and silently exchange their contents.
    AppendHeader(kFamily02, family02::kBulkDump);
    AppendField(boxID);
    AppendArray(outputChannelMaps);
    AppendArray(inputChannelMaps);
    AppendArray(outputChannelMutings);
    AppendArray(inputChannelMutings);
    AppendArray(inputMutings);
    AppendArray(outputMutings);
    AppendArray(inputRoutings);
    AppendField(dump559);
    AppendField(dump562);
    AppendField(dump565);
    AppendField(dump566);
    AppendField(dump569);
    // These seven one-byte fields fill bytes 570 to 576, between dump569 and dump577.
    // SpreadDumpSmpte copies them, together with mtcRouting, into the setup's SMPTE message.
    for (Field<1>* field :
         {&stripeState, &formatAndFreewheel, &outputLevel, &startHours, &startMinutes, &startSeconds, &startFrames})
        AppendField(*field);
    AppendField(dump577);
    AppendField(mtcRouting);
    AppendEnd();
}
