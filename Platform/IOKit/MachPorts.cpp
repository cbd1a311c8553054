#include "MachPorts.h"
#include "IOReturn.h"
#include "MachTesting.h"
#include "MachTimer.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

const mach_port_t mach_task_self_ = 0x103;

namespace {

// A receive right's queue, or a timer. `readyFd` is readable exactly while a message
// can be taken: an eventfd holding 1 while the queue is not empty, or the timer's
// timerfd once it expired.
struct Queue {
    explicit Queue(mach_port_name_t portName, bool timer)
        : name(portName), isTimer(timer),
          readyFd(timer ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)
                        : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }
    ~Queue() { close(readyFd); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const mach_port_name_t name;
    const bool isTimer;
    const int readyFd;
    // Guards everything below.
    std::mutex mutex;
    std::condition_variable space;
    std::deque<std::vector<uint8_t>> messages;
    mach_port_msgcount_t limit = MACH_PORT_QLIMIT_DEFAULT;
    uint64_t armedTime = 0;
    bool dead = false;
};

struct PortSet {
    PortSet() : epollFd(epoll_create1(EPOLL_CLOEXEC)) {}
    ~PortSet() { close(epollFd); }
    PortSet(const PortSet&) = delete;
    PortSet& operator=(const PortSet&) = delete;
    const int epollFd;
};

struct Entry {
    std::shared_ptr<Queue> queue; // the receive right (ports and timers)
    std::shared_ptr<PortSet> set; // a port set
    mach_port_name_t memberOf = MACH_PORT_NULL;
    int sendRefs = 0;
    int deadRefs = 0; // send references left after the receive right went
};

// Guards the name table; taken before any queue's mutex, never while waiting.
std::mutex sTableMutex;
std::unordered_map<mach_port_name_t, Entry>& Table()
{
    static auto* sTable = new std::unordered_map<mach_port_name_t, Entry>;
    return *sTable;
}
mach_port_name_t sNextName = 0x1003;

std::atomic<int> sFailuresLeft{0};
std::atomic<mach_msg_return_t> sFailure{MACH_MSG_SUCCESS};

Entry* FindLocked(mach_port_name_t name)
{
    auto found = Table().find(name);
    return found != Table().end() ? &found->second : nullptr;
}

std::shared_ptr<Queue> QueueOf(mach_port_name_t name)
{
    std::lock_guard<std::mutex> lock(sTableMutex);
    Entry* entry = FindLocked(name);
    return entry != nullptr ? entry->queue : nullptr;
}

void SetReady(Queue& queue, bool ready)
{
    if (ready) {
        const uint64_t one = 1;
        const ssize_t written = write(queue.readyFd, &one, sizeof one);
        static_cast<void>(written); // the counter only ever holds 0 or 1
    } else {
        uint64_t value = 0;
        const ssize_t got = read(queue.readyFd, &value, sizeof value);
        static_cast<void>(got);
    }
}

void LeaveSetLocked(Entry& entry)
{
    if (entry.memberOf == MACH_PORT_NULL)
        return;
    if (Entry* set = FindLocked(entry.memberOf); set != nullptr && set->set != nullptr && entry.queue != nullptr)
        epoll_ctl(set->set->epollFd, EPOLL_CTL_DEL, entry.queue->readyFd, nullptr);
    entry.memberOf = MACH_PORT_NULL;
}

void KillQueueLocked(Entry& entry)
{
    LeaveSetLocked(entry);
    {
        std::lock_guard<std::mutex> lock(entry.queue->mutex);
        entry.queue->dead = true;
        entry.queue->messages.clear();
        // Wakes a thread waiting on the port alone, which then sees it died.
        if (!entry.queue->isTimer)
            SetReady(*entry.queue, true);
    }
    entry.queue->space.notify_all();
    entry.queue.reset();
    entry.deadRefs = entry.sendRefs;
    entry.sendRefs = 0;
}

void KillSetLocked(mach_port_name_t setName)
{
    for (auto& [name, member] : Table()) {
        if (member.memberOf == setName)
            LeaveSetLocked(member);
    }
}

void EraseIfEmptyLocked(mach_port_name_t name, const Entry& entry)
{
    if (entry.queue == nullptr && entry.set == nullptr && entry.sendRefs == 0 && entry.deadRefs == 0)
        Table().erase(name);
}

// Runs `body` on the name's entry with the table locked, after the checks every
// call on a name makes.
template <typename Body>
kern_return_t WithEntry(ipc_space_t task, mach_port_name_t name, Body body)
{
    if (task != mach_task_self_)
        return KERN_INVALID_TASK;
    std::lock_guard<std::mutex> lock(sTableMutex);
    Entry* entry = FindLocked(name);
    if (entry == nullptr)
        return KERN_INVALID_NAME;
    return body(*entry);
}

mach_port_name_t NewNameLocked()
{
    return sNextName++;
}

// Takes the next message of the queue, if any, into the receiver's buffer; a message
// too large for it is taken and destroyed. Builds nothing on the heap, so a real-time
// receiver never allocates.
bool TakeMessage(Queue& queue, mach_msg_header_t* buffer, mach_msg_size_t capacity, mach_msg_return_t& result)
{
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.dead)
        return false;
    if (queue.isTimer) {
        uint64_t expirations = 0;
        if (read(queue.readyFd, &expirations, sizeof expirations) != sizeof expirations || expirations == 0)
            return false;
        constexpr mach_msg_size_t kExpiryBytes = sizeof(mach_msg_header_t) + sizeof(uint64_t);
        if (capacity < kExpiryBytes) {
            result = MACH_RCV_TOO_LARGE;
            return true;
        }
        mach_msg_header_t header{};
        header.msgh_size = kExpiryBytes;
        header.msgh_local_port = queue.name;
        std::memcpy(buffer, &header, sizeof header);
        std::memcpy(reinterpret_cast<uint8_t*>(buffer) + sizeof header, &queue.armedTime, sizeof queue.armedTime);
        result = MACH_MSG_SUCCESS;
        return true;
    }
    if (queue.messages.empty())
        return false;
    const std::vector<uint8_t>& message = queue.messages.front();
    if (message.size() > capacity) {
        result = MACH_RCV_TOO_LARGE;
    } else {
        std::memcpy(buffer, message.data(), message.size());
        result = MACH_MSG_SUCCESS;
    }
    queue.messages.pop_front();
    if (queue.messages.empty())
        SetReady(queue, false);
    queue.space.notify_one();
    return true;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

mach_msg_return_t Receive(mach_msg_header_t* buffer, mach_msg_size_t receiveSize, mach_port_name_t name,
                          bool timed, mach_msg_timeout_t timeoutMs)
{
    if (int left = sFailuresLeft.load(); left > 0) {
        while (left > 0 && !sFailuresLeft.compare_exchange_weak(left, left - 1)) {
        }
        if (left > 0)
            return sFailure.load();
    }
    std::shared_ptr<Queue> single;
    std::shared_ptr<PortSet> set;
    {
        std::lock_guard<std::mutex> lock(sTableMutex);
        Entry* entry = FindLocked(name);
        if (entry == nullptr || (entry->queue == nullptr && entry->set == nullptr))
            return MACH_RCV_INVALID_NAME;
        single = entry->queue;
        set = entry->set;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    mach_msg_return_t result = MACH_MSG_SUCCESS;
    for (;;) {
        const int waitMs = timed ? MillisecondsLeft(deadline) : -1;
        if (single != nullptr) {
            if (TakeMessage(*single, buffer, receiveSize, result))
                return result;
            pollfd descriptor{single->readyFd, POLLIN, 0};
            if (poll(&descriptor, 1, waitMs) == 0 && timed)
                return MACH_RCV_TIMED_OUT;
            if (single->dead)
                return MACH_RCV_PORT_DIED;
            continue;
        }
        epoll_event events[8];
        const int ready = epoll_wait(set->epollFd, events, 8, waitMs);
        if (ready < 0 && errno != EINTR)
            return MACH_RCV_INVALID_NAME;
        for (int i = 0; i < ready; ++i) {
            std::shared_ptr<Queue> member = QueueOf(events[i].data.u32);
            if (member != nullptr && TakeMessage(*member, buffer, receiveSize, result))
                return result;
        }
        if (ready == 0 && timed)
            return MACH_RCV_TIMED_OUT;
    }
}

mach_msg_return_t Send(const mach_msg_header_t* message, mach_msg_size_t sendSize, bool timed,
                       mach_msg_timeout_t timeoutMs)
{
    if (sendSize < sizeof(mach_msg_header_t) || sendSize % 4 != 0)
        return MACH_SEND_MSG_TOO_SMALL;
    if (sendSize > kMachMaxMessageBytes)
        return MACH_SEND_TOO_LARGE;
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard<std::mutex> lock(sTableMutex);
        Entry* entry = FindLocked(message->msgh_remote_port);
        if (entry == nullptr || entry->queue == nullptr || entry->queue->isTimer)
            return MACH_SEND_INVALID_DEST;
        queue = entry->queue;
    }
    std::vector<uint8_t> copy(reinterpret_cast<const uint8_t*>(message),
                              reinterpret_cast<const uint8_t*>(message) + sendSize);
    mach_msg_header_t header{};
    std::memcpy(&header, copy.data(), sizeof header);
    header.msgh_size = sendSize;
    header.msgh_remote_port = message->msgh_local_port; // the reply port, as the receiver sees it
    header.msgh_local_port = message->msgh_remote_port;
    std::memcpy(copy.data(), &header, sizeof header);
    std::unique_lock<std::mutex> lock(queue->mutex);
    const auto hasRoom = [&] { return queue->dead || queue->messages.size() < queue->limit; };
    if (!timed)
        queue->space.wait(lock, hasRoom);
    else if (!queue->space.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasRoom))
        return MACH_SEND_TIMED_OUT;
    if (queue->dead)
        return MACH_SEND_INVALID_DEST;
    queue->messages.push_back(std::move(copy));
    if (queue->messages.size() == 1)
        SetReady(*queue, true);
    return MACH_MSG_SUCCESS;
}

} // namespace

