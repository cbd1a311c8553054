/*
 * Checks how the shared chain of command finds a taker for a command and how the links and the
 * gopher change when handlers are replaced or destroyed. Scripted handlers write each call into
 * one log, so the tests compare the exact order of questions, deliveries and gopher notices as
 * well as the answers. The fixture links three of them, makes the first the gopher and empties the
 * log before each test. A few tests on bare handlers cover the defaults, self-links and the record
 * of living handlers.
 */
#include "CommandRouting.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Velmo::ChainOfCommand;
using Velmo::CommandSpecifier;
using Velmo::RequestHandler;

// Any pair would do: the scripted handlers ignore which command they are asked about and answer as
// they are set.
constexpr CommandSpecifier kCopy{1, 4};

// A handler that records every call in a shared log and answers as told.
class ScriptedHandler : public RequestHandler {
public:
    enum class Answer { kNo, kYes, kThrow };

    ScriptedHandler(std::string name, std::vector<std::string>& log, RequestHandler* successor = nullptr)
        : RequestHandler(successor), fName(std::move(name)), fLog(log)
    {
    }

    // Able to handle but answering that it cannot: if a dispatch skipped the question and
    // delivered directly, the log and the result would both show it.
    Answer canHandle = Answer::kNo;
    Answer handle = Answer::kYes;
    bool refuseToStop = false;

    void BecomeGopher() override { fLog.push_back(fName + ".Become"); }
    bool StopBeingGopher() override
    {
        fLog.push_back(fName + ".Stop");
        return !refuseToStop;
    }
    bool CanHandle(CommandSpecifier const&) override { return Respond(canHandle, ".Can"); }
    bool HandleCommand(CommandSpecifier const&) override { return Respond(handle, ".Handle"); }

private:
    // Logs before it throws, so a failing call still appears in the order of calls.
    bool Respond(Answer answer, const char* what)
    {
        fLog.push_back(fName + what);
        if (answer == Answer::kThrow) {
            throw std::runtime_error("handler failure");
        }
        return answer == Answer::kYes;
    }

    std::string fName;
    std::vector<std::string>& fLog;
};

// Three handlers H1 -> H2 -> H3 with H1 the gopher; the gopher is cleared
// again afterwards so that no test sees another's chain.
class CommandChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ChainOfCommand::Instance().SetGopher(h1.get()));
        // Becoming the gopher has already logged an entry; each test should start from an empty
        // log.
        log.clear();
    }
    void TearDown() override
    {
        // The first handler may have been destroyed by the test. If it still exists, it must stop
        // refusing, because a refusal would make the call below fail and leave it as the gopher.
        if (h1) {
            h1->refuseToStop = false;
        }
        ChainOfCommand::Instance().SetGopher(nullptr);
    }

    // The order of these members matters. The log comes first because handlers write to it even
    // while another is being destroyed, and the handlers are built from the end of the chain, as
    // each needs its successor.
    std::vector<std::string> log;
    std::unique_ptr<ScriptedHandler> h3 = std::make_unique<ScriptedHandler>("H3", log);
    std::unique_ptr<ScriptedHandler> h2 = std::make_unique<ScriptedHandler>("H2", log, h3.get());
    std::unique_ptr<ScriptedHandler> h1 = std::make_unique<ScriptedHandler>("H1", log, h2.get());
};

// The first two would have handled the command if it had been handed to them, so the missing
// Handle entries show that a "no" to the question is respected.
TEST_F(CommandChainTest, DispatchAsksEveryHandlerInOrderAndHandsTheCommandToTheFirstAble)
{
    h3->canHandle = ScriptedHandler::Answer::kYes;
    EXPECT_TRUE(ChainOfCommand::Instance().DispatchCommand(kCopy));
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Can", "H2.Can", "H3.Can", "H3.Handle"}));
}

// Saying "can" does not settle the matter: the second handler is tried, declines, and the walk
// goes on from its successor, not from the start.
TEST_F(CommandChainTest, AHandlerThatCanButDoesNotHandlePassesTheCommandOn)
{
    h2->canHandle = ScriptedHandler::Answer::kYes;
    h2->handle = ScriptedHandler::Answer::kNo;
    h3->canHandle = ScriptedHandler::Answer::kYes;
    EXPECT_TRUE(ChainOfCommand::Instance().DispatchCommand(kCopy));
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Can", "H2.Can", "H2.Handle", "H3.Can", "H3.Handle"}));
}

// The handlers would still accept a delivery, so both false answers come from nobody claiming the
// command.
TEST_F(CommandChainTest, NobodyAbleAnswersFalseForBothQueries)
{
    EXPECT_FALSE(ChainOfCommand::Instance().CanHandle(kCopy));
    EXPECT_FALSE(ChainOfCommand::Instance().DispatchCommand(kCopy));
}

// The same exception has two meanings. For a query it counts as "cannot", so the walk reaches the
// third handler and answers true. For a dispatch it ends the walk with true, and the third handler
// is never asked although it could have handled the command.
TEST_F(CommandChainTest, AThrowingCanHandleIsSkippedByTheQueryButEndsADispatchAsHandled)
{
    h2->canHandle = ScriptedHandler::Answer::kThrow;
    h3->canHandle = ScriptedHandler::Answer::kYes;

    EXPECT_TRUE(ChainOfCommand::Instance().CanHandle(kCopy));
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Can", "H2.Can", "H3.Can"}));

    log.clear();
    EXPECT_TRUE(ChainOfCommand::Instance().DispatchCommand(kCopy));
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Can", "H2.Can"}));
}

