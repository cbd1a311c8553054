/*
 * Checks the links between a provider and its dependents, and how a message is broadcast along
 * them. Views link to a model, the model announces a colour or a size by a pointer to a listener
 * method, and the dependents that implement that listener are called in link order. The views
 * write their calls into a shared journal, which the tests compare, so a missing, extra or
 * misplaced call shows. Hooks inside a callback change the links during a broadcast, and the last
 * test covers reference counting on its own.
 */
#include "Provider.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

class ColourListener : public EZDependent {
public:
    virtual void ColourChanged(int colour) = 0;
};

class SizeListener : public EZDependent {
public:
    virtual void SizeChanged() = 0;
};

class Model : public EZProvider {
public:
    void AnnounceColour(int colour) { BroadcastMessage(this, &ColourListener::ColourChanged, colour); }
    void AnnounceSize() { BroadcastMessage(this, &SizeListener::SizeChanged); }
};

// Records every call in one shared journal, so tests can check the order.
class View : public ColourListener, public SizeListener {
public:
    // The journal is held by reference and must outlive the view, because a dying provider still
    // makes the view write into it.
    View(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}

    void ColourChanged(int colour) override
    {
        journal_.push_back(name_ + ":colour" + std::to_string(colour));
        if (onColour)
            onColour();
    }
    void SizeChanged() override { journal_.push_back(name_ + ":size"); }
    void ProviderDying(Provider*) override { journal_.push_back(name_ + ":dying"); }

