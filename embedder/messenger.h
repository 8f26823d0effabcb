// The message transport between the host and the app library: named channels carrying encoded
// bytes, each message answered exactly once. Messages reach their handler, and replies reach their
// sender, from idle sources on the main context the messenger was made on, never from inside the
// call that sent or answered them, so a caller can await a reply as a coroutine.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "embedder/standard_codec.h"

namespace embedder {

class MessengerCore;

// The answer slot of one message. The first Respond wins; later ones are refused. When the last
// reference goes away without a reply, the sender gets the empty reply (not implemented), so no
// caller waits forever for a handler that dropped its message.
class Responder {
  public:
    using ReplyCallback = std::function<void(Bytes reply)>;

    Responder(std::shared_ptr<MessengerCore> core, ReplyCallback on_reply);
    ~Responder();
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // False (and a warning) when this message was already answered.
    bool Respond(Bytes reply);
    bool answered() const { return answered_; }

  private:
    std::shared_ptr<MessengerCore> core_;
    ReplyCallback on_reply_;
    bool answered_ = false;
};

// A cheap handle: copies share one transport, which lives as long as any copy (or any pending
// message) does.
class Messenger {
  public:
    using MessageHandler =
        std::function<void(Bytes message, const std::shared_ptr<Responder>& responder)>;

    // Bound to the thread-default main context at the time of construction.
    Messenger();

    // Replaces the channel's handler; an empty handler removes it, and the channel then answers
    // every message with the empty reply.
    void SetMessageHandler(const std::string& channel, MessageHandler handler);

    void Send(const std::string& channel, Bytes message, Responder::ReplyCallback on_reply);

  private:
    std::shared_ptr<MessengerCore> core_;
};

}  // namespace embedder