// The failed handler may have done part of the work, and the command is not offered to the next
// one: the log ends with the first handler.
TEST_F(CommandChainTest, AThrowingHandleCommandCountsAsHandled)
{
    h1->canHandle = ScriptedHandler::Answer::kYes;
    h1->handle = ScriptedHandler::Answer::kThrow;
    EXPECT_TRUE(ChainOfCommand::Instance().DispatchCommand(kCopy));
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Can", "H1.Handle"}));
}

// Membership follows the links in one direction only. Starting from the second handler, the first
// is not found although it points there, and a null start finds nothing.
TEST_F(CommandChainTest, IsInChainFollowsTheSuccessorsFromTheGopher)
{
    ScriptedHandler outsider("X", log);
    ChainOfCommand& chain = ChainOfCommand::Instance();
    EXPECT_TRUE(chain.IsInChain(h1.get()));
    EXPECT_TRUE(chain.IsInChain(h3.get()));
    EXPECT_FALSE(chain.IsInChain(&outsider));
    EXPECT_FALSE(RequestHandler::IsInChain(nullptr, h1.get()));
    EXPECT_FALSE(RequestHandler::IsInChain(h2.get(), h1.get()));
}

// The old gopher is asked first and may veto the change; in that case the new one hears nothing
// and the gopher stays. Setting null still asks the old one, and afterwards the chain counts as
// empty even though the link from the second handler to the third remains.
TEST_F(CommandChainTest, SetGopherAsksTheOldGopherAndTellsTheNewOne)
{
    ChainOfCommand& chain = ChainOfCommand::Instance();

    EXPECT_TRUE(chain.SetGopher(h1.get())); // already the gopher: nobody is asked
    EXPECT_TRUE(log.empty());

    h1->refuseToStop = true;
    EXPECT_FALSE(chain.SetGopher(h2.get()));
    EXPECT_EQ(chain.GetGopher(), h1.get());
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Stop"}));

    h1->refuseToStop = false;
    log.clear();
    EXPECT_TRUE(chain.SetGopher(h2.get()));
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Stop", "H2.Become"}));

    log.clear();
    EXPECT_TRUE(chain.SetGopher(nullptr));
    EXPECT_EQ(chain.GetGopher(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"H2.Stop"}));
    EXPECT_FALSE(chain.CanHandle(kCopy));
    EXPECT_FALSE(chain.IsInChain(h2.get()));
}

// The successor is told that it has become the gopher, but the dying handler is not asked to stop,
// so it has no chance to refuse.
TEST_F(CommandChainTest, DestroyingTheGopherMakesItsSuccessorTheGopher)
{
    RequestHandler* second = h2.get();
    h1.reset();
    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), second);
    EXPECT_EQ(log, (std::vector<std::string>{"H2.Become"}));
}

// The log holds only the dispatch: mending a link in the middle sends no gopher notices.
TEST_F(CommandChainTest, DestroyingAHandlerInTheMiddleUnlinksItAndKeepsTheGopher)
{
    h3->canHandle = ScriptedHandler::Answer::kYes;
    h2.reset();

    EXPECT_EQ(ChainOfCommand::Instance().GetGopher(), h1.get());
    EXPECT_EQ(h1->GetSuccessor(), h3.get());
    // The walk runs over the mended link; under the address sanitizer a
    // dangling one would be caught here.
    EXPECT_TRUE(ChainOfCommand::Instance().DispatchCommand(kCopy));
    EXPECT_EQ(log, (std::vector<std::string>{"H1.Can", "H3.Can", "H3.Handle"}));
}

// The third handler has two predecessors here, one in the chain and one beside it. Both links must
// be cleared, so following the chain from the gopher would not be enough to find them.
TEST_F(CommandChainTest, DestroyingASuccessorOutsideTheChainMendsItsPredecessorToo)
{
    ScriptedHandler window("W", log, h3.get());
    h3.reset();
    EXPECT_EQ(window.GetSuccessor(), nullptr);
    EXPECT_EQ(h2->GetSuccessor(), nullptr);
}

TEST(RequestHandlerTest, AHandlerIsNeverItsOwnSuccessor)
{
    RequestHandler other;
    // Passes its own address to the base constructor, the earliest moment at which a self-link
    // could arise. It must be stored as no successor, or a walk along the links would never end.
    struct SelfLinked : RequestHandler {
        SelfLinked() : RequestHandler(this) {}
    } selfLinked;
    EXPECT_EQ(selfLinked.GetSuccessor(), nullptr);

    selfLinked.SetSuccessor(&other);
    EXPECT_EQ(selfLinked.GetSuccessor(), &other);
    // A refused self-link does not keep the previous successor: the link to the other handler is
    // dropped and the result is null.
    selfLinked.SetSuccessor(&selfLinked);
    EXPECT_EQ(selfLinked.GetSuccessor(), nullptr);
}

// Agreeing to stop is the default, so a plain handler never blocks a change of gopher.
TEST(RequestHandlerTest, TheBaseHandlerAgreesToStopAndCanDoNothing)
{
    RequestHandler plain;
    EXPECT_TRUE(plain.StopBeingGopher());
    EXPECT_FALSE(plain.CanHandle(kCopy));
    EXPECT_FALSE(plain.HandleCommand(kCopy));
}

// The address outlives the handler and is only passed in to be looked up. The answer must come
// without following the pointer, since nothing is left behind it.
TEST(RequestHandlerTest, IsAliveAnswersOnlyForHandlersNotYetDestroyed)
{
    const RequestHandler* gone = nullptr;
    {
        RequestHandler handler;
        gone = &handler;
        EXPECT_TRUE(RequestHandler::IsAlive(&handler));
    }
    EXPECT_FALSE(RequestHandler::IsAlive(gone));
    EXPECT_FALSE(RequestHandler::IsAlive(nullptr));
}

} // namespace
