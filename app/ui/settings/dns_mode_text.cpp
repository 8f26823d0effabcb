#include "app/ui/settings/dns_mode_text.h"

#include "app/ui/kit/texts.h"

namespace vorn::ui {

std::string dnsModeText(const std::string& mode) {
    const auto& texts = kit::texts();
    if (mode == "resolved") {
        return texts.dnsModeResolved();
    }
    if (mode == "resolvconf") {
        return texts.dnsModeResolvconf();
    }
    if (mode == "networkmanager") {
        return texts.dnsModeNetworkManager();
    }
    if (mode == "direct") {
        return texts.dnsModeDirect();
    }
    // The helper's word for a file it may not change.
    if (mode == "none") {
        return texts.setupDnsFileLocked();
    }
    return {};
}

}  // namespace vorn::ui
