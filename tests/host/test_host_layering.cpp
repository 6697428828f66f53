// The host stands below the plug-in: nothing of the host's build or sources
// may reach into the plug-in package's folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source root comes from the build definition QUILMO_TEST_SOURCE_DIR. The plug-in's package is
// the folder under it named by kPlugin.
const fs::path kSource = QUILMO_TEST_SOURCE_DIR;
const std::string kPlugin = "quilmo_ext_retinal_layer_segmentation";

std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether a file named `name` (a relative include path) lies under `root`.
bool holds(const fs::path& root, const std::string& name) {
    // The name matches only where a '/' comes just before it. So "a/b.h" matches ".../x/a/b.h" but
    // not ".../xa/b.h".
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().generic_string();
        if (path.size() >= name.size() + 1 && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
            path[path.size() - name.size() - 1] == '/')
            return true;
    }
    return false;
}

}  // namespace

TEST(HostLayering, TheHostBuildsAndIncludesNothingFromThePlugin) {
    // Only quoted includes are captured; angle-bracket includes are never checked.
    const std::regex include(R"re(#\s*include\s*"([^"]+)")re");
    std::vector<std::string> problems;
    int sources = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "host")) {
        if (!entry.is_regular_file()) continue;
        const fs::path& p = entry.path();
        const std::string ext = p.extension().string();
        const std::string text = read(p);
        if (p.filename() == "CMakeLists.txt") {
            // In CMake files, any mention of the plug-in's folder name followed by a slash counts
            // as a problem.
            if (text.find(kPlugin + "/") != std::string::npos)
                problems.push_back(p.generic_string() + " refers to the plug-in's folder");
        } else if (ext == ".h" || ext == ".cpp" || ext == ".c") {
            ++sources;
            for (std::sregex_iterator it(text.begin(), text.end(), include), end; it != end; ++it) {
                const std::string name = (*it)[1];
                // A header that exists under both trees is allowed, because the host's own copy
                // can satisfy it.
                if (holds(kSource / kPlugin, name) && !holds(kSource / "host", name))
                    problems.push_back(p.generic_string() + " includes \"" + name + "\" from the plug-in");
            }
        }
    }
    // If too few sources are found, the walk probably ran over the wrong folder and would
    // otherwise pass with nothing checked.
    EXPECT_GT(sources, 20);
    // Every problem is reported, not just the first one found.
    for (const auto& problem : problems) ADD_FAILURE() << problem;
}
