#pragma once

// The I/O registry as a driver sees it: services published by the (simulated)
// kernel with a class and its superclasses, a name, properties and parents in the
// registry's planes ("IOService", "IOUSB"); matching by class; the services present
// now, and publish and terminate notifications delivered on a run loop through a
// notification port; user-client connections to a service (method calls with
// structures, notification ports, memory mapped read-only). Objects (services,
// iterators, connections) are counted: every object handed out carries one reference
// for the caller, dropped with IOObjectRelease (a connection with IOServiceClose). A
// terminated service stays readable (name, class, properties, parents) while
// references to it remain; its connections then answer kIOReturnNotAttached.
//
// The first IOMasterPort of the process loads the simulated kernel extensions
// (IOKitRegistry.h), as a kernel has them before any client asks.
//
// The kernel side, which publishes and terminates services, is IOKitRegistry.h.
//
// Thread: any. Notification callbacks run on the run loop that serves the port's
// source, one after another, with no lock of this layer held.

#include "CFDictionary.h"
#include "CFRunLoop.h"
#include "IOReturn.h"
#include "MachPorts.h"

#include <cstddef>
#include <cstdint>

using io_object_t = mach_port_t;
using io_service_t = io_object_t;
using io_iterator_t = io_object_t;
using io_registry_entry_t = io_object_t;
using io_connect_t = io_object_t;
using task_port_t = mach_port_t;
using mach_vm_address_t = uint64_t;
using mach_vm_size_t = uint64_t;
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
inline constexpr const char* kIOServicePlane = "IOService";
inline constexpr const char* kIOUSBPlane = "IOUSB";
// IOConnectMapMemory: place the mapping wherever there is room.
inline constexpr IOOptionBits kIOMapAnywhere = 0x00000001;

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

// An iterator over the entry's parents in the plane (the first one the kernel gave it
// first); empty when it has none there. KERN_INVALID_ARGUMENT for an unknown entry.
kern_return_t IORegistryEntryGetParentIterator(io_registry_entry_t entry, const char* plane,
                                               io_iterator_t* iterator);
// The first parent in the plane (a reference the caller releases); kIOReturnNoDevice
// when there is none.
kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const char* plane,
                                            io_registry_entry_t* parent);

// A connection to the service's user client of `type`: kIOReturnUnsupported when the
// service offers none of that type, kIOReturnNotAttached once it has terminated.
// `owningTask` must be mach_task_self().
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect);
// Closes the connection (its mappings go with it) and drops the caller's reference.
kern_return_t IOServiceClose(io_connect_t connect);
// Calls a method of the user client on the caller's thread. `outputStructCnt` is in
// and out: the room given, then the bytes written. Calls may come from several
// threads at once.
kern_return_t IOConnectCallMethod(io_connect_t connection, uint32_t selector, const uint64_t* input,
                                  uint32_t inputCnt, const void* inputStruct, size_t inputStructCnt,
                                  uint64_t* output, uint32_t* outputCnt, void* outputStruct,
                                  size_t* outputStructCnt);
kern_return_t IOConnectCallStructMethod(io_connect_t connection, uint32_t selector, const void* inputStruct,
                                        size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt);
// The user client sends its notifications of `type` to the port, with `reference`.
kern_return_t IOConnectSetNotificationPort(io_connect_t connect, uint32_t type, mach_port_t port,
                                           uintptr_t reference);
// Maps the user client's memory of `memoryType` into this process (kIOMapAnywhere),
// read-only unless the user client lets the process write it; the mapping lasts until
// IOConnectUnmapMemory or IOServiceClose.
kern_return_t IOConnectMapMemory(io_connect_t connect, uint32_t memoryType, task_port_t intoTask,
                                 mach_vm_address_t* atAddress, mach_vm_size_t* ofSize, IOOptionBits options);
kern_return_t IOConnectUnmapMemory(io_connect_t connect, uint32_t memoryType, task_port_t fromTask,
                                   mach_vm_address_t atAddress);
