#pragma once

// The I/O registry as a driver sees it: services published by the (simulated)
// kernel with a class and its superclasses, a name and properties; matching by
// class; the services present now, and publish and terminate notifications
// delivered on a run loop through a notification port. Objects (services,
// iterators) are counted: every object handed out carries one reference for the
// caller, dropped with IOObjectRelease. A terminated service stays readable (name,
// class, properties) while references to it remain.
//
// The kernel side, which publishes and terminates services, is IOKitRegistry.h.
//
// Thread: any. Notification callbacks run on the run loop that serves the port's
// source, one after another, with no lock of this layer held.

#include "CFDictionary.h"
#include "CFRunLoop.h"
#include "MachPorts.h"

using io_object_t = mach_port_t;
using io_service_t = io_object_t;
using io_iterator_t = io_object_t;
using io_registry_entry_t = io_object_t;
using io_name_t = char[128];
using IOOptionBits = UInt32;

struct IONotificationPort;
using IONotificationPortRef = IONotificationPort*;

// Thread: the run loop of the port's source. `iterator` holds the services matched
// since it was last emptied; the callback empties it (IOIteratorNext until 0), which
// also arms the next call.
using IOServiceMatchingCallback = void (*)(void* refCon, io_iterator_t iterator);

inline constexpr mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;
inline constexpr const char* kIOPublishNotification = "IOServicePublish";
inline constexpr const char* kIOTerminatedNotification = "IOServiceTerminate";
inline constexpr const char* kIOProviderClassKey = "IOProviderClass";

// A send right to the registry (release it with mach_port_deallocate).
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort);
// A matching dictionary for services of the class (or a subclass); the caller owns it.
CFMutableDictionaryRef IOServiceMatching(const char* name);

IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
// Its notifications are never delivered again; their iterators stay valid until released.
void IONotificationPortDestroy(IONotificationPortRef notifyPort);
// A version-0 source; add it to the run loop (and modes) that should deliver.
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notifyPort);

// `notificationType`: kIOPublishNotification (the iterator first holds the matching
// services present now) or kIOTerminatedNotification (first empty). Consumes one
// reference of `matching`. The iterator is armed only once it has been emptied.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification);
// An iterator over the matching services present now. Consumes one reference of `matching`.
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                           io_iterator_t* existing);
// The next service (a reference the caller releases), 0 when the iterator is empty.
io_object_t IOIteratorNext(io_iterator_t iterator);

kern_return_t IOObjectRetain(io_object_t object);
// KERN_INVALID_ARGUMENT for 0, for an unknown object and for a reference the caller
// does not hold (an over-release), which changes nothing.
kern_return_t IOObjectRelease(io_object_t object);
boolean_t IOObjectConformsTo(io_object_t object, const char* className);
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);
// The property (a new reference), null when the service has none.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
