/*
 * Hands the URL to a UrlOpener that lives in the coroutine until its answer arrives.
 */
#include "app/providers/browser_link.h"

#include <utility>

#include "app/platform/url_opener.h"

namespace vorn {

core::Task<bool> openInBrowser(std::string url) {
    const platform::UrlOpener opener;
    const bool opened = co_await opener.openUrl(std::move(url));
    co_return opened;
}

}  // namespace vorn
