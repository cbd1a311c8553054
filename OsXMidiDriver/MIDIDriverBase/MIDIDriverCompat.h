#pragma once

// The MIDI property keys the driver uses, as 30 exported pointers: each points at the
// MIDI server library's own key symbol when InitMIDIDriverCompat finds it there, else
// at a key of the driver's own with the literal text (so a key is usable before, and
// without, the look-up).
//
// Thread: the pointers are set once, by the first successful QueryInterface; read them
// from any thread after that.

#include "CFBundle.h"
#include "CFString.h"

#define ZERV_DRIVER_EXPORT __attribute__((visibility("default")))

extern "C" {
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyTransmitChannels;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyIsBroadcast;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertySingleRealtimeEntity;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyPrivate;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyNameConfiguration;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyImage;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyDriverVersion;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertySupportsGeneralMIDI;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertySupportsMMC;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyCanRoute;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyReceivesClock;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyReceivesMTC;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyReceivesNotes;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyReceivesProgramChanges;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyReceivesBankSelectMSB;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyReceivesBankSelectLSB;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyTransmitsClock;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyTransmitsMTC;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyTransmitsNotes;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyTransmitsProgramChanges;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyTransmitsBankSelectMSB;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyTransmitsBankSelectLSB;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyPanDisruptsStereo;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyIsSampler;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyIsDrumMachine;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyIsMixer;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyIsEffectUnit;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyMaxReceiveChannels;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyMaxTransmitChannels;
ZERV_DRIVER_EXPORT extern const CFStringRef* g_kMIDIPropertyDriverDeviceEditorApp;
}

// Points every key at the server library's symbol or the literal; runs once, later
// calls return at once. A missing framework or symbol is no failure.
void InitMIDIDriverCompat();
// The address of the named data symbol of the bundle, null when the bundle is null or
// lacks it.
void* LinkSymbol(CFBundleRef bundle, const char* symbolName);
