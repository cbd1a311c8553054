#pragma once

// The protocol engine of one sync box (device type 7): its port, the list of
// the properties the box reported, and the box's property-tree SysEx protocol
// (family 0x20), the identity messages and MIDI Machine Control. Providers read
// the list directly and ask the mediator to send; they hear of changes through
// the four listener interfaces nested here.
//
// Every received message and record is checked against its length before a
// byte of it is read, and nothing with a byte of 0x80 or more is ever sent
// inside a SysEx message: such a send is logged and dropped.
//
// Lifetime: reference counted, count 1 at construction (the device root's);
// every provider holds one more. Operations that run the event loop (handling
// a message that shows an error, the upload) hold a reference of their own
// while they run.
//
// Thread: main thread only. The upload runs the event loop between records, so
// HandleSysExMsg may run inside it.

#include "GSProperty.h"
#include "MidiPort.h"
#include "Provider.h"

#include <cstdint>
#include <vector>

class CStream;

// The empty data base of the sync box's mediator: its data is the property list.
class MidiDataKBR {};

class MIDIMediatorKBR : public EZProvider, public MidiDataKBR, public MidiPort, public WithReferenceCount {
public:
    class DataIsCurrentListener : public EZDependent {
    public:
        // 0 at every end-of-data record, 2 after every received message.
        virtual void AsyncronousOperationMsg(uint32_t code) = 0;
    };
    class GSPropertyListener : public EZDependent {
    public:
        // A record was stored; stored is the list's element, valid during the call.
        virtual void UpdateGSProperty(GSProperty* stored) = 0;
    };
    class MTCListener : public EZDependent {
    public:
        // A complete MIDI time code or the box's selected time code arrived.
        virtual void UpdateMTCTime(SYNCCOUNT time) = 0;
    };
    class UnknownMsgListener : public EZDependent {
    public:
        // Every message the mediator does not take itself (MMC responses among them).
        virtual void HandleUnknownMessage(uint8_t* data, uint32_t size) = 0;
    };

    // Builds the port from the discovery parameters; sends nothing.
    explicit MIDIMediatorKBR(const OS_NewMidiParms& parms);
    ~MIDIMediatorKBR() override;

    // One complete SysEx message (or a lone F7) from the port. A failure while
    // it is handled is shown (a TempolarisError with its text, anything else as
    // "A communications error occurred"); progress code 2 follows in every case.
    void HandleSysExMsg(uint8_t* data, uint32_t size) override;
    // Broadcasts UpdateMTCTime with the port's mtcTime.
    void HandleMTC() override;

    // Sends the identity request; the whole read-back follows from the replies.
    void RefreshData();
    // Sends F0 7F <the box's MMC device id> 06 body F7.
    void SendMMC(const uint8_t* body, uint32_t length);
    // Sends MMC to another device id (a tape machine behind the box).
    void SendMMCTo(uint8_t deviceID, const uint8_t* body, uint32_t length);
    // Sends the set-MMC-device-id control message, then refreshes. An id of
    // 0x80 or more is dropped.
    void SetMMCDevID(uint8_t id);
    // Sends the factory reset; the box's 'S' answer starts the read-back.
    void CompleteReset();
    // Sends one property-set message for the property; nothing (logged) for a
    // packed property or one that cannot travel in a SysEx message. The list
    // is not changed.
    void SendGSProperty(const GSProperty& property);
    // Sets data byte index of the stored property and sends it; nothing when
    // the property is not stored, its data is shorter or the value cannot be sent.
    void SetPropertyDataAt(const GSPath& path, GSPropertyList& list, uint32_t index, uint8_t value);
    // Replaces the data of the stored property and sends it, as one edit: the
    // list keeps the old data when nothing is stored under path, when edited
    // data has another size or when it cannot be sent. Answers whether it sent.
    bool ReplacePropertyData(const GSPath& path, const std::vector<uint8_t>& data);
    // Attribute value 1 for the property whose path is prefix and a terminal.
    void SendAttributeSet(const std::vector<uint8_t>& prefix);
    void SendDumpRequest();
    // The setting that accompanies global flag 0x81 switched off.
    void SendGlobalFlag81OffSetting();

    // Writes the configuration file of the stored properties to stream (opened
    // and closed here). Throws TempolarisError 3 before any end-of-data record
    // has arrived (the list would not hold the box's settings), 9 when the
    // stream failed to open, write or close.
    void SaveConfiguration(CStream* stream);
    // Checks the whole file, replays its records to the box 15 ms apart, then
    // waits 250 ms and refreshes. Throws TempolarisError 7 (not a configuration
    // file: a wrong magic, a header or a record cut short, a byte of 0x80 or
    // more) or 8 (version) before anything is sent; a file of another device
    // type is shown in the "File Incompatible" box and nothing is sent. Runs
    // the event loop.
    void UploadConfiguration(CStream* stream);

    // An end-of-data record has arrived since the mediator was made.
    bool HasReadAllData() const { return hasReadAllData_; }

    GSPropertyList propertyList;
    uint32_t version = 0;
    uint8_t gsid = 0;
    uint8_t mmcDeviceID = 0;

private:
    void HandleMessage(const uint8_t* data, uint32_t size);
    void ProcessGSSysEx(const uint8_t* data, uint32_t size);
    bool ProcessIdentityReply(const uint8_t* data, uint32_t size);
    bool ProcessSelectedTimeCode(const uint8_t* data, uint32_t size);
    void SendStartUpSequence();
    // Gives stored the edited data and sends it, unless it cannot be sent.
    bool SendEdit(GSProperty& stored, std::vector<uint8_t> data);
    void SendBytes(const std::vector<uint8_t>& message);
    void BroadcastProgress(uint32_t code);

    bool hasReadAllData_ = false;
};
