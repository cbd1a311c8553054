/*
 * Keeps the command chain intact while handlers come and go, and walks it to answer for and carry
 * out commands. A RequestHandler enters the live set of the single ChainOfCommand when constructed
 * and leaves it when destroyed, and its destructor closes the gap it leaves in the links. Commands
 * enter through ChainOfCommand, which passes its gopher as the head to the static walks of
 * RequestHandler; these follow the successors until a handler answers true or the links end.
 */
#include "CommandRouting.h"

#include "Log.h"

namespace Velmo {

RequestHandler::RequestHandler(RequestHandler* successor)
    : fSuccessor(successor == this ? nullptr : successor)
{
    ChainOfCommand::Instance().fLiveHandlers.insert(this);
}

RequestHandler::~RequestHandler()
{
    ChainOfCommand& chain = ChainOfCommand::Instance();
    // Erased first, so that the loop below skips this object and IsAlive is already false for it
    // when the successor's BecomeGopher runs.
    chain.fLiveHandlers.erase(this);
    // Unlink from every predecessor, in the chain or holding this one as a
    // saved successor, before the gopher role moves on.
    for (const RequestHandler* live : chain.fLiveHandlers) {
        RequestHandler* other = const_cast<RequestHandler*>(live);
        // With A -> B -> C, destroying B leaves A -> C.
        if (other->fSuccessor == this) {
            other->fSuccessor = fSuccessor;
        }
    }
    if (chain.fGopher == this) {
        // Only this object's base part is left, whose StopBeingGopher agrees.
        try {
            // SetGopher stores the new gopher before it calls BecomeGopher, so even when that call
            // throws the chain no longer points here. The exception must stop here, since one
            // leaving a destructor ends the program.
            chain.SetGopher(fSuccessor);
        } catch (...) {
            Log("A RequestHandler allowed an exception to escape from BecomeGopher");
        }
    }
}

void RequestHandler::SetSuccessor(RequestHandler* successor)
{
    fSuccessor = successor == this ? nullptr : successor;
}

void RequestHandler::BecomeGopher() {}

bool RequestHandler::StopBeingGopher()
{
    return true;
}

bool RequestHandler::CanHandle(CommandSpecifier const&)
{
    return false;
}

bool RequestHandler::HandleCommand(CommandSpecifier const&)
{
    return false;
}

bool RequestHandler::IsInChain(RequestHandler* head, RequestHandler* handler)
{
    for (RequestHandler* link = head; link != nullptr; link = link->fSuccessor) {
        if (link == handler) {
            return true;
        }
    }
    return false;
}

bool RequestHandler::CanHandle(RequestHandler* head, CommandSpecifier const& spec)
{
    for (RequestHandler* link = head; link != nullptr; link = link->fSuccessor) {
        try {
            if (link->CanHandle(spec)) {
                return true;
            }
        } catch (...) {
            Log("A RequestHandler allowed an exception to escape from CanHandle");
        }
    }
    return false;
}

bool RequestHandler::HandleCommand(RequestHandler* head, CommandSpecifier const& spec)
{
    try {
        for (RequestHandler* link = head; link != nullptr; link = link->fSuccessor) {
            // A false answer makes the loop read this link's successor, so a handler may destroy
            // itself during the call only if it then answers true.
            if (link->CanHandle(spec) && link->HandleCommand(spec)) {
                return true;
            }
        }
    } catch (...) {
        Log("Caught exception while dispatching RequestHandler::HandleCommand ");
        return true;
    }
    return false;
}

bool RequestHandler::IsAlive(const RequestHandler* handler)
{
    return handler != nullptr && ChainOfCommand::Instance().fLiveHandlers.contains(handler);
}

ChainOfCommand& ChainOfCommand::Instance()
{
    static ChainOfCommand sInstance;
    return sInstance;
}

ChainOfCommand::~ChainOfCommand() = default;

bool ChainOfCommand::SetGopher(RequestHandler* handler)
{
    if (handler == fGopher) {
        return true;
    }
    if (fGopher != nullptr && !fGopher->StopBeingGopher()) {
        return false;
    }
    fGopher = handler;
    if (fGopher != nullptr) {
        fGopher->BecomeGopher();
    }
    return true;
}

bool ChainOfCommand::IsInChain(RequestHandler* handler)
{
    return fGopher != nullptr && RequestHandler::IsInChain(fGopher, handler);
}

bool ChainOfCommand::CanHandle(CommandSpecifier const& spec)
{
    return fGopher != nullptr && RequestHandler::CanHandle(fGopher, spec);
}

bool ChainOfCommand::DispatchCommand(CommandSpecifier const& spec)
{
    return fGopher != nullptr && RequestHandler::HandleCommand(fGopher, spec);
}

} // namespace Velmo
