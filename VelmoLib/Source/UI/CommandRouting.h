#pragma once

// Command routing: menu commands as (group, command) specifiers, the request
// handlers that carry them out, and the chain of responsibility that asks them
// in turn, starting at the gopher.
//
// Thread: main, for everything in this header. Nothing here locks.

#include <cstdint>
#include <unordered_set>

namespace Velmo {

// A command: its group and the command within the group.
struct CommandSpecifier {
    uint16_t group;
    uint16_t command;

    friend bool operator==(const CommandSpecifier&, const CommandSpecifier&) = default;
};

// One link of the command chain. The chain is the gopher, its successor, that
// one's successor and so on; it must be free of cycles.
//
// Destroying a handler unlinks it wherever it is: a gopher hands the role to
// its successor, and every live handler whose successor it was gets its
// successor instead, so no chain and no saved successor ever points at freed
// memory.
class RequestHandler {
public:
    // A handler given as its own successor is stored as none.
    explicit RequestHandler(RequestHandler* successor = nullptr);
    virtual ~RequestHandler();
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    // The same rule as the constructor.
    void SetSuccessor(RequestHandler* successor);
    RequestHandler* GetSuccessor() const { return fSuccessor; }

    // Called after the handler has become the gopher. Default: nothing.
    virtual void BecomeGopher();
    // Asked before the gopher changes; false refuses the change. Default: true.
    virtual bool StopBeingGopher();
    // Whether the handler can carry the command out now. Default: false.
    virtual bool CanHandle(CommandSpecifier const& spec);
    // Carries the command out; true when done. Default: false.
    virtual bool HandleCommand(CommandSpecifier const& spec);

    // Walks of the chain headed by head (none gives false).
    // True when handler is head or reached from it along the successors.
    static bool IsInChain(RequestHandler* head, RequestHandler* handler);
    // True at the first handler whose CanHandle answers true. An exception out
    // of a handler's CanHandle is logged and the walk goes on past it.
    static bool CanHandle(RequestHandler* head, CommandSpecifier const& spec);
    // Calls HandleCommand on each handler whose CanHandle is true until one
    // answers true. An exception out of either call is logged and ends the
    // walk with true: the command counts as handled.
    static bool HandleCommand(RequestHandler* head, CommandSpecifier const& spec);

    // Whether handler is a live (constructed, not yet destroyed) handler. Lets
    // a handler that saved a gopher or successor restore only a live one.
    static bool IsAlive(const RequestHandler* handler);

private:
    RequestHandler* fSuccessor;
};

// The single holder of the gopher, the head of the command chain.
class ChainOfCommand {
public:
    // Created on first use (at the latest by the first request handler, so it
    // outlives every handler) and destroyed at exit.
    static ChainOfCommand& Instance();

    virtual ~ChainOfCommand();
    ChainOfCommand(const ChainOfCommand&) = delete;
    ChainOfCommand& operator=(const ChainOfCommand&) = delete;

    RequestHandler* GetGopher() const { return fGopher; }
    // True when handler already is the gopher (nobody is asked). False when
    // the current gopher's StopBeingGopher refuses; nothing changes then.
    // Otherwise handler (none allowed) becomes the gopher and is told so
    // through BecomeGopher.
    bool SetGopher(RequestHandler* handler);

    // False without a gopher; otherwise the class walk of RequestHandler on
    // the chain headed by the gopher.
    bool IsInChain(RequestHandler* handler);
    bool CanHandle(CommandSpecifier const& spec);
    bool DispatchCommand(CommandSpecifier const& spec);

private:
    friend class RequestHandler;

    ChainOfCommand() = default;

    RequestHandler* fGopher = nullptr;
    std::unordered_set<const RequestHandler*> fLiveHandlers;
};

} // namespace Velmo
