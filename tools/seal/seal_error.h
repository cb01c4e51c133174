#pragma once
#include "common/tool_error.h"

namespace seal {

using SealError = tool::ToolError;

}  // namespace seal
