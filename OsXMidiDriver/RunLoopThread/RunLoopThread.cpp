/*
 * Runs a detached thread that waits on two ports at once, a stop port and the handler's port, and
 * hands what comes in on the second to the handler. The constructor sets up the stop port and
 * starts Run, which raises the priority if asked, loops in Serve and then gives up the thread's
 * hold. Die sends a bare message to the stop port to end the loop and gives up the caller's hold.
 * Whichever hold goes last deletes the object, and only then is the stop port destroyed, so it
 * outlives both its sender and its receiver.
 */
#include "RunLoopThread.h"

#include "Assertions.h"
#include "ThrownError.h"

#include "DriverHostTime.h"
#include "ThreadPolicy.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace {

// A second Die must never block its caller: the stop port holds one message, and
// the send gives up after this long.
constexpr mach_msg_timeout_t kStopSendTimeoutMs = 1;

// Refused real-time scheduling is reported once per process, not once per pipe.
std::atomic<bool> sReportedNoRealTime{false};

} // namespace

RunLoopThread::RunLoopThread(Priority priority, RCPtr<MachMessageHandler> handler)
    : fPriority(priority), fHandler(std::move(handler))
{
    const mach_port_t task = mach_task_self();
    DebugAssertKernSuccess(mach_port_allocate(task, MACH_PORT_RIGHT_RECEIVE, &fStopPort),
                           "mach_port_allocate (mach_task_self (), MACH_PORT_RIGHT_RECEIVE, &fStopPort) == KERN_SUCCESS");
    // Die sends with MACH_MSG_TYPE_COPY_SEND, which needs a send right under this name; the
    // receive right alone would not do.
    DebugAssertKernSuccess(mach_port_insert_right(task, fStopPort, fStopPort, MACH_MSG_TYPE_MAKE_SEND),
                           "mach_port_insert_right (mach_task_self (), fStopPort, fStopPort, MACH_MSG_TYPE_MAKE_SEND) == "
                           "KERN_SUCCESS");
    mach_port_limits_t limits{1};
    DebugAssertKernSuccess(mach_port_set_attributes(task, fStopPort, MACH_PORT_LIMITS_INFO,
                                                    reinterpret_cast<mach_port_info_t>(&limits),
                                                    MACH_PORT_LIMITS_INFO_COUNT),
                           "mach_port_set_attributes (mach_task_self (), fStopPort, MACH_PORT_LIMITS_INFO, ...) == "
                           "KERN_SUCCESS");
    // Both holds are counted before the thread exists. With a count of 1, a thread that ended at
    // once would delete the object while this constructor was still running.
    fHolds.store(2);
    try {
        std::thread([this] { Run(); }).detach();
        fThreadStarted = true;
    } catch (const std::system_error& failure) {
        // No thread will call Release, so only the caller's hold is left: Die then skips the
        // message and deletes the object.
        fHolds.store(1);
        ReportFailedCheck("pthread_create (...) == 0", failure.code().value());
    }
}

RunLoopThread::~RunLoopThread()
{
    if (fStopPort != MACH_PORT_NULL)
        DebugAssertKernSuccess(mach_port_destroy(mach_task_self(), fStopPort),
                               "mach_port_destroy (mach_task_self (), fStopPort) == KERN_SUCCESS");
}

void RunLoopThread::Release()
{
    // fetch_sub returns the count before the subtraction: the first of two callers sees 2 and
    // leaves, the second sees 1 and deletes. No member may be touched after this.
    if (fHolds.fetch_sub(1) == 1)
        delete this;
}

void RunLoopThread::Die()
{
    if (fThreadStarted) {
        fThreadStarted = false;
        // A header without a body is enough, since Serve recognises the stop by the port it came
        // in on, not by its content.
        mach_msg_header_t stop{};
        stop.msgh_bits = MACH_MSGH_BITS(MACH_MSG_TYPE_COPY_SEND, 0);
        stop.msgh_size = sizeof stop;
        stop.msgh_remote_port = fStopPort;
        const mach_msg_return_t sent = mach_msg(&stop, MACH_SEND_MSG | MACH_SEND_TIMEOUT, sizeof stop, 0,
                                                MACH_PORT_NULL, kStopSendTimeoutMs, MACH_PORT_NULL);
        // A timeout means the queue is still full, so a stop message is already waiting and this
        // one is not needed.
        if (sent != MACH_MSG_SUCCESS && sent != MACH_SEND_TIMED_OUT)
            DebugAssertKernSuccess(sent, "mach_msg (&stop, MACH_SEND_MSG | MACH_SEND_TIMEOUT, ...) == "
                                         "MACH_MSG_SUCCESS");
    }
    // This comes last because the send above still reads fStopPort, and the object may be gone
    // afterwards.
    Release();
}