    std::function<void()> onColour;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

class SizeOnlyView : public SizeListener {
public:
    explicit SizeOnlyView(int& count) : count_(count) {}
    void SizeChanged() override { ++count_; }

private:
    int& count_;
};

using Journal = std::vector<std::string>;

TEST(ProviderTest, BroadcastWithoutDependentsCallsNothing)
{
    Model model;
    model.AnnounceColour(1);
    Journal journal;
    {
        View view("a", journal);
        view.DependUpon(&model);
        view.CancelDepandancy(&model);
    }
    model.AnnounceColour(2);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(model.DependentCount(), 0u);
}

TEST(ProviderTest, BroadcastReachesOnlyImplementersInLinkOrder)
{
    Model model;
    Journal journal;
    int sizeOnlyCalls = 0;
    View second("b", journal);
    View first("a", journal);
    SizeOnlyView sizeOnly(sizeOnlyCalls);
    second.DependUpon(&model);
    sizeOnly.DependUpon(&model);
    first.DependUpon(&model);

    model.AnnounceColour(7);
    model.AnnounceSize();

    EXPECT_EQ(journal, (Journal{"b:colour7", "a:colour7", "b:size", "a:size"}));
    EXPECT_EQ(sizeOnlyCalls, 1);
}

TEST(ProviderTest, DoubleLinkLeavesOneLinkAndMissingUnlinkChangesNothing)
{
    Model model;
    Model other;
    Journal journal;
    View view("a", journal);
    view.DependUpon(&model);
    // A second link to the same provider is dropped, so one size broadcast gives one journal entry
    // below.
    view.DependUpon(&model);
    EXPECT_EQ(model.DependentCount(), 1u);

    view.CancelDepandancy(&other);
    EXPECT_TRUE(view.DependsUpon(&model));
    EXPECT_FALSE(view.DependsUpon(&other));

    model.AnnounceSize();
    EXPECT_EQ(journal, (Journal{"a:size"}));
}

TEST(ProviderTest, UnlinkingInsideACallbackSkipsTheUnlinkedAndKeepsOrder)
{
    Model model;
    Journal journal;
    View a("a", journal);
    View b("b", journal);
    View c("c", journal);
    View d("d", journal);
    for (View* view : {&a, &b, &c, &d})
        view->DependUpon(&model);
    // b cancels itself and c; a later callback must never see c.
    b.onColour = [&] {
        // b's own link goes while b is being called, and c's before its turn; a and d remain, so
        // the count falls from 4 to 2.
        b.CancelDepandancy(&model);
        c.CancelDepandancy(&model);
    };
    model.AnnounceColour(1);
    EXPECT_EQ(journal, (Journal{"a:colour1", "b:colour1", "d:colour1"}));
    EXPECT_FALSE(c.DependsUpon(&model));
    EXPECT_EQ(model.DependentCount(), 2u);
}

TEST(ProviderTest, DependentLinkedDuringABroadcastHearsOnlyTheNextOne)
{
    Model model;
    Journal journal;
    View a("a", journal);
    View late("late", journal);
    a.onColour = [&] { late.DependUpon(&model); };
    a.DependUpon(&model);
    model.AnnounceColour(1);
    EXPECT_EQ(journal, (Journal{"a:colour1"}));
    // A size broadcast does not run the colour hook again; late, linked after a, is called after
    // it.
    model.AnnounceSize();
    EXPECT_EQ(journal, (Journal{"a:colour1", "a:size", "late:size"}));
}

TEST(ProviderTest, DependentRelinkedDuringABroadcastIsNotCalledTwice)
{
    Model model;
    Journal journal;
    View a("a", journal);
    View b("b", journal);
    a.DependUpon(&model);
    b.DependUpon(&model);
    // b's link is replaced by a new one during the broadcast: a new link, not
    // the one the broadcast started with.
    a.onColour = [&] {
        b.CancelDepandancy(&model);
        // The new link belongs to the next broadcast, so b misses colour 3 altogether.
        b.DependUpon(&model);
    };
    model.AnnounceColour(3);
    EXPECT_EQ(journal, (Journal{"a:colour3"}));
}

TEST(ProviderTest, ArgumentIsReadAtEachListenersCall)
{
    Model model;
    Journal journal;
    int colour = 1;
    View a("a", journal);
    View b("b", journal);
    a.onColour = [&] { colour = 2; };
    a.DependUpon(&model);
    b.DependUpon(&model);
    // Called directly because AnnounceColour takes its argument by value, and a's hook could not
    // change that copy. Here the broadcast reads colour itself, 1 for a and 2 for b.
    BroadcastMessage(&model, &ColourListener::ColourChanged, colour);
    EXPECT_EQ(journal, (Journal{"a:colour1", "b:colour2"}));
}

TEST(ProviderTest, DestroyingEitherSideUnlinksBoth)
{
    Journal journal;
    View a("a", journal);
    View b("b", journal);
    {
        Model model;
        a.DependUpon(&model);
        b.DependUpon(&model);
    }
    // The dying model tells its dependents in link order. The views outlive it and can be linked
    // to another provider afterwards.
    EXPECT_EQ(journal, (Journal{"a:dying", "b:dying"}));

    Model model;
    {
        View gone("gone", journal);
        // gone is destroyed while linked; only a's link is then counted, and the size broadcast
        // does not reach the destroyed view.
        gone.DependUpon(&model);
    }
    a.DependUpon(&model);
    EXPECT_EQ(model.DependentCount(), 1u);
    model.AnnounceSize();
    EXPECT_EQ(journal.back(), "a:size");
}

class Counted : public WithReferenceCount {
public:
    explicit Counted(bool& deleted) : deleted_(deleted) {}
    ~Counted() override { deleted_ = true; }

private:
    bool& deleted_;
};

TEST(ProviderTest, ReferenceCountDeletesAtTheLastRelease)
{
    bool deleted = false;
    // The creator holds the first reference, so one added and two removed take the count from 1 to
    // 2, 1 and 0. At 0 the object deletes itself, so the test has no delete.
    auto* object = new Counted(deleted);
    EXPECT_EQ(object->ReferenceCount(), 1u);
    object->AddReference();
    object->RemoveReference();
    EXPECT_FALSE(deleted);
    object->RemoveReference();
    EXPECT_TRUE(deleted);
}

} // namespace
