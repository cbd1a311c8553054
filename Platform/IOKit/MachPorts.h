#pragma once

// Mach-like ports of this process: names for receive rights with a message queue,
// send rights to them, port sets that receive from every member at once, and kernel
// timers (MachTimer.h) whose expiries arrive as messages. Messages keep the Mach
// layout: a 24-byte header followed by the body, at most kMachMaxMessageBytes in all.
//
// Names are never reused within a run. A queue holds at most its limit of messages
// (MACH_PORT_QLIMIT_DEFAULT, changed with MACH_PORT_LIMITS_INFO); a send to a full
// queue waits for room, for at most the time-out with MACH_SEND_TIMEOUT (0: not at
// all). A message that does not fit the receive buffer is taken off its queue,
// destroyed and reported as MACH_RCV_TOO_LARGE. Messages queued on a port before it
// joins a set are received through the set afterwards.
//
// Thread: any. Receiving blocks only the caller; destroying a port or set that another
// thread is receiving on is the caller's error (the receive then fails).

#include "MacTypes.h"

#include <cstdint>

using kern_return_t = int;
using natural_t = uint32_t;
using integer_t = int32_t;
using boolean_t = int;
using mach_port_t = natural_t;
using mach_port_name_t = natural_t;
using ipc_space_t = mach_port_t;
using mach_port_right_t = natural_t;
using mach_port_delta_t = integer_t;
using mach_port_flavor_t = int;
using mach_port_info_t = integer_t*;
using mach_msg_type_number_t = natural_t;
using mach_msg_type_name_t = unsigned int;
using mach_msg_bits_t = unsigned int;
using mach_msg_size_t = natural_t;
using mach_msg_id_t = integer_t;
using mach_msg_option_t = integer_t;
using mach_msg_timeout_t = natural_t;
using mach_msg_return_t = kern_return_t;
using mach_port_msgcount_t = natural_t;

inline constexpr mach_port_t MACH_PORT_NULL = 0;

inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t KERN_INVALID_ADDRESS = 1;
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
inline constexpr kern_return_t KERN_FAILURE = 5;
inline constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;
inline constexpr kern_return_t KERN_INVALID_NAME = 15;
inline constexpr kern_return_t KERN_INVALID_TASK = 16;
inline constexpr kern_return_t KERN_INVALID_RIGHT = 17;
inline constexpr kern_return_t KERN_INVALID_VALUE = 18;
inline constexpr kern_return_t KERN_NOT_SUPPORTED = 46;

inline constexpr mach_port_right_t MACH_PORT_RIGHT_SEND = 0;
inline constexpr mach_port_right_t MACH_PORT_RIGHT_RECEIVE = 1;
inline constexpr mach_port_right_t MACH_PORT_RIGHT_SEND_ONCE = 2;
inline constexpr mach_port_right_t MACH_PORT_RIGHT_PORT_SET = 3;
inline constexpr mach_port_right_t MACH_PORT_RIGHT_DEAD_NAME = 4;

inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_MOVE_SEND = 17;
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_COPY_SEND = 19;
inline constexpr mach_msg_type_name_t MACH_MSG_TYPE_MAKE_SEND = 20;

constexpr mach_msg_bits_t MACH_MSGH_BITS(mach_msg_bits_t remote, mach_msg_bits_t local)
{
    return remote | (local << 8);
}

struct mach_msg_header_t {
    mach_msg_bits_t msgh_bits;
    mach_msg_size_t msgh_size;
    mach_port_t msgh_remote_port;
    mach_port_t msgh_local_port;
    mach_port_name_t msgh_voucher_port;
    mach_msg_id_t msgh_id;
};
static_assert(sizeof(mach_msg_header_t) == 24, "messages are parsed by their offsets");

// The largest message a port carries.
inline constexpr mach_msg_size_t kMachMaxMessageBytes = 64 * 1024;

inline constexpr mach_msg_option_t MACH_MSG_OPTION_NONE = 0;
inline constexpr mach_msg_option_t MACH_SEND_MSG = 0x1;
inline constexpr mach_msg_option_t MACH_RCV_MSG = 0x2;
inline constexpr mach_msg_option_t MACH_SEND_TIMEOUT = 0x10;
inline constexpr mach_msg_option_t MACH_RCV_TIMEOUT = 0x100;
inline constexpr mach_msg_timeout_t MACH_MSG_TIMEOUT_NONE = 0;

