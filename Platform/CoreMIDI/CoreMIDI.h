#pragma once

// MIDI services, client side: the MIDI setup (devices, entities, endpoints and
// external devices with typed properties), clients and ports, packet lists,
// sending, receiving and setup notifications.
//
// The server is in-process: the first call of any function here or in
// MIDIDriver.h starts it. Starting loads the persisted MIDI setup (MIDISetup.xml
// in the configuration folder: $ZERV_CONFIG_DIR, else $XDG_CONFIG_HOME/zerv, else
// $HOME/.config/zerv) and the driver modules of the plug-in folder (see
// MIDIDriver.h). It stops when the process exits: drivers are stopped and
// released, and the setup is written.
//
// The setup is written atomically shortly after each change. A corrupt file is
// renamed aside ("MIDISetup.xml.corrupt") with a warning, and a fresh setup starts.
// Devices whose driver is absent stay in the setup, offline, until their driver
// claims them again. The setup tool (zerv-midisetup) edits the same file; a running
// server watches the file (inotify) and takes in the tool's external devices and
// the connections of the drivers' endpoints, then notifies its clients as for any
// other change.
//
// Threads, in general:
// - Every function may be called from any thread unless its comment says otherwise.
// - Read procs and SysEx completions run on threads of the server, never on the
//   caller's thread and never with a server lock held, so they may call back into
//   this API.
// - Notify procs run on the main loop (the GLib default main context), also inside
//   nested runs of it; they are always posted, never called from inside an API call.
//
// Failures are returned as OSStatus values (noErr = 0); nothing here throws.

#include "CFBase.h"
#include "CFData.h"
#include "CFString.h"
#include "HostTime.h"
#include "MacTypes.h"

#include <cstdint>

using Byte = uint8_t;

// Object references: small non-zero numbers, never reused within a run. 0 is "none".
using MIDIObjectRef = UInt32;
using MIDIClientRef = MIDIObjectRef;
using MIDIPortRef = MIDIObjectRef;
using MIDIDeviceRef = MIDIObjectRef;
using MIDIEntityRef = MIDIObjectRef;
using MIDIEndpointRef = MIDIObjectRef;

// Host time in nanoseconds (see HostTime.h); 0 in a packet means "now".
using MIDITimeStamp = UInt64;

// Non-zero, unique across all objects of the setup, and stable across runs.
using MIDIUniqueID = SInt32;
inline constexpr MIDIUniqueID kMIDIInvalidUniqueID = 0;

enum MIDIObjectType : SInt32 {
    kMIDIObjectType_Other = -1,
    kMIDIObjectType_Device = 0,
    kMIDIObjectType_Entity = 1,
    kMIDIObjectType_Source = 2,
    kMIDIObjectType_Destination = 3,
    kMIDIObjectType_ExternalMask = 0x10,
    kMIDIObjectType_ExternalDevice = 0x10,
    kMIDIObjectType_ExternalEntity = 0x11,
    kMIDIObjectType_ExternalSource = 0x12,
    kMIDIObjectType_ExternalDestination = 0x13,
};

// Status codes. The values from -10830 to -10844 are the platform's (drivers return
// kMIDIUnknownEndpoint themselves); the last one is ours.
enum : OSStatus {
    kMIDIInvalidClient = -10830,
    kMIDIInvalidPort = -10831,
    kMIDIWrongEndpointType = -10832,
    kMIDINoConnection = -10833,
    kMIDIUnknownEndpoint = -10834,
    kMIDIUnknownProperty = -10835,
    kMIDIWrongPropertyType = -10836,
    kMIDINoCurrentSetup = -10837,
    kMIDIMessageSendErr = -10838,
    kMIDIServerStartErr = -10839,
    kMIDISetupFormatErr = -10840,
    kMIDIWrongThread = -10841,
    kMIDIObjectNotFound = -10842,
    kMIDIIDNotUnique = -10843,
    kMIDINotPermitted = -10844,
    // A packet list that is null, empty of bytes where bytes are needed, holds a
    // zero-length packet, or runs past the size it states.
    kMIDIInvalidPacketList = -10850,
};

