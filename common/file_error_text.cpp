#include "common/file_error_text.h"

#include "platform/kernel/error_text.h"

// The words live with the error codes in the platform, whose own reports (a screenshot that
// cannot be written) need them too.
std::string DescribeFileError(std::uint32_t error) { return HostDescribeError(error); }
