// ErrorText: the message of a caught exception, whatever its type, for log lines.
#pragma once

#include <exception>
#include <string>

namespace Platform {

// what() of a std::exception; "unknown error" for anything else.
std::string ErrorText(const std::exception_ptr& error);

}  // namespace Platform