inline constexpr mach_msg_return_t MACH_MSG_SUCCESS = 0;
inline constexpr mach_msg_return_t MACH_SEND_INVALID_DATA = 0x10000002;
inline constexpr mach_msg_return_t MACH_SEND_INVALID_DEST = 0x10000003;
inline constexpr mach_msg_return_t MACH_SEND_TIMED_OUT = 0x10000004;
inline constexpr mach_msg_return_t MACH_SEND_MSG_TOO_SMALL = 0x10000008;
inline constexpr mach_msg_return_t MACH_SEND_TOO_LARGE = 0x1000000a;
inline constexpr mach_msg_return_t MACH_RCV_INVALID_NAME = 0x10004002;
inline constexpr mach_msg_return_t MACH_RCV_TIMED_OUT = 0x10004003;
inline constexpr mach_msg_return_t MACH_RCV_TOO_LARGE = 0x10004004;
inline constexpr mach_msg_return_t MACH_RCV_INTERRUPTED = 0x10004005;
inline constexpr mach_msg_return_t MACH_RCV_PORT_DIED = 0x10004009;

inline constexpr mach_port_flavor_t MACH_PORT_LIMITS_INFO = 1;
struct mach_port_limits_t {
    mach_port_msgcount_t mpl_qlimit;
};
inline constexpr mach_msg_type_number_t MACH_PORT_LIMITS_INFO_COUNT = 1;
inline constexpr mach_port_msgcount_t MACH_PORT_QLIMIT_DEFAULT = 5;
inline constexpr mach_port_msgcount_t MACH_PORT_QLIMIT_MAX = 1024;

// The task of this process; the only task the calls accept.
extern const mach_port_t mach_task_self_;
inline mach_port_t mach_task_self()
{
    return mach_task_self_;
}

// MACH_PORT_RIGHT_RECEIVE (a new port with an empty queue) or MACH_PORT_RIGHT_PORT_SET.
kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t* name);
// Only MACH_MSG_TYPE_MAKE_SEND on the port's own name (one more send reference).
kern_return_t mach_port_insert_right(ipc_space_t task, mach_port_name_t name, mach_port_t poly,
                                     mach_msg_type_name_t polyPoly);
// Adds `delta` references of the right. Dropping the receive right (or the port
// set) destroys the queue (its messages are lost) and takes the port out of its
// set; senders then get MACH_SEND_INVALID_DEST. A name goes when it holds no rights.
kern_return_t mach_port_mod_refs(ipc_space_t task, mach_port_name_t name, mach_port_right_t right,
                                 mach_port_delta_t delta);
// Drops one send reference (or the reference of a dead name).
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);
// Drops every right of the name.
kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name);
// MACH_PORT_LIMITS_INFO: the queue limit, 1 to MACH_PORT_QLIMIT_MAX.
kern_return_t mach_port_set_attributes(ipc_space_t task, mach_port_name_t name, mach_port_flavor_t flavor,
                                       mach_port_info_t info, mach_msg_type_number_t count);
// Puts the port (a receive right or a timer) into the set, or takes it out of its
// set when `after` is MACH_PORT_NULL.
kern_return_t mach_port_move_member(ipc_space_t task, mach_port_name_t member, mach_port_name_t after);

// Sends (MACH_SEND_MSG: `sendSize` bytes from `message` to its msgh_remote_port) and
// receives (MACH_RCV_MSG: into `message`, at most `receiveSize` bytes, from the port
// or set `receiveName`). On receipt msgh_local_port names the port the message was
// queued on and msgh_size its size. MACH_RCV_TIMEOUT and MACH_SEND_TIMEOUT bound each
// wait by `timeoutMs`.
mach_msg_return_t mach_msg(mach_msg_header_t* message, mach_msg_option_t option, mach_msg_size_t sendSize,
                           mach_msg_size_t receiveSize, mach_port_name_t receiveName, mach_msg_timeout_t timeoutMs,
                           mach_port_name_t notify);

// A short text for a kernel or message result, "unknown error code" for others.
const char* mach_error_string(kern_return_t error);
