// The hand-over from workers to the GUI thread. Once stopped, the hand-over stays stopped for the
// rest of the process: the stop test comes last here, and the files after this one (in name
// order) hand nothing over.
#include "WxTestEnvironment.h"

#include "controls/GuiThread.h"

#include <atomic>
#include <thread>

class GuiThreadHandOver : public ::testing::Test {
protected:
    void SetUp() override { VX_REQUIRE_DISPLAY(); }
};

TEST_F(GuiThreadHandOver, WorkerWaitsUntilTheFunctionRanOnTheGuiThread)
{
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<bool> ranOnGui{false}, returned{false}, result{false};
    int value = 0;
    std::thread worker([&] {
        result = RunOnGuiThread([&] {
            ranOnGui = std::this_thread::get_id() == gui;
            value = 42;
        });
        // Written by the GUI thread before the hand-over returned.
        EXPECT_EQ(value, 42);
        returned = true;
    });
    EXPECT_TRUE(wxtest::PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(result.load());
    EXPECT_TRUE(ranOnGui.load());
}

TEST_F(GuiThreadHandOver, OnTheGuiThreadItRunsAtOnce)
{
    int value = 0;
    EXPECT_TRUE(RunOnGuiThread([&] { value = 7; }));
    EXPECT_EQ(value, 7);
}

TEST_F(GuiThreadHandOver, ZzStoppedHandOverNeitherRunsNorBlocks)
{
    std::atomic<bool> returned{false}, result{true}, ran{false};
    // A worker already waiting when the stop comes returns false without running.
    std::thread waiting([&] {
        result = RunOnGuiThread([&] { ran = true; });
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    StopGuiThreadHandOver();
    EXPECT_TRUE(wxtest::PumpUntil([&] { return returned.load(); }));
    waiting.join();
    EXPECT_FALSE(result.load());
    EXPECT_FALSE(ran.load());

    std::atomic<bool> later{true};
    std::thread after([&] { later = RunOnGuiThread([] {}); });
    after.join();   // returns without any pumping
    EXPECT_FALSE(later.load());
}
