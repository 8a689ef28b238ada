// What a handler of the plug-in's throws stays in the toolkit's call of it:
// a refused allocation answers memFullErr, anything else an error with a
// line on stderr, and the next handler and the next event go on as usual.
// A script line with a NUL byte is an error naming the line.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "platform/ui/input.h"
#include "platform/ui/toolkit.h"

namespace {

constexpr OSType kClass = 0x74657374;  // 'test'

int gCalls = 0;

OSStatus Throwing(EventHandlerCallRef, EventRef e, void*) {
    ++gCalls;
    if (GetEventKind(e) == 1) throw std::bad_alloc();
    if (GetEventKind(e) == 2) throw std::runtime_error("the handler broke");
    return noErr;
}

TEST(GuardedCallbacks, AThrowingHandlerAnswersAnErrorAndTheToolkitGoesOn) {
    const EventTypeSpec kinds[] = {{kClass, 1}, {kClass, 2}, {kClass, 3}};
    EventHandlerRef handler = nullptr;
    ASSERT_EQ(InstallEventHandler(GetApplicationEventTarget(), Throwing, 3, kinds, nullptr, &handler), noErr);
    const struct {
        uint32_t kind;
        OSStatus status;
        const char* said;
    } cases[] = {
        {1, -108, "the dialog could not finish an action: not enough memory\n"},
        {2, -50, "the dialog could not finish an action: the handler broke\n"},
        {3, noErr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        gCalls = 0;
        EventRef e = nullptr;
        ASSERT_EQ(CreateEvent(kClass, c.kind, 0, &e), noErr);
        testing::internal::CaptureStderr();
        const OSStatus s = SendEventToEventTarget(e, GetApplicationEventTarget());
        const std::string said = testing::internal::GetCapturedStderr();
        ReleaseEvent(e);
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(gCalls, 1);
    }
    RemoveEventHandler(handler);
}

TEST(ScriptFiles, ANulByteInALineIsAnErrorNamingTheLine) {
    UIScript script;
    std::string error;
    const char raw[] = "click 1\nanswer-open /tmp/a\0b.m9w\nclick 1\n";
    const std::string text(raw, sizeof raw - 1);
    EXPECT_FALSE(UIParseScript(text, script, &error));
    EXPECT_EQ(error, "2: a NUL byte is in the line");
    EXPECT_TRUE(UIParseScript("click 1\nanswer-open /tmp/ab.m9w\n", script, &error)) << error;
}

}  // namespace