// ---------------------------------------------------------------------------
// Packets
//
// Layout (packed to 4): MIDIPacket {UInt64 timeStamp; UInt16 length; Byte data[length]},
// 10 header bytes; MIDIPacketList {UInt32 numPackets; MIDIPacket packet[]}, so one
// n-byte packet fits in a list of n + 14 bytes. Each packet after the first starts at
// the next multiple of 4 bytes after the end of the previous packet's data (the
// MIDIPacketNext rule, which MIDIPacketListAdd follows). Packets are thus only 4-byte
// aligned: copy timeStamp by value rather than binding a reference to it.
//
// Packets are passed through exactly as the producer packed them: the server never
// merges, splits or re-packs them, and never uses running status.
// ---------------------------------------------------------------------------

#pragma pack(push, 4)
struct MIDIPacket {
    MIDITimeStamp timeStamp;
    UInt16 length;
    // Declared at 256 for convenience of stack lists; a packet really holds `length` bytes.
    Byte data[256];
};

struct MIDIPacketList {
    UInt32 numPackets;
    MIDIPacket packet[1];
};
#pragma pack(pop)

inline constexpr ByteCount kMIDIPacketHeaderSize = 10;     // timeStamp + length
inline constexpr ByteCount kMIDIPacketListHeaderSize = 4;  // numPackets

// The packet after `packet` (4-byte aligned after its data). Pure pointer arithmetic:
// the caller bounds it by numPackets.
MIDIPacket* MIDIPacketNext(const MIDIPacket* packet);

// Empties the list and returns its first packet, ready for MIDIPacketListAdd.
MIDIPacket* MIDIPacketListInit(MIDIPacketList* packetList);

// Appends one packet of `byteCount` bytes after `currentPacket` (the value returned
// by MIDIPacketListInit or by the previous Add) and returns it. It never merges with
// the previous packet. Returns null, and leaves the list alone, when the packet would
// not fit in `listSize` bytes, when byteCount is 0 or above 65535, or when
// currentPacket does not lie inside the list.
MIDIPacket* MIDIPacketListAdd(MIDIPacketList* packetList, ByteCount listSize, MIDIPacket* currentPacket,
                              MIDITimeStamp time, ByteCount byteCount, const Byte* data);

// ---------------------------------------------------------------------------
// Callbacks and notifications
// ---------------------------------------------------------------------------

// Thread: a server delivery thread, no server lock held. `readProcRefCon` is the port's
// refCon, `srcConnRefCon` the one given to MIDIPortConnectSource. The list and its
// packets are valid only during the call. Calls for one source come in the order the
// packets were received.
using MIDIReadProc = void (*)(const MIDIPacketList* packetList, void* readProcRefCon, void* srcConnRefCon);

enum MIDINotificationMessageID : SInt32 {
    kMIDIMsgSetupChanged = 1,
    kMIDIMsgObjectAdded = 2,
    kMIDIMsgObjectRemoved = 3,
    kMIDIMsgPropertyChanged = 4,
    kMIDIMsgThruConnectionsChanged = 5,
    kMIDIMsgSerialPortOwnerChanged = 6,
    kMIDIMsgIOError = 7,
};

struct MIDINotification {
    MIDINotificationMessageID messageID;
    UInt32 messageSize; // of the whole notification structure
};

// kMIDIMsgObjectAdded and kMIDIMsgObjectRemoved.
struct MIDIObjectAddRemoveNotification {
    MIDINotificationMessageID messageID;
    UInt32 messageSize;
    MIDIObjectRef parent; // 0 for a device added to or removed from the setup
    MIDIObjectType parentType;
    MIDIObjectRef child;
    MIDIObjectType childType;
};

// kMIDIMsgPropertyChanged. `propertyName` is valid during the call only.
struct MIDIObjectPropertyChangeNotification {
    MIDINotificationMessageID messageID;
    UInt32 messageSize;
    MIDIObjectRef object;
    MIDIObjectType objectType;
    CFStringRef propertyName;
};

