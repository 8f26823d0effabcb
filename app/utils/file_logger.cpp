/*
 * Keeps the file logging flag off and opens no file.
 */
#include "app/utils/file_logger.h"

namespace vorn {

core::Task<void> FileLogger::init() {
    enabled_ = false;
    co_return;
}

}  // namespace vorn
