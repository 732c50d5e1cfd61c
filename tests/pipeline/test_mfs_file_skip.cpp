// Which file a Skip of the multi-file progress page applies to: only the file it names, only
// until that file's result is decided, and never a later file, whenever the press arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/pipeline/CMFSFileSkip.h"

namespace {

using Outcome = CMFSFileSkip::Outcome;

// The worker's progress through a job as a sequence of steps, and a Skip's place in it.
enum class Step { Begin0, Decide0, Begin1, Decide1, End };

TEST(MFSFileSkip, ASkipAppliesToTheFileItNamesUntilItsResultIsDecided) {
    struct Case {
        const char* name;
        Step after;      // the Skip comes after this step of the worker
        int named;       // the file the page showed in work when Skip was pressed
        Outcome outcome;
        bool skipped0, skipped1;  // what the worker decides for files 0 and 1
    };
    const Case cases[] = {
        {"during file 0", Step::Begin0, 0, Outcome::Skipped, true, false},
        {"file 0 decided, still shown", Step::Decide0, 0, Outcome::TooLate, false, false},
        // The press for file 0 reaches the worker once file 1 has begun: it does not skip file 1.
        {"file 0 shown, file 1 begun", Step::Begin1, 0, Outcome::TooLate, false, false},
        {"during file 1", Step::Begin1, 1, Outcome::Skipped, false, true},
        {"file 1 decided", Step::Decide1, 1, Outcome::TooLate, false, false},
        {"job ended", Step::End, 1, Outcome::TooLate, false, false},
        {"nothing shown yet", Step::Begin0, CMFSFileSkip::kNoFile, Outcome::NoFile, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMFSFileSkip skip;
        int cancels = 0, clears = 0;
        bool decided[2] = {};
        auto request = [&] { EXPECT_EQ(skip.Request(c.named, [&] { ++cancels; }), c.outcome); };
        const Step steps[] = {Step::Begin0, Step::Decide0, Step::Begin1, Step::Decide1, Step::End};
        for (Step step : steps) {
            switch (step) {
            case Step::Begin0: skip.Begin(0, [&] { ++clears; }); break;
            case Step::Decide0: decided[0] = skip.Decide(); break;
            case Step::Begin1: skip.Begin(1, [&] { ++clears; }); break;
            case Step::Decide1: decided[1] = skip.Decide(); break;
            case Step::End: skip.End(); break;
            }
            if (step == c.after) request();
        }
        EXPECT_EQ(decided[0], c.skipped0);
        EXPECT_EQ(decided[1], c.skipped1);
        EXPECT_EQ(cancels, c.outcome == Outcome::Skipped ? 1 : 0) << "the step cancels are set only for a Skip that applies";
        EXPECT_EQ(clears, 2);
    }
}

TEST(MFSFileSkip, ASecondSkipOfTheSameFileChangesNothing) {
    CMFSFileSkip skip;
    int cancels = 0;
    skip.Begin(3, nullptr);
    EXPECT_EQ(skip.Request(3, [&] { ++cancels; }), Outcome::Skipped);
    EXPECT_TRUE(skip.IsSkipped());
    EXPECT_EQ(skip.Request(3, [&] { ++cancels; }), Outcome::AlreadySkipped);
    EXPECT_EQ(skip.RequestInWork([&] { ++cancels; }), Outcome::AlreadySkipped);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(skip.Decide());
    skip.Begin(4, nullptr);
    EXPECT_FALSE(skip.IsSkipped()) << "the next file starts unskipped";
    EXPECT_EQ(skip.RequestInWork(nullptr), Outcome::Skipped) << "Skip All reaches the file in work";
    skip.End();
    EXPECT_EQ(skip.RequestInWork(nullptr), Outcome::NoFile);
}

// Skips pressed while the worker runs through many files: every Skip that applied skipped the
// file it named, and no file was skipped that no Skip named while it was in work.
TEST(MFSFileSkip, PressesRacingTheWorkerSkipOnlyTheFilesTheyNamed) {
    constexpr int kFiles = 3000;
    CMFSFileSkip skip;
    std::atomic<int> shown{CMFSFileSkip::kNoFile};
    std::vector<char> decided(kFiles, 0), named(kFiles, 0), applied(kFiles, 0);
    std::thread worker([&] {
        for (int file = 0; file < kFiles; ++file) {
            skip.Begin(file, nullptr);
            shown = file;
            std::this_thread::yield();
            decided[size_t(file)] = skip.Decide() ? 1 : 0;
        }
        skip.End();
    });
    int late = 0;
    while (shown.load() < kFiles - 1) {
        const int file = shown.load();
        if (file < 0) continue;
        named[size_t(file)] = 1;
        const Outcome outcome = skip.Request(file, nullptr);
        if (outcome == Outcome::Skipped) applied[size_t(file)] = 1;
        late += outcome == Outcome::TooLate;
    }
    worker.join();
    for (int file = 0; file < kFiles; ++file) {
        SCOPED_TRACE(file);
        EXPECT_EQ(decided[size_t(file)], applied[size_t(file)]);
        if (!named[size_t(file)]) EXPECT_EQ(decided[size_t(file)], 0);
    }
    RecordProperty("too_late", late);
}

}  // namespace
