/*
 * Turns a byte count into text by giving core::formatByteCount the units, largest first. Every
 * unit name brings its own leading space, as in " " + texts.unitKb().
 */
#include "app/ui/admin/admin_bytes.h"

#include "app/core/text.h"
#include "app/ui/kit/texts.h"

namespace vorn::ui {

std::string fmtBytes(std::int64_t bytes) {
    const auto& texts = kit::texts();
    const std::string gigabytes = " " + texts.unitGb();
    const std::string megabytes = " " + texts.unitMb();
    const std::string kilobytes = " " + texts.unitKb();
    const core::ByteUnit units[] = {
        {1073741824.0, gigabytes}, {1048576.0, megabytes}, {1024.0, kilobytes}};
    return core::formatByteCount(bytes, units);
}

}  // namespace vorn::ui
