#pragma once

// The ApiException a REST call ends with, for tests that check the type, text and status of a
// failure; a test failure when the call ends any other way.
#include <gtest/gtest.h>

#include "app/core/task.h"
#include "app/core/testing/run_task.h"
#include "app/exceptions/api_exception.h"

namespace vorn::rest_testing {

template <class T>
ApiException apiFailure(core::Task<T> task) {
    try {
        core::testing::runTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not an ApiException: " << other.what();
        return ApiException(ApiErrorType::unknown, "");
    }
    ADD_FAILURE() << "the call did not fail";
    return ApiException(ApiErrorType::unknown, "");
}

}  // namespace vorn::rest_testing
