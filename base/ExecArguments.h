#pragma once

#include <string>
#include <vector>

namespace base {

// The form exec and posix_spawn take a list of strings in (argv, envp): a pointer to each, then
// a null pointer. The pointers point into `strings`, which must outlive them unchanged; made
// before a fork, since the child may only make async-signal-safe calls.
inline std::vector<char*> execArguments(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace base
