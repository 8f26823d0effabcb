// Tests the typed errors as plain values: the log text of every enum value, the fields each
// error carries, and the shared engine-channel time-out error.
#include <gtest/gtest.h>

#include "app/exceptions/api_exception.h"
#include "app/exceptions/app_exception.h"
#include "app/exceptions/error_texts.h"
#include "app/exceptions/vpn_channel_exception.h"

namespace vorn {
namespace {

TEST(ErrorKinds, LogTextIsTypeNameDotValueName) {
    EXPECT_EQ(toString(ApiErrorType::timeout), "ApiErrorType.timeout");
    EXPECT_EQ(toString(ApiErrorType::noInternet), "ApiErrorType.noInternet");
    EXPECT_EQ(toString(ApiErrorType::serverUnavailable), "ApiErrorType.serverUnavailable");
    EXPECT_EQ(toString(ApiErrorType::unauthorized), "ApiErrorType.unauthorized");
    EXPECT_EQ(toString(ApiErrorType::validation), "ApiErrorType.validation");
    EXPECT_EQ(toString(ApiErrorType::malformedResponse), "ApiErrorType.malformedResponse");
    EXPECT_EQ(toString(ApiErrorType::unknown), "ApiErrorType.unknown");

    EXPECT_EQ(toString(AppErrorType::timeout), "AppErrorType.timeout");
    EXPECT_EQ(toString(AppErrorType::noInternet), "AppErrorType.noInternet");
    EXPECT_EQ(toString(AppErrorType::serverUnavailable), "AppErrorType.serverUnavailable");
    EXPECT_EQ(toString(AppErrorType::unexpected), "AppErrorType.unexpected");

    EXPECT_EQ(toString(VpnChannelErrorCode::methodUnavailable),
              "VpnChannelErrorCode.methodUnavailable");
    EXPECT_EQ(toString(VpnChannelErrorCode::permissionDenied),
              "VpnChannelErrorCode.permissionDenied");
    EXPECT_EQ(toString(VpnChannelErrorCode::timeout), "VpnChannelErrorCode.timeout");
    EXPECT_EQ(toString(VpnChannelErrorCode::engineStartFailed),
              "VpnChannelErrorCode.engineStartFailed");
    EXPECT_EQ(toString(VpnChannelErrorCode::nativeFailure), "VpnChannelErrorCode.nativeFailure");
    EXPECT_EQ(toString(VpnChannelErrorCode::invalidNativeResponse),
              "VpnChannelErrorCode.invalidNativeResponse");
}

TEST(ApiException, CarriesTypeMessageAndOptionalStatus) {
    const ApiException withoutResponse(ApiErrorType::timeout, std::string(error_texts::kTimeout));
    EXPECT_EQ(withoutResponse.type(), ApiErrorType::timeout);
    EXPECT_EQ(withoutResponse.message(),
              "The server is taking too long to respond. Please try again.");
    EXPECT_FALSE(withoutResponse.statusCode().has_value());

    const ApiException withResponse(ApiErrorType::validation, "Email is taken.", 422);
    EXPECT_EQ(withResponse.statusCode(), 422);
    EXPECT_STREQ(withResponse.what(),
                 "ApiException(ApiErrorType.validation, Email is taken., status 422)");
}

TEST(AppException, CarriesTypeAndTheMessageShownToTheUser) {
    const AppException error(AppErrorType::noInternet, std::string(error_texts::kNoInternet));
    EXPECT_EQ(error.type(), AppErrorType::noInternet);
    EXPECT_EQ(error.message(), "There is no internet connection.");
    EXPECT_STREQ(error.what(),
                 "AppException(AppErrorType.noInternet, "
                 "There is no internet connection.)");
}

TEST(VpnChannelException, SharedTimeoutCarriesItsFixedTexts) {
    const VpnChannelException& timeout = VpnChannelException::channelTimeout();
    EXPECT_EQ(timeout.code(), VpnChannelErrorCode::timeout);
    EXPECT_EQ(timeout.userMessage(), "The VPN operation took too long. Please try again.");
    EXPECT_EQ(timeout.technicalMessage(), "Native channel call timed out.");
    EXPECT_EQ(&timeout, &VpnChannelException::channelTimeout());

    const VpnChannelException withoutDetail(VpnChannelErrorCode::nativeFailure, "Stopped.");
    EXPECT_FALSE(withoutDetail.technicalMessage().has_value());
}

}  // namespace
}  // namespace vorn
