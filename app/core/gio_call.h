#pragma once

// Awaiting GIO's asynchronous calls. gioCall keeps a small heap record for the call (the
// completion and the finish step) and owns the GCancellable: when the awaiting frame goes away
// the call is cancelled, and when GIO reports back later the record finds nobody waiting and
// only frees the result. With a time limit the waiter is released with TimeoutError at the
// limit and the call is cancelled. A call cancelled through its GCancellable ends in Cancelled,
// every other GError in GioError.
#include <gio/gio.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/core/clock.h"
#include "app/core/completion.h"
#include "app/core/errors.h"
#include "app/core/gobject_ptr.h"
#include "app/core/task.h"

namespace vorn::core {

class GioError : public std::runtime_error {
  public:
    explicit GioError(const GError& error);
    GQuark domain() const { return domain_; }
    int code() const { return code_; }
    bool matches(GQuark domain, int code) const { return domain_ == domain && code_ == code; }

  private:
    GQuark domain_;
    int code_;
};

// Turns a GError (taken over) into the exception that reports it: Cancelled or GioError.
std::exception_ptr gerrorException(GError* error);

namespace detail {

template <class Finish>
using GioResult = std::invoke_result_t<Finish, GObject*, GAsyncResult*, GError**>;

template <class Finish>
struct GioCallRecord {
    Completion<GioResult<Finish>> done;
    Finish finish;

    static void ready(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<GioCallRecord> record(static_cast<GioCallRecord*>(data));
        GError* error = nullptr;
        auto value = record->finish(source, result, &error);
        if (error != nullptr) {
            record->done.fail(gerrorException(error));
        } else {
            record->done.complete(std::move(value));
        }
    }
};

// Cancels the call when the awaiting frame ends before the call has reported back.
template <class R>
struct CancelUnlessDelivered {
    GCancellable* cancellable;
    Completion<R> done;
    ~CancelUnlessDelivered() {
        if (!done.delivered()) {
            g_cancellable_cancel(cancellable);
        }
    }
};

}  // namespace detail

// `start(cancellable, callback, data)` begins the GIO call; `finish(source, result, &error)`
// collects its result as an owning value.
template <class Start, class Finish>
Task<detail::GioResult<Finish>> gioCall(Start start, Finish finish,
                                        std::optional<std::chrono::milliseconds> limit = {}) {
    using Record = detail::GioCallRecord<Finish>;
    auto* record = new Record{{}, std::move(finish)};
    auto done = record->done;
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    detail::CancelUnlessDelivered<detail::GioResult<Finish>> cancelOnExit{cancellable.get(), done};
    start(cancellable.get(), &Record::ready, record);

    ScheduledCallPtr alarm;
    if (limit) {
        alarm = currentClock().schedule(*limit, [done, limit, c = cancellable.get()] {
            done.fail(std::make_exception_ptr(TimeoutError(*limit)));
            g_cancellable_cancel(c);
        });
    }
    co_return co_await done;
}

}  // namespace vorn::core
