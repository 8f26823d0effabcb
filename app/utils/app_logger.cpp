/*
 * Passes each line to the observer unmasked, then to the sink with its secrets masked; an empty
 * function is skipped.
 */
#include "app/utils/app_logger.h"

#include <utility>

#include "app/utils/log_redaction.h"

namespace vorn {
namespace {

AppLogger::Sink& sinkInForce() {
    static AppLogger::Sink sink;
    return sink;
}

AppLogger::Sink& unmaskedObserver() {
    static AppLogger::Sink observer;
    return observer;
}

}  // namespace

core::Task<void> AppLogger::log(std::string line) {
    if (const auto& observer = unmaskedObserver()) {
        observer(line);
    }
    // Comes second, so an observer that throws keeps the line from the sink.
    if (const auto& sink = sinkInForce()) {
        sink(redactSecrets(line));
    }
    co_return;
}

void AppLogger::setSink(Sink sink) {
    sinkInForce() = std::move(sink);
}

void AppLogger::setUnmaskedObserver(Sink observer) {
    unmaskedObserver() = std::move(observer);
}

}  // namespace vorn
