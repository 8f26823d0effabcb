/*
 * Puts method calls on top of the byte messenger by encoding and decoding with a shared codec. An
 * incoming message is decoded into a MethodCall that carries its Responder, and the handler
 * answers through it. InvokeMethod goes the other way and turns the reply bytes into a
 * MethodResponse. Bytes that cannot be decoded become an error value on either side, so the peer
 * or the caller still hears back.
 */
#include "embedder/method_channel.h"

#include <utility>

namespace embedder {

// Shares the codec and the responder, so a handler may keep the call and answer after it has
// returned. Letting the last reference go unanswered sends the empty reply.
MethodCall::MethodCall(MethodCallMessage message, std::shared_ptr<const StandardMethodCodec> codec,
                       std::shared_ptr<Responder> responder)
    : message_(std::move(message)), codec_(std::move(codec)), responder_(std::move(responder)) {}

// Like the other two answers, returns false when the call was already answered.
bool MethodCall::RespondSuccess(const EncodableValue& result) {
    return responder_->Respond(codec_->EncodeSuccess(result));
}

bool MethodCall::RespondError(const std::string& code, const std::optional<std::string>& message,
                              const EncodableValue& details) {
    return responder_->Respond(codec_->EncodeError(code, message, details));
}

bool MethodCall::RespondNotImplemented() {
    return responder_->Respond(codec_->EncodeNotImplemented());
}

MethodChannel::MethodChannel(Messenger messenger, std::string name,
                             std::shared_ptr<const StandardMethodCodec> codec)
    : messenger_(std::move(messenger)), name_(std::move(name)), codec_(std::move(codec)) {}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        messenger_.SetMessageHandler(name_, nullptr);
        return;
    }
    messenger_.SetMessageHandler(
        name_, [codec = codec_, handler = std::move(handler)](
                   Bytes message, const std::shared_ptr<Responder>& responder) {
            // Only the decoding is inside the try block. An exception from the handler itself is
            // not reported as "invalid_call"; it travels on to the messenger's task runner, which
            // logs it.
            MethodCallMessage decoded;
            try {
                decoded = codec->DecodeMethodCall(message);
            } catch (const CodecError& error) {
                responder->Respond(codec->EncodeError("invalid_call", error.what(), {}));
                return;
            }
            handler(std::make_shared<MethodCall>(std::move(decoded), codec, responder));
        });
}

void MethodChannel::SetMethodCallHandler(MethodCallCallback callback, gpointer user_data,
                                         GDestroyNotify destroy) {
    // The data is released together with the last copy of the handler.
    std::shared_ptr<void> data(user_data, [destroy](gpointer pointer) {
        if (destroy != nullptr) {
            destroy(pointer);
        }
    });
    // The callback receives this channel as a raw pointer, so the channel must stay at its address
    // for as long as the handler is set.
    SetMethodCallHandler([this, callback, data](const std::shared_ptr<MethodCall>& call) {
        callback(this, call.get(), data.get());
    });
}

void MethodChannel::InvokeMethod(const std::string& method, const EncodableValue& arguments,
                                 ResponseCallback on_response) {
    // Encoded before anything is queued, so `arguments` need not outlive this call.
    Bytes message = codec_->EncodeMethodCall({method, arguments});
    // The reply callback holds the codec rather than `this`, so a reply can still be decoded after
    // the channel is gone.
    messenger_.Send(name_, std::move(message),
                    [codec = codec_, on_response = std::move(on_response)](Bytes reply) {
                        MethodResponse response;
                        try {
                            response = codec->DecodeResponse(reply);
                        } catch (const CodecError& error) {
                            // An unreadable reply reaches the caller as an error with code
                            // "invalid_reply", so on_response runs in this case as well.
                            response = MethodError{"invalid_reply", error.what(), {}};
                        }
                        if (on_response) {
                            on_response(std::move(response));
                        }
                    });
}

}  // namespace embedder
