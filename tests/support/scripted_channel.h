#pragma once

// A fake native side for channel tests: a handler on a private messenger that answers each
// method as scripted, through the real codec and messenger, records every call, and can hold a
// call unanswered for the test to answer later (or never).
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "embedder/messenger.h"
#include "embedder/method_channel.h"

namespace channel_test {

// Leaves the call unanswered; the test answers it through held().
struct Hold {};

using Reply = std::variant<embedder::MethodSuccess, embedder::MethodError,
                           embedder::MethodNotImplemented, Hold>;

inline Reply success(embedder::EncodableValue value) {
    return embedder::MethodSuccess{std::move(value)};
}
inline Reply error(std::string code, std::optional<std::string> message = std::nullopt,
                   embedder::EncodableValue details = {}) {
    return embedder::MethodError{std::move(code), std::move(message), std::move(details)};
}

struct RecordedCall {
    std::string method;
    embedder::EncodableValue arguments;
};

class ScriptedChannel {
  public:
    explicit ScriptedChannel(std::string name)
        : name_(std::move(name)), host_(messenger_, name_, codec()) {
        host_.SetMethodCallHandler(
            [this](const std::shared_ptr<embedder::MethodCall>& call) { answer(call); });
    }
    ~ScriptedChannel() { host_.SetMethodCallHandler(nullptr); }
    ScriptedChannel(const ScriptedChannel&) = delete;
    ScriptedChannel& operator=(const ScriptedChannel&) = delete;

    // The replies to `method`, in order; the last one repeats. Methods without a script are
    // answered not-implemented.
    void script(const std::string& method, std::vector<Reply> replies) {
        scripts_[method] = std::deque<Reply>(replies.begin(), replies.end());
    }

    // The channel as the app sees it.
    embedder::MethodChannel appSide() const { return {messenger_, name_, codec()}; }
    embedder::Messenger messenger() const { return messenger_; }

    const std::vector<RecordedCall>& calls() const { return calls_; }
    std::size_t callsOf(const std::string& method) const {
        std::size_t count = 0;
        for (const auto& call : calls_) {
            count += call.method == method ? 1 : 0;
        }
        return count;
    }

    // Calls that were held, oldest first.
    std::deque<std::shared_ptr<embedder::MethodCall>>& held() { return held_; }

  private:
    static std::shared_ptr<const embedder::StandardMethodCodec> codec() {
        return std::make_shared<embedder::StandardMethodCodec>();
    }

    void answer(const std::shared_ptr<embedder::MethodCall>& call) {
        calls_.push_back({call->method_name(), call->arguments()});
        auto found = scripts_.find(call->method_name());
        if (found == scripts_.end() || found->second.empty()) {
            call->RespondNotImplemented();
            return;
        }
        auto& replies = found->second;
        Reply reply = replies.front();
        if (replies.size() > 1) {
            replies.pop_front();
        }
        if (auto* success = std::get_if<embedder::MethodSuccess>(&reply)) {
            call->RespondSuccess(success->result);
        } else if (auto* failure = std::get_if<embedder::MethodError>(&reply)) {
            call->RespondError(failure->code, failure->message, failure->details);
        } else if (std::holds_alternative<Hold>(reply)) {
            held_.push_back(call);
        } else {
            call->RespondNotImplemented();
        }
    }

    std::string name_;
    embedder::Messenger messenger_;
    embedder::MethodChannel host_;
    std::map<std::string, std::deque<Reply>> scripts_;
    std::vector<RecordedCall> calls_;
    std::deque<std::shared_ptr<embedder::MethodCall>> held_;
};

}  // namespace channel_test
