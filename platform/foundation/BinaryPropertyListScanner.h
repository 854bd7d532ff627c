#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Looks at the object graph of a binary property list before libplist parses it, and names the
// first fault that libplist would not survive (see the definition), or nothing.
std::optional<std::string> binaryStructureFault(std::string_view bytes);

// libplist 2.2 reads and writes keyed-archive references (UIDs) of at most four bytes, while the
// format and other writers give a reference up to eight. Around libplist, such a list carries
// its references as four-byte indices into a table of their true values.
struct IndexedReferences {
    std::string bytes;
    std::vector<std::uint64_t> values;
};

// When a reference of `bytes` is wider than four bytes: the list with every reference replaced
// by its index. Nothing when all of them fit, or the list is too damaged to tell.
std::optional<IndexedReferences> indexWideReferences(std::string_view bytes);

// The other way, for a list that libplist wrote from references that were indices into
// `values`: each one gets its true value back, as wide as it needs. Nothing when the list
// holds an index that is not one.
std::optional<std::string> restoreIndexedReferences(std::string_view bytes, const std::vector<std::uint64_t>& values);

} // namespace platform
