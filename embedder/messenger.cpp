/*
 * Carries messages and replies as tasks posted to one main context. Send wraps the reply callback
 * in a Responder and posts the delivery; the handler answers through that Responder, which posts
 * the callback in turn. The core, shared by the messenger copies, the responders and the pending
 * deliveries, holds the context and the table of handlers.
 */
#include "embedder/messenger.h"

#include <exception>
#include <map>
#include <utility>

namespace embedder {

class MessengerCore {
  public:
    // This call returns a reference of our own, which the destructor gives back.
    MessengerCore() : context_(g_main_context_ref_thread_default()) {}
    ~MessengerCore() { g_main_context_unref(context_); }
    MessengerCore(const MessengerCore&) = delete;
    MessengerCore& operator=(const MessengerCore&) = delete;

    // Runs `task` from an idle source on our context. The task owns whatever it captured; when
    // the context goes away first, the task is destroyed without running.
    void Post(std::function<void()> task) const {
        GSource* source = g_idle_source_new();
        // Idle sources start at a lower priority; this raises messages to that of ordinary events,
        // so a busy loop does not hold them back.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_name(source, "embedder messenger");
        // The source owns the heap copy and frees it through DeleteTask when it is destroyed,
        // whether or not the task ran.
        g_source_set_callback(source, &RunTask, new std::function<void()>(std::move(task)),
                              &DeleteTask);
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    std::map<std::string, std::shared_ptr<Messenger::MessageHandler>> handlers;

  private:
    static gboolean RunTask(gpointer data) {
        auto* task = static_cast<std::function<void()>*>(data);
        // Exceptions must not unwind through GLib's C frames.
        try {
            (*task)();
        } catch (const std::exception& error) {
            g_critical("embedder: message task failed: %s", error.what());
        } catch (...) {
            g_critical("embedder: message task failed with an unknown exception");
        }
        return G_SOURCE_REMOVE;
    }

    static void DeleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

    GMainContext* context_;
};

Responder::Responder(std::shared_ptr<MessengerCore> core, ReplyCallback on_reply)
    : core_(std::move(core)), on_reply_(std::move(on_reply)) {}

Responder::~Responder() {
    // Runs when the last holder lets go, which includes a handler that threw before answering.
    if (!answered_) {
        Respond({});
    }
}

bool Responder::Respond(Bytes reply) {
    if (answered_) {
        g_warning("embedder: a message was answered more than once; the extra reply is dropped");
        return false;
    }
    answered_ = true;
    // Captures the callback and the reply but not `this`, because the Responder may be gone by the
    // time the task runs, as it is when the destructor answers.
    core_->Post([callback = std::move(on_reply_), reply = std::move(reply)]() mutable {
        if (callback) {
            callback(std::move(reply));
        }
    });
    return true;
}

Messenger::Messenger() : core_(std::make_shared<MessengerCore>()) {}

void Messenger::SetMessageHandler(const std::string& channel, MessageHandler handler) {
    if (handler) {
        // Held by shared_ptr so that a delivery in progress can keep the old handler while the
        // table already has the new one.
        core_->handlers[channel] = std::make_shared<MessageHandler>(std::move(handler));
    } else {
        core_->handlers.erase(channel);
    }
}

void Messenger::Send(const std::string& channel, Bytes message, Responder::ReplyCallback on_reply) {
    auto responder = std::make_shared<Responder>(core_, std::move(on_reply));
    // Capturing the core lets the delivery outlive the Messenger that sent it.
    core_->Post([core = core_, channel, message = std::move(message), responder]() mutable {
        // Looked up on delivery, not on sending: a handler set after Send but before this task
        // runs still gets the message.
        auto found = core->handlers.find(channel);
        if (found == core->handlers.end()) {
            responder->Respond({});
            return;
        }
        // Keeps the handler alive even if it replaces itself while running.
        std::shared_ptr<MessageHandler> handler = found->second;
        (*handler)(std::move(message), responder);
    });
}

}  // namespace embedder
