#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>

namespace testsupport {

// A fresh folder in the system's temporary directory, removed with everything in it when the
// object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(std::string_view prefix = "vantory-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string string() const { return m_path.string(); }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return m_path / relative; }
    // The full path of `name` in the folder, as a string.
    std::string file(const std::filesystem::path& name) const { return (m_path / name).string(); }

    // Writes a file below the folder, making its folders; returns its full path.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes,
        std::optional<std::filesystem::perms> permissions = std::nullopt) const
    {
        auto full = m_path / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (permissions)
            std::filesystem::permissions(full, *permissions);
        return full;
    }

private:
    std::filesystem::path m_path;
};

// A fresh folder for one test case, set as VANTORY_ROOT while the object lives. The folder and
// everything in it go away with the object, and VANTORY_ROOT gets back its earlier value.
class TemporaryRoot : public TemporaryFolder {
public:
    explicit TemporaryRoot(std::string_view prefix = "vantory-test")
        : TemporaryFolder(prefix)
    {
        if (const char* previous = std::getenv("VANTORY_ROOT"))
            m_previous = previous;
        ::setenv("VANTORY_ROOT", path().c_str(), 1);
    }

    ~TemporaryRoot()
    {
        if (m_previous)
            ::setenv("VANTORY_ROOT", m_previous->c_str(), 1);
        else
            ::unsetenv("VANTORY_ROOT");
        std::error_code ignored;
        if (!m_beside.empty())
            std::filesystem::remove_all(m_beside, ignored);
    }

    // A path beside the root, just outside it (the root's own name with `suffix`), for tests of
    // what must stay out of reach. Whatever is made there goes away with the root; one such
    // path per root.
    std::filesystem::path beside(std::string_view suffix)
    {
        m_beside = path().parent_path() / (path().filename().string() + std::string(suffix));
        return m_beside;
    }

private:
    std::optional<std::string> m_previous;
    std::filesystem::path m_beside;
};

} // namespace testsupport
