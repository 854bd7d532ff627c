#pragma once

#include <string>
#include <string_view>

namespace platform {

// Word capitalization: the first character of each word upper case, every other letter lower
// case. Words are separated by white space (spaces, tabs, line breaks). Only ASCII letters
// change case; other characters, and the bytes of non-ASCII characters, are kept as they are.
std::string capitalized(std::string_view text);

// Paths are '/'-separated strings; none of these functions look at the file system.

// The last component, trailing slashes ignored: "/a/b.txt" gives "b.txt", "/a/b/" gives "b",
// "/" gives "/" and "" gives "".
std::string lastPathComponent(std::string_view path);
// The part of the last component after its last dot, without the dot; empty when the last
// component has no dot. "com.example.notes" gives "notes".
std::string pathExtension(std::string_view path);
// The same path with empty components (duplicate slashes), "." components and trailing
// slashes removed. In an absolute path ".." removes the component before it and stays at "/"
// at the top; in a relative path ".." is kept, since what it refers to depends on where the
// path is resolved. An absolute path that reduces to nothing is "/"; a relative one is ".".
std::string standardizedPath(std::string_view path);

} // namespace platform