// Thread: the main loop (GLib default main context), posted; may be entered again
// from a nested run inside the proc. The notification is valid during the call only.
// Every change to the setup, made by a driver, by any client (the receiving one
// included) or by the setup tool, is followed by at least one notification posted
// after the change is visible: kMIDIMsgObjectAdded / Removed / PropertyChanged for the
// change itself, then kMIDIMsgSetupChanged.
using MIDINotifyProc = void (*)(const MIDINotification* message, void* refCon);

struct MIDISysexSendRequest;

// Thread: a server output thread, never the caller of MIDISendSysex; no server lock
// held. Called exactly once per accepted request; the server does not touch the
// request after the proc returns, so the proc may free it.
using MIDICompletionProc = void (*)(MIDISysexSendRequest* request);

// Must stay valid, with its data, until its completion proc is called. The server
// advances `data` and lowers `bytesToSend` as bytes go out and sets `complete` before
// calling the proc: on success bytesToSend is then 0; when the request could not be
// delivered (destination gone, server stopping) it holds the bytes not sent.
struct MIDISysexSendRequest {
    MIDIEndpointRef destination;
    const Byte* data;
    UInt32 bytesToSend;
    Boolean complete;
    Byte reserved[3];
    MIDICompletionProc completionProc;
    void* completionRefCon;
};

// ---------------------------------------------------------------------------
// Property keys. Plain C symbols, so a driver can look them up by name; valid from the
// start of main. Values are the platform's strings.
// ---------------------------------------------------------------------------

extern "C" {
extern const CFStringRef kMIDIPropertyName;               // string
extern const CFStringRef kMIDIPropertyManufacturer;       // string
extern const CFStringRef kMIDIPropertyModel;              // string
extern const CFStringRef kMIDIPropertyUniqueID;           // integer, never inherited; read-only
extern const CFStringRef kMIDIPropertyDeviceID;           // integer
extern const CFStringRef kMIDIPropertyReceiveChannels;    // integer
extern const CFStringRef kMIDIPropertyTransmitChannels;   // integer
extern const CFStringRef kMIDIPropertyMaxSysExSpeed;      // integer
extern const CFStringRef kMIDIPropertyAdvanceScheduleTimeMuSec; // integer, µs
extern const CFStringRef kMIDIPropertyIsEmbeddedEntity;   // integer
extern const CFStringRef kMIDIPropertyIsBroadcast;        // integer
extern const CFStringRef kMIDIPropertySingleRealtimeEntity; // integer
extern const CFStringRef kMIDIPropertyConnectionUniqueID; // integer, or data: big-endian SInt32 list
extern const CFStringRef kMIDIPropertyOffline;            // integer; every device has it (0 when created)
extern const CFStringRef kMIDIPropertyPrivate;            // integer
extern const CFStringRef kMIDIPropertyDriverOwner;        // string
extern const CFStringRef kMIDIPropertyNameConfiguration;
extern const CFStringRef kMIDIPropertyImage;              // string, a file path
extern const CFStringRef kMIDIPropertyDriverVersion;      // integer
extern const CFStringRef kMIDIPropertySupportsGeneralMIDI;
extern const CFStringRef kMIDIPropertySupportsMMC;
extern const CFStringRef kMIDIPropertyCanRoute;
extern const CFStringRef kMIDIPropertyReceivesClock;
extern const CFStringRef kMIDIPropertyReceivesMTC;
extern const CFStringRef kMIDIPropertyReceivesNotes;
extern const CFStringRef kMIDIPropertyReceivesProgramChanges;
extern const CFStringRef kMIDIPropertyReceivesBankSelectMSB;
extern const CFStringRef kMIDIPropertyReceivesBankSelectLSB;
extern const CFStringRef kMIDIPropertyTransmitsClock;
extern const CFStringRef kMIDIPropertyTransmitsMTC;
extern const CFStringRef kMIDIPropertyTransmitsNotes;
extern const CFStringRef kMIDIPropertyTransmitsProgramChanges;
extern const CFStringRef kMIDIPropertyTransmitsBankSelectMSB;
extern const CFStringRef kMIDIPropertyTransmitsBankSelectLSB;
extern const CFStringRef kMIDIPropertyPanDisruptsStereo;
extern const CFStringRef kMIDIPropertyIsSampler;
extern const CFStringRef kMIDIPropertyIsDrumMachine;
extern const CFStringRef kMIDIPropertyIsMixer;
extern const CFStringRef kMIDIPropertyIsEffectUnit;
extern const CFStringRef kMIDIPropertyMaxReceiveChannels;
extern const CFStringRef kMIDIPropertyMaxTransmitChannels;
extern const CFStringRef kMIDIPropertyDriverDeviceEditorApp; // string
}

