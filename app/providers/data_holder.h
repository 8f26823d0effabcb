#pragma once

// One piece of data loaded from the service, held with its loading flag and the message of its
// last failed load, so a screen reads value(), isLoading() and error() instead of keeping a copy.
//
// A load asked for while one runs joins it: one request for every caller, and each caller's await
// ends when that request has been answered and the value stored, so nobody gets an empty answer
// for being second. The load runs in the holder's own shared operation and reaches its end
// whoever awaited it.
//
// A failed load is logged ("<owner>.<operation> failed: ..."), leaves the empty value (T{}) and
// the mapped message in error(); it never fails its callers. Only a failure of the logging or the
// error mapping themselves comes through.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/core/guarded_zone.h"
#include "app/core/shared_operation.h"
#include "app/core/task.h"
#include "app/providers/failure_report.h"
#include "app/services/network_service.h"

namespace vorn {

template <class T>
class DataHolder {
  public:
    using Fetch = std::function<core::Task<T>()>;
    // Called when a load begins (error nullopt) and when it ends (the failure's message or
    // nullopt), after the holder has changed.
    using Changed = std::function<void(const std::optional<std::string>& error)>;

    DataHolder(std::string owner, std::string operation, Fetch fetch,
               std::shared_ptr<const NetworkService> network, Changed changed)
        : owner_(std::move(owner)),
          operation_(std::move(operation)),
          fetch_(std::move(fetch)),
          network_(std::move(network)),
          changed_(std::move(changed)) {}
    DataHolder(const DataHolder&) = delete;
    DataHolder& operator=(const DataHolder&) = delete;

    const T& value() const { return value_; }
    bool isLoading() const { return isLoading_; }
    // The message of the last failed load; nullopt once a load begins or succeeds.
    const std::optional<std::string>& error() const { return error_; }

    core::Task<void> load() {
        return flight_.run([this] { return _load(); });
    }

  private:
    core::Task<void> _load() {
        isLoading_ = true;
        error_.reset();
        changed_(error_);
        std::exception_ptr failure;
        std::string stackTrace;
        try {
            core::Task<T> request = fetch_();
            T fetched = co_await std::move(request);
            value_ = std::move(fetched);
        } catch (...) {
            failure = std::current_exception();
            stackTrace = core::currentStackTrace();
        }
        if (failure) {
            value_ = T{};
            try {
                error_ = co_await reportFailure(owner_, operation_, failure, std::move(stackTrace),
                                                network_);
            } catch (...) {
                isLoading_ = false;
                changed_(error_);
                throw;
            }
        }
        isLoading_ = false;
        changed_(error_);
    }

    std::string owner_;
    std::string operation_;
    Fetch fetch_;
    std::shared_ptr<const NetworkService> network_;
    Changed changed_;

    T value_{};
    bool isLoading_ = false;
    std::optional<std::string> error_;

    // Last, so a load in flight ends before anything it uses goes away.
    core::SharedOperation<void> flight_;
};

}  // namespace vorn
