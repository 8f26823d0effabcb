// Named method channels over the messenger, with the standard method codec on both ends.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "embedder/encodable_value.h"
#include "embedder/messenger.h"
#include "embedder/standard_codec.h"

namespace embedder {

// One incoming call. It is answered exactly once: the first Respond* wins, later ones are refused
// with a warning, and a call dropped without an answer is answered not-implemented.
class MethodCall {
  public:
    MethodCall(MethodCallMessage message, std::shared_ptr<const StandardMethodCodec> codec,
               std::shared_ptr<Responder> responder);

    const std::string& method_name() const { return message_.method; }
    const EncodableValue& arguments() const { return message_.arguments; }

    bool RespondSuccess(const EncodableValue& result = EncodableValue());
    bool RespondError(const std::string& code, const std::optional<std::string>& message = {},
                      const EncodableValue& details = EncodableValue());
    bool RespondNotImplemented();

  private:
    MethodCallMessage message_;
    std::shared_ptr<const StandardMethodCodec> codec_;
    std::shared_ptr<Responder> responder_;
};

// A handle on one channel name. The handler it installs stays with the messenger when the handle
// goes away; only the C-style handler keeps a pointer to the handle, which must then outlive it.
class MethodChannel {
  public:
    using MethodCallHandler = std::function<void(const std::shared_ptr<MethodCall>& call)>;
    using MethodCallCallback = void (*)(MethodChannel* channel, MethodCall* call,
                                        gpointer user_data);
    using ResponseCallback = std::function<void(MethodResponse response)>;

    MethodChannel(Messenger messenger, std::string name,
                  std::shared_ptr<const StandardMethodCodec> codec);

    const std::string& name() const { return name_; }

    void SetMethodCallHandler(MethodCallHandler handler);
    // The GObject-style form: `destroy` (may be null) releases `user_data` when the handler is
    // replaced or the messenger goes away.
    void SetMethodCallHandler(MethodCallCallback callback, gpointer user_data,
                              GDestroyNotify destroy);

    // `on_response` runs later, from the main context, never from inside this call.
    void InvokeMethod(const std::string& method, const EncodableValue& arguments,
                      ResponseCallback on_response);

  private:
    Messenger messenger_;
    std::string name_;
    std::shared_ptr<const StandardMethodCodec> codec_;
};

}  // namespace embedder