kern_return_t mach_port_allocate(ipc_space_t task, mach_port_right_t right, mach_port_name_t* name)
{
    if (task != mach_task_self_)
        return KERN_INVALID_TASK;
    if (name == nullptr)
        return KERN_INVALID_ADDRESS;
    std::lock_guard<std::mutex> lock(sTableMutex);
    const mach_port_name_t newName = NewNameLocked();
    Entry entry;
    if (right == MACH_PORT_RIGHT_RECEIVE)
        entry.queue = std::make_shared<Queue>(newName, false);
    else if (right == MACH_PORT_RIGHT_PORT_SET)
        entry.set = std::make_shared<PortSet>();
    else
        return KERN_INVALID_VALUE;
    Table().emplace(newName, std::move(entry));
    *name = newName;
    return KERN_SUCCESS;
}

kern_return_t mach_port_insert_right(ipc_space_t task, mach_port_name_t name, mach_port_t poly,
                                     mach_msg_type_name_t polyPoly)
{
    if (poly != name || polyPoly != MACH_MSG_TYPE_MAKE_SEND)
        return task != mach_task_self_ ? KERN_INVALID_TASK : KERN_INVALID_VALUE;
    return WithEntry(task, name, [](Entry& entry) {
        if (entry.queue == nullptr || entry.queue->isTimer)
            return KERN_INVALID_RIGHT;
        ++entry.sendRefs;
        return KERN_SUCCESS;
    });
}

