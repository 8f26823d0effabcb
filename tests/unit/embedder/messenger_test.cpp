// Tests the messenger and method channels on a real GLib main context: calls cross the real
// codec, every call gets exactly one reply, and replies arrive from the loop, never re-entrantly.
#include "embedder/messenger.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "embedder/method_channel.h"
#include "tests/support/channel_call.h"

using embedder::EncodableList;
using embedder::EncodableMap;
using embedder::EncodableValue;
using embedder::MethodCall;
using embedder::MethodChannel;
using embedder::MethodResponse;

namespace {

// Passing FALSE keeps each iteration from blocking, so this runs whatever is ready, including
// sources added by those callbacks, and stops at the first pass that dispatches nothing.
void DrainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Two channels share one name on one messenger: host handles the calls that app sends. Members are
// built in declaration order and destroyed in reverse, so the messenger outlives both channels
// built on it.
class MessengerTest : public ::testing::Test {
  protected:
    std::shared_ptr<embedder::StandardMethodCodec> codec =
        std::make_shared<embedder::StandardMethodCodec>();
    embedder::Messenger messenger;
    MethodChannel host{messenger, "test/channel", codec};
    MethodChannel app{messenger, "test/channel", codec};

    // The destructor body runs before the members go, so callbacks still queued by a test are
    // dispatched while the messenger and the channels exist.
    ~MessengerTest() override { DrainMainContext(); }
};

TEST_F(MessengerTest, ArgumentsCrossTheCodecWithTheirTypes) {
    EncodableValue seen;
    host.SetMethodCallHandler([&](const std::shared_ptr<MethodCall>& call) {
        seen = call->arguments();
        // The integer 7 and the double 7.0 travel side by side, as 3 and 3.0 do in the arguments,
        // so both directions carry the two number types at an equal value.
        call->RespondSuccess(EncodableList{call->method_name(), 7, 7.0});
    });
    EncodableMap args{{"n", 3}, {"d", 3.0}, {"list", EncodableList{"a", EncodableValue()}}};

    MethodResponse response = test_support::CallAndWait(app, "echo", args);

    EXPECT_EQ(seen, EncodableValue(args));
    EXPECT_EQ(test_support::SuccessValue(response), EncodableValue(EncodableList{"echo", 7, 7.0}));
}

TEST_F(MessengerTest, ErrorRepliesCarryCodeMessageAndDetails) {
    host.SetMethodCallHandler([](const std::shared_ptr<MethodCall>& call) {
        call->RespondError("START_FAILED", "no host", EncodableMap{{"step", 7}});
    });
    MethodResponse response = test_support::CallAndWait(app, "start");
    ASSERT_TRUE(std::holds_alternative<embedder::MethodError>(response));
    const auto& error = std::get<embedder::MethodError>(response);
    EXPECT_EQ(error.code, "START_FAILED");
    EXPECT_EQ(error.message, "no host");
    EXPECT_EQ(error.details, EncodableValue(EncodableMap{{"step", 7}}));
}

TEST_F(MessengerTest, ReplyArrivesFromTheLoopNeverInsideTheCall) {
    bool handled = false;
    bool replied = false;
    host.SetMethodCallHandler([&](const std::shared_ptr<MethodCall>& call) {
        handled = true;
        call->RespondSuccess(true);
        // Checked right after RespondSuccess returns: the answer has been given, yet app's
        // callback must still be waiting for the loop.
        EXPECT_FALSE(replied) << "reply delivered from inside the handler";
    });
    app.InvokeMethod("go", {}, [&](MethodResponse) { replied = true; });
    EXPECT_FALSE(handled) << "handler ran inside InvokeMethod";
    EXPECT_FALSE(replied);
    DrainMainContext();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(replied);
}

TEST_F(MessengerTest, OnlyTheFirstReplyCounts) {
    std::vector<bool> outcomes;
    host.SetMethodCallHandler([&](const std::shared_ptr<MethodCall>& call) {
        outcomes.push_back(call->RespondSuccess("first"));
        outcomes.push_back(call->RespondError("LATE"));
        outcomes.push_back(call->RespondNotImplemented());
    });
    int replies = 0;
    EncodableValue value;
    app.InvokeMethod("once", {}, [&](MethodResponse response) {
        ++replies;
        value = test_support::SuccessValue(response);
    });
    DrainMainContext();
    // The two later answers return false and are dropped; they neither replace "first" nor cause a
    // second callback.
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(value, EncodableValue("first"));
}

TEST_F(MessengerTest, UnansweredCallsAreAnsweredNotImplemented) {
    MethodChannel silent(messenger, "test/silent", codec);
    // Three ways to leave a call unanswered: this handler returns without keeping the call, the
    // next one throws, and the last channel has no handler. Each must still end in a reply,
    // because CallAndWait needs one to return.
    silent.SetMethodCallHandler([](const std::shared_ptr<MethodCall>&) {});
    MethodChannel throwing(messenger, "test/throwing", codec);
    throwing.SetMethodCallHandler(
        [](const std::shared_ptr<MethodCall>&) { throw std::runtime_error("handler bug"); });
    MethodChannel nobody(messenger, "test/nobody", codec);

    for (MethodChannel* channel : {&silent, &throwing, &nobody}) {
        MethodResponse response = test_support::CallAndWait(*channel, "anything");
        EXPECT_TRUE(std::holds_alternative<embedder::MethodNotImplemented>(response))
            << channel->name();
    }
}

TEST_F(MessengerTest, AHandlerMayAnswerLater) {
    std::shared_ptr<MethodCall> kept;
    // Keeping the shared pointer holds the call open, in contrast to the silent handler above,
    // which keeps nothing and gets the not-implemented answer.
    host.SetMethodCallHandler([&](const std::shared_ptr<MethodCall>& call) { kept = call; });
    bool replied = false;
    app.InvokeMethod("later", {}, [&](MethodResponse) { replied = true; });
    DrainMainContext();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(replied);
    kept->RespondSuccess();
    kept.reset();
    DrainMainContext();
    EXPECT_TRUE(replied);
}

TEST_F(MessengerTest, MalformedCallBytesGetAnErrorReply) {
    host.SetMethodCallHandler(
        [](const std::shared_ptr<MethodCall>& call) { call->RespondSuccess(); });
    std::optional<MethodResponse> response;
    // Sending raw bytes skips the encoding done for InvokeMethod. The handler would answer
    // success, so an "invalid_call" error shows that the reply did not come from it.
    messenger.Send("test/channel", {0xFF},
                   [&](embedder::Bytes reply) { response = codec->DecodeResponse(reply); });
    DrainMainContext();
    ASSERT_TRUE(response);
    ASSERT_TRUE(std::holds_alternative<embedder::MethodError>(*response));
    EXPECT_EQ(std::get<embedder::MethodError>(*response).code, "invalid_call");
}

struct CallbackRecord {
    int calls = 0;
    bool destroyed = false;
};

// A plain function has no captures, so its state comes in through user_data, which must point to a
// CallbackRecord; the cast is not checked.
void RecordingCallback(MethodChannel* channel, MethodCall* call, gpointer user_data) {
    auto* record = static_cast<CallbackRecord*>(user_data);
    ++record->calls;
    call->RespondSuccess(EncodableValue(channel->name()));
}

TEST_F(MessengerTest, CStyleHandlerGetsItsChannelAndDataAndReleasesIt) {
    CallbackRecord record;
    host.SetMethodCallHandler(RecordingCallback, &record, [](gpointer data) {
        static_cast<CallbackRecord*>(data)->destroyed = true;
    });
    MethodResponse response = test_support::CallAndWait(app, "name");
    EXPECT_EQ(test_support::SuccessValue(response), EncodableValue("test/channel"));
    EXPECT_EQ(record.calls, 1);
    EXPECT_FALSE(record.destroyed);

    // Removing the handler releases its user data, so the destroy callback runs here and not after
    // the earlier call. The record is a local variable, so that callback marks it and frees
    // nothing.
    host.SetMethodCallHandler(nullptr);
    EXPECT_TRUE(record.destroyed);
    EXPECT_TRUE(std::holds_alternative<embedder::MethodNotImplemented>(
        test_support::CallAndWait(app, "name")));
}

}  // namespace
