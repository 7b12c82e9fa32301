/*
 * Names and describes the exception now being handled, so its callers work from inside a catch
 * block.
 */
#include "ExceptionNames.h"

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace forms {

// Only a :: outside template brackets moves the cut: "a::B<c::D>" gives "B<c::D>".
std::string WithoutNamespaces(const std::string& demangled) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < demangled.size(); ++i) {
        if (demangled[i] == '<')
            ++depth;
        else if (demangled[i] == '>')
            --depth;
        else if (depth == 0 && demangled[i] == ':' && demangled[i + 1] == ':')
            start = i + 2;
    }
    return demangled.substr(start);
}

std::string CurrentExceptionClassName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "Exception";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const std::string name = (status == 0 && demangled != nullptr) ? demangled : type->name();
    // The demangler's buffer comes from malloc; name already holds a copy, and freeing null does
    // nothing.
    std::free(demangled);
    return WithoutNamespaces(name);
}

std::string CurrentExceptionMessage() {
    try {
        // Rethrows to reach the object by type; with no exception being handled, this calls
        // std::terminate.
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return {};
    }
}

}  // namespace forms