void RunLoopThread::RaisePriority()
{
    const thread_act_t self = mach_thread_self();
    thread_time_constraint_policy_data_t policy{};
    mach_msg_type_number_t count = THREAD_TIME_CONSTRAINT_POLICY_COUNT;
    // Asks for the policy's defaults instead of the thread's current values. All four fields are
    // overwritten below, so what counts here is whether the call succeeds.
    boolean_t getDefault = 1;
    if (thread_policy_get(self, THREAD_TIME_CONSTRAINT_POLICY, reinterpret_cast<thread_policy_t>(&policy), &count,
                          &getDefault) != KERN_SUCCESS)
        return;
    // The kernel takes these spans in host clock ticks, not nanoseconds: on a 24 MHz clock the 2.5
    // ms period becomes 60000.
    policy.period = static_cast<uint32_t>(MIDIConvertNanosToHostTime(kPeriodNs));
    policy.computation = static_cast<uint32_t>(MIDIConvertNanosToHostTime(kComputationNs));
    policy.constraint = static_cast<uint32_t>(MIDIConvertNanosToHostTime(kConstraintNs));
    policy.preemptible = 1;
    const kern_return_t result = thread_policy_set(self, THREAD_TIME_CONSTRAINT_POLICY,
                                                   reinterpret_cast<thread_policy_t>(&policy),
                                                   THREAD_TIME_CONSTRAINT_POLICY_COUNT);
    // Normal priority from here on; said once.
    if (result != KERN_SUCCESS && !sReportedNoRealTime.exchange(true))
        DebugAssertKernSuccess(result, "thread_policy_set (mach_thread_self (), THREAD_TIME_CONSTRAINT_POLICY, ...) "
                                       "== KERN_SUCCESS");
}

void RunLoopThread::Run()
{
    // An exception that left the thread's function would end the process through std::terminate.
    // Catching it here also makes sure that the Release below is reached.
    try {
        if (fPriority == kRealTimePriority)
            RaisePriority();
        Serve();
    } catch (const ThrownError& error) {
        error.Assert();
    } catch (...) {
    }
    Release();
}

void RunLoopThread::Serve()
{
    const mach_port_t task = mach_task_self();
    mach_port_t portSet = MACH_PORT_NULL;
    // A port set lets a single receive wait on both ports; the members are moved in below.
    DebugAssertKernSuccess(mach_port_allocate(task, MACH_PORT_RIGHT_PORT_SET, &portSet),
                           "mach_port_allocate (mach_task_self (), MACH_PORT_RIGHT_PORT_SET, &portSet) == "
                           "KERN_SUCCESS");
    const mach_port_t handlerPort = fHandler->GetPort();
    DebugAssertKernSuccess(mach_port_move_member(task, fStopPort, portSet),
                           "mach_port_move_member (mach_task_self (), fStopPort, portSet) == KERN_SUCCESS");
    DebugAssertKernSuccess(mach_port_move_member(task, handlerPort, portSet),
                           "mach_port_move_member (mach_task_self (), handlerPort, portSet) == KERN_SUCCESS");
    alignas(8) uint8_t buffer[kReceiveBufferBytes];
    auto* message = reinterpret_cast<mach_msg_header_t*>(buffer);
    for (;;) {
        const mach_msg_return_t received =
            mach_msg(message, MACH_RCV_MSG, 0, kReceiveBufferBytes, portSet, MACH_MSG_TIMEOUT_NONE, MACH_PORT_NULL);
        // Without MACH_RCV_LARGE the kernel discards a message that does not fit, so the next
        // receive does not meet it again.
        if (received == MACH_RCV_TOO_LARGE)
            continue; // that message is dropped; the next one may fit
        if (received != MACH_MSG_SUCCESS) {
            // Any other failure comes back at once on the next receive: serving on
            // would spin the thread, so it stops serving and says so.
            DebugAssertKernSuccess(received, "mach_msg (message, MACH_RCV_MSG, ...) == MACH_MSG_SUCCESS");
            break;
        }
        // After a receive from a set, msgh_local_port names the member port the message arrived
        // on, which tells a stop from the handler's messages.
        if (message->msgh_local_port == fStopPort)
            break;
        // Caught inside the loop, so a handler that throws loses this one message and the thread
        // goes on serving.
        try {
            fHandler->HandleMachMessage(message);
        } catch (const ThrownError& error) {
            error.Assert();
        } catch (...) {
        }
    }
    // Only the membership ends here. The stop port lives on until the destructor, because Die may
    // still send to it after a loop that ended by itself.
    mach_port_move_member(task, fStopPort, MACH_PORT_NULL);
    mach_port_move_member(task, handlerPort, MACH_PORT_NULL);
    DebugAssertKernSuccess(mach_port_mod_refs(task, portSet, MACH_PORT_RIGHT_PORT_SET, -1),
                           "mach_port_mod_refs (mach_task_self (), portSet, MACH_PORT_RIGHT_PORT_SET, -1) == "
                           "KERN_SUCCESS");
}
