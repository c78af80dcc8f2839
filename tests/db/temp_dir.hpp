// A throw-away folder for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qorda::db::testing {

// Creates a uniquely named directory on construction and deletes the tree on destruction, so paths
// taken from it must not outlive the object.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X's in place, so the pattern must be a mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "qorda-db-test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy's destructor would delete the folder while the original still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace qorda::db::testing