// ---------------------------------------------------------------------------
// Clients and ports
// ---------------------------------------------------------------------------

// Creates a client. `notifyProc` may be null. Thread: any, but notifications always go
// to the main loop.
OSStatus MIDIClientCreate(CFStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon, MIDIClientRef* outClient);
// Disposes the client and its ports. Notifications still queued for it are dropped.
// When called off the delivery threads it returns only after any read proc of its
// ports that is running has returned. Later calls with the reference give
// kMIDIInvalidClient.
OSStatus MIDIClientDispose(MIDIClientRef client);

// `readProc` must not be null.
OSStatus MIDIInputPortCreate(MIDIClientRef client, CFStringRef portName, MIDIReadProc readProc, void* refCon,
                             MIDIPortRef* outPort);
OSStatus MIDIOutputPortCreate(MIDIClientRef client, CFStringRef portName, MIDIPortRef* outPort);
// Same waiting rule as MIDIClientDispose.
OSStatus MIDIPortDispose(MIDIPortRef port);

// Connects a source (of a device, not external) to an input port. One port may connect
// many sources, each with its own refCon. Connecting a source that is already connected
// to the port gives kMIDIIDNotUnique and keeps the first refCon. The first connection
// to a source, over all ports, enables it in its driver. Never waits for read procs.
OSStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connRefCon);
// kMIDINoConnection when the source is not connected to the port. The last
// disconnection from a source disables it in its driver.
OSStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source);

// ---------------------------------------------------------------------------
// Enumeration and lookup. Order is creation order and stays stable. Out-of-range
// indices give 0.
// ---------------------------------------------------------------------------

// Devices of the setup, online and offline; external devices are not included.
ItemCount MIDIGetNumberOfDevices();
MIDIDeviceRef MIDIGetDevice(ItemCount deviceIndex0);
ItemCount MIDIGetNumberOfExternalDevices();
MIDIDeviceRef MIDIGetExternalDevice(ItemCount deviceIndex0);

// Sources and destinations of online devices; external endpoints are not included.
ItemCount MIDIGetNumberOfSources();
MIDIEndpointRef MIDIGetSource(ItemCount sourceIndex0);
ItemCount MIDIGetNumberOfDestinations();
MIDIEndpointRef MIDIGetDestination(ItemCount destIndex0);

// These work on external devices, entities and endpoints too.
ItemCount MIDIDeviceGetNumberOfEntities(MIDIDeviceRef device);
MIDIEntityRef MIDIDeviceGetEntity(MIDIDeviceRef device, ItemCount entityIndex0);
ItemCount MIDIEntityGetNumberOfSources(MIDIEntityRef entity);
MIDIEndpointRef MIDIEntityGetSource(MIDIEntityRef entity, ItemCount sourceIndex0);
ItemCount MIDIEntityGetNumberOfDestinations(MIDIEntityRef entity);
MIDIEndpointRef MIDIEntityGetDestination(MIDIEntityRef entity, ItemCount destIndex0);
OSStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice);
OSStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity);

// Finds any object of the setup (device, entity or endpoint, external or not) by its
// unique ID; kMIDIObjectNotFound when none has it. Either out-pointer may be null.
OSStatus MIDIObjectFindByUniqueID(MIDIUniqueID uniqueID, MIDIObjectRef* outObject, MIDIObjectType* outObjectType);