kern_return_t mach_port_mod_refs(ipc_space_t task, mach_port_name_t name, mach_port_right_t right,
                                 mach_port_delta_t delta)
{
    return WithEntry(task, name, [&](Entry& entry) {
        switch (right) {
        case MACH_PORT_RIGHT_SEND:
            if (entry.queue == nullptr || entry.sendRefs + delta < 0)
                return KERN_INVALID_VALUE;
            entry.sendRefs += delta;
            break;
        case MACH_PORT_RIGHT_DEAD_NAME:
            if (entry.deadRefs + delta < 0)
                return KERN_INVALID_VALUE;
            entry.deadRefs += delta;
            break;
        case MACH_PORT_RIGHT_RECEIVE:
            if (entry.queue == nullptr)
                return KERN_INVALID_RIGHT;
            if (delta < -1 || delta > 0)
                return KERN_INVALID_VALUE;
            if (delta == -1)
                KillQueueLocked(entry);
            break;
        case MACH_PORT_RIGHT_PORT_SET:
            if (entry.set == nullptr)
                return KERN_INVALID_RIGHT;
            if (delta < -1 || delta > 0)
                return KERN_INVALID_VALUE;
            if (delta == -1) {
                KillSetLocked(name);
                entry.set.reset();
            }
            break;
        default:
            return KERN_INVALID_VALUE;
        }
        EraseIfEmptyLocked(name, entry);
        return KERN_SUCCESS;
    });
}

kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name)
{
    return WithEntry(task, name, [&](Entry& entry) {
        if (entry.sendRefs > 0)
            --entry.sendRefs;
        else if (entry.deadRefs > 0)
            --entry.deadRefs;
        else
            return KERN_INVALID_RIGHT;
        EraseIfEmptyLocked(name, entry);
        return KERN_SUCCESS;
    });
}

kern_return_t mach_port_destroy(ipc_space_t task, mach_port_name_t name)
{
    return WithEntry(task, name, [&](Entry& entry) {
        if (entry.queue != nullptr)
            KillQueueLocked(entry);
        if (entry.set != nullptr)
            KillSetLocked(name);
        Table().erase(name);
        return KERN_SUCCESS;
    });
}

kern_return_t mach_port_set_attributes(ipc_space_t task, mach_port_name_t name, mach_port_flavor_t flavor,
                                       mach_port_info_t info, mach_msg_type_number_t count)
{
    if (task != mach_task_self_)
        return KERN_INVALID_TASK;
    if (flavor != MACH_PORT_LIMITS_INFO || info == nullptr || count < MACH_PORT_LIMITS_INFO_COUNT)
        return KERN_INVALID_ARGUMENT;
    mach_port_limits_t limits{};
    std::memcpy(&limits, info, sizeof limits);
    if (limits.mpl_qlimit == 0 || limits.mpl_qlimit > MACH_PORT_QLIMIT_MAX)
        return KERN_INVALID_VALUE;
    std::shared_ptr<Queue> queue = QueueOf(name);
    if (queue == nullptr)
        return KERN_INVALID_RIGHT;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->limit = limits.mpl_qlimit;
    }
    queue->space.notify_all();
    return KERN_SUCCESS;
}

kern_return_t mach_port_move_member(ipc_space_t task, mach_port_name_t member, mach_port_name_t after)
{
    return WithEntry(task, member, [&](Entry& entry) {
        if (entry.queue == nullptr)
            return KERN_INVALID_RIGHT;
        Entry* set = nullptr;
        if (after != MACH_PORT_NULL) {
            set = FindLocked(after);
            if (set == nullptr)
                return KERN_INVALID_NAME;
            if (set->set == nullptr)
                return KERN_INVALID_RIGHT;
        }
        LeaveSetLocked(entry);
        if (set == nullptr)
            return KERN_SUCCESS;
        epoll_event event{};
        // Level-triggered: a queue that already holds messages is seen at once.
        event.events = EPOLLIN;
        event.data.u32 = member;
        if (epoll_ctl(set->set->epollFd, EPOLL_CTL_ADD, entry.queue->readyFd, &event) != 0)
            return KERN_RESOURCE_SHORTAGE;
        entry.memberOf = after;
        return KERN_SUCCESS;
    });
}

mach_msg_return_t mach_msg(mach_msg_header_t* message, mach_msg_option_t option, mach_msg_size_t sendSize,
                           mach_msg_size_t receiveSize, mach_port_name_t receiveName, mach_msg_timeout_t timeoutMs,
                           mach_port_name_t)
{
    if (message == nullptr)
        return MACH_SEND_INVALID_DATA;
    if ((option & MACH_SEND_MSG) != 0) {
        const mach_msg_return_t sent = Send(message, sendSize, (option & MACH_SEND_TIMEOUT) != 0, timeoutMs);
        if (sent != MACH_MSG_SUCCESS)
            return sent;
    }
    if ((option & MACH_RCV_MSG) != 0)
        return Receive(message, receiveSize, receiveName, (option & MACH_RCV_TIMEOUT) != 0, timeoutMs);
    return MACH_MSG_SUCCESS;
}

