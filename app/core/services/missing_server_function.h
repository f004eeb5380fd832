#pragma once

#include <exception>

// The back end lacks the function called (an older server): "PGRST202" or its message.
bool isMissingServerFunction(const std::exception_ptr &error);