// ---------------------------------------------------------------------------
// Properties. Typed: integer (SInt32), string, data. Reading an entity or an endpoint
// looks at the object, then its entity, then its device ("uniqueID" is never inherited).
// A missing property gives kMIDIUnknownProperty; a value of another type gives
// kMIDIWrongPropertyType; an unknown object gives kMIDIObjectNotFound. Setting a
// property replaces its value and type and notifies every client. "uniqueID" cannot be
// set (kMIDINotPermitted).
// ---------------------------------------------------------------------------

OSStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32* outValue);
OSStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, CFStringRef propertyID, SInt32 value);
// The caller releases *outString.
OSStatus MIDIObjectGetStringProperty(MIDIObjectRef object, CFStringRef propertyID, CFStringRef* outString);
OSStatus MIDIObjectSetStringProperty(MIDIObjectRef object, CFStringRef propertyID, CFStringRef value);
// The caller releases *outData.
OSStatus MIDIObjectGetDataProperty(MIDIObjectRef object, CFStringRef propertyID, CFDataRef* outData);
OSStatus MIDIObjectSetDataProperty(MIDIObjectRef object, CFStringRef propertyID, CFDataRef value);
// Removes the object's own value (never an inherited one).
OSStatus MIDIObjectRemoveProperty(MIDIObjectRef object, CFStringRef propertyID);

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

// Queues the packets for the destination and returns; the list is copied before
// return. Each destination has one FIFO shared by MIDISend and MIDISendSysex, so a
// short message never lands inside a SysEx. A packet is handed to the driver at its
// time stamp less the destination's kMIDIPropertyAdvanceScheduleTimeMuSec, at once for
// 0 or a time already within that window. Errors: kMIDIInvalidPort (not an output
// port), kMIDIObjectNotFound / kMIDIWrongEndpointType (not a destination),
// kMIDINoConnection (its device is offline or has no driver), kMIDIInvalidPacketList.
// A list of 0 packets is accepted and sends nothing.
OSStatus MIDISend(MIDIPortRef port, MIDIEndpointRef dest, const MIDIPacketList* packetList);

// Asynchronous; noErr when accepted. The bytes go to the driver whole, in one Send
// call, in FIFO order with other traffic to the destination. Errors (the completion
// proc is then never called): as MIDISend, plus kMIDIInvalidPacketList for a null
// request, null data, 0 bytes or a null completion proc.
OSStatus MIDISendSysex(MIDISysexSendRequest* request);

// Drops the packets still queued for the destination (SysEx requests are kept) and
// asks its driver to flush; 0 flushes every destination.
OSStatus MIDIFlushOutput(MIDIEndpointRef dest);

// ---------------------------------------------------------------------------
// The MIDI setup: external devices (declared by the user; the setup tool's job) and
// entities. Changes are persisted and notified.
// ---------------------------------------------------------------------------

// Creates an external device that is not yet in the setup.
OSStatus MIDIExternalDeviceCreate(CFStringRef name, CFStringRef manufacturer, CFStringRef model,
                                  MIDIDeviceRef* outDevice);
OSStatus MIDISetupAddExternalDevice(MIDIDeviceRef device);
// Removes it from the setup and disposes it, with its entities and endpoints.
OSStatus MIDISetupRemoveExternalDevice(MIDIDeviceRef device);

// Adds an entity with the given number of sources and destinations to a device (a
// driver's own, or an external one).
OSStatus MIDIDeviceAddEntity(MIDIDeviceRef device, CFStringRef name, Boolean embedded, ItemCount numSourceEndpoints,
                             ItemCount numDestinationEndpoints, MIDIEntityRef* outEntity);
OSStatus MIDIDeviceRemoveEntity(MIDIDeviceRef device, MIDIEntityRef entity);

// Ours, in place of the server's own log: when the persisted setup could not be
// read at start-up, a new reference to the sentence that says why, where the file
// was kept and that a new setup was started; handed out once per run, null after
// that and when the setup loaded. The caller releases it.
CFStringRef MIDISetupCopyLoadProblem();
