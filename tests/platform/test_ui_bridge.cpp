/*
 * Checks how message boxes are answered with and without an installed sink. With no sink, each
 * button set gets a fixed answer at once and the caption and text go to standard error as UTF-8
 * whatever the locale. With a sink installed, the sink gets every message and its answer is
 * returned, until it is removed. VxSetMessageSink returns the sink it replaces, so a test can put
 * the previous one back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/UiBridge.h"

namespace {

// A sink that keeps each message as "caption|text", remembers the last button set, and always
// answers with the value given to its constructor.
class RecordingSink : public IVxMessageSink {
public:
    explicit RecordingSink(VxAnswer answer) : m_answer(answer) {}
    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) override {
        texts.push_back(caption + L"|" + text);
        lastButtons = buttons;
        return m_answer;
    }
    std::vector<std::wstring> texts;
    VxButtons lastButtons = VxButtons::Ok;

private:
    VxAnswer m_answer;
};

// With no sink the answers depend on the buttons alone: Ok and OkCancel give Ok, RetryCancel gives
// Cancel and YesNo gives Yes. Standard error is captured so that the "caption: text" line can be
// checked.
TEST(UiBridge, HeadlessDefaultAnswersWithoutBlocking) {
    VxSetMessageSink(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(VxMessageBox(L"text", L"caption", VxButtons::Ok), VxAnswer::Ok);
    EXPECT_EQ(VxMessageBox(L"t", L"c", VxButtons::OkCancel), VxAnswer::Ok);
    EXPECT_EQ(VxMessageBox(L"t", L"c", VxButtons::RetryCancel), VxAnswer::Cancel);
    EXPECT_EQ(VxMessageBox(L"t", L"c", VxButtons::YesNo), VxAnswer::Yes);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("caption: text"), std::string::npos) << err;
}

TEST(UiBridge, HeadlessMessagesAreUtf8WhateverTheLocale) {
    // The program sets no locale: non-ASCII text must come out all the same, as UTF-8.
    VxSetMessageSink(nullptr);
    testing::internal::CaptureStderr();
    VxMessageBox(L"The file '/tmp/Gr\u00f6\u00dfe \u20ac \U0001F600.xlsx' cannot be opened.", L"Parser Engine");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Parser Engine: The file '/tmp/Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80.xlsx' cannot be opened.\n");
}

// The first install returns nullptr because the earlier tests left no sink. The message sent after
// removal goes to standard error, which is captured only to keep the test output quiet, and the
// sink's count stays at one.
TEST(UiBridge, InstalledSinkReceivesMessagesUntilRemoved) {
    RecordingSink sink(VxAnswer::No);
    EXPECT_EQ(VxSetMessageSink(&sink), nullptr);
    EXPECT_EQ(VxMessageBox(L"Do it?", L"Vexmora for Excel", VxButtons::YesNo), VxAnswer::No);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], L"Vexmora for Excel|Do it?");
    EXPECT_EQ(sink.lastButtons, VxButtons::YesNo);
    EXPECT_EQ(VxSetMessageSink(nullptr), &sink);
    testing::internal::CaptureStderr();
    VxMessageBox(L"after", L"c");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink.texts.size(), 1u);
}

}  // namespace