const char* mach_error_string(kern_return_t error)
{
    switch (error) {
    case KERN_SUCCESS:
        return "(os/kern) successful";
    case KERN_INVALID_ADDRESS:
        return "(os/kern) invalid address";
    case KERN_INVALID_ARGUMENT:
        return "(os/kern) invalid argument";
    case KERN_FAILURE:
        return "(os/kern) failure";
    case KERN_RESOURCE_SHORTAGE:
        return "(os/kern) resource shortage";
    case KERN_INVALID_NAME:
        return "(os/kern) invalid name";
    case KERN_INVALID_TASK:
        return "(os/kern) invalid task";
    case KERN_INVALID_RIGHT:
        return "(os/kern) invalid right";
    case KERN_INVALID_VALUE:
        return "(os/kern) invalid value";
    case KERN_NOT_SUPPORTED:
        return "(os/kern) operation not supported";
    case kIOReturnError:
        return "(iokit/common) general error";
    case kIOReturnNoMemory:
        return "(iokit/common) memory allocation error";
    case kIOReturnNoResources:
        return "(iokit/common) resource shortage";
    case kIOReturnNoDevice:
        return "(iokit/common) no such device";
    case kIOReturnBadArgument:
        return "(iokit/common) invalid argument";
    case kIOReturnUnsupported:
        return "(iokit/common) unsupported function";
    case kIOReturnNotOpen:
        return "(iokit/common) device not open";
    case kIOReturnNoSpace:
        return "(iokit/common) no space for data";
    case kIOReturnNotAttached:
        return "(iokit/common) device not attached";
    case kIOReturnNotReady:
        return "(iokit/common) device not ready";
    case MACH_SEND_INVALID_DATA:
        return "(ipc/send) invalid data";
    case MACH_SEND_INVALID_DEST:
        return "(ipc/send) invalid destination port";
    case MACH_SEND_TIMED_OUT:
        return "(ipc/send) timed out";
    case MACH_SEND_MSG_TOO_SMALL:
        return "(ipc/send) message size changed while being copied";
    case MACH_SEND_TOO_LARGE:
        return "(ipc/send) message too large";
    case MACH_RCV_INVALID_NAME:
        return "(ipc/rcv) invalid name";
    case MACH_RCV_TIMED_OUT:
        return "(ipc/rcv) timed out";
    case MACH_RCV_TOO_LARGE:
        return "(ipc/rcv) msg too large";
    case MACH_RCV_INTERRUPTED:
        return "(ipc/rcv) interrupted";
    case MACH_RCV_PORT_DIED:
        return "(ipc/rcv) port died";
    default:
        return "unknown error code";
    }
}

mach_port_name_t mk_timer_create()
{
    std::lock_guard<std::mutex> lock(sTableMutex);
    const mach_port_name_t name = NewNameLocked();
    Entry entry;
    entry.queue = std::make_shared<Queue>(name, true);
    if (entry.queue->readyFd < 0)
        return MACH_PORT_NULL;
    Table().emplace(name, std::move(entry));
    return name;
}

namespace {

std::shared_ptr<Queue> TimerOf(mach_port_name_t name)
{
    std::shared_ptr<Queue> queue = QueueOf(name);
    return queue != nullptr && queue->isTimer ? queue : nullptr;
}

} // namespace

kern_return_t mk_timer_destroy(mach_port_name_t name)
{
    if (TimerOf(name) == nullptr)
        return KERN_INVALID_ARGUMENT;
    return mach_port_destroy(mach_task_self_, name);
}

kern_return_t mk_timer_arm(mach_port_name_t name, uint64_t expireTime)
{
    std::shared_ptr<Queue> queue = TimerOf(name);
    if (queue == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(queue->mutex);
    // A zero it_value would disarm; the clock's first nanosecond is long past anyway.
    const uint64_t at = expireTime != 0 ? expireTime : 1;
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(at / 1000000000u);
    spec.it_value.tv_nsec = static_cast<long>(at % 1000000000u);
    if (timerfd_settime(queue->readyFd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        return KERN_FAILURE;
    queue->armedTime = expireTime;
    return KERN_SUCCESS;
}

kern_return_t mk_timer_cancel(mach_port_name_t name, uint64_t* resultTime)
{
    std::shared_ptr<Queue> queue = TimerOf(name);
    if (queue == nullptr)
        return KERN_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(queue->mutex);
    itimerspec old{};
    const itimerspec disarmed{};
    if (timerfd_settime(queue->readyFd, 0, &disarmed, &old) != 0)
        return KERN_FAILURE;
    const bool wasArmed = old.it_value.tv_sec != 0 || old.it_value.tv_nsec != 0;
    if (resultTime != nullptr)
        *resultTime = wasArmed ? queue->armedTime : 0;
    return KERN_SUCCESS;
}

void MachTestFailReceives(mach_msg_return_t result, int count)
{
    sFailure.store(result);
    sFailuresLeft.store(count);
}

int MachTestReceiveFailuresLeft()
{
    return sFailuresLeft.load();
}
