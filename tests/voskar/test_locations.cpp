// Cache folder rules, the one instance and the existence test.

#include <pwd.h>
#include <unistd.h>

#include "VoskarFixture.h"

namespace voskar_test {
namespace {

using voskar::ModelFileManager;

// Points HOME into the temporary root and gives the manager only the package root, so the cache
// location follows HOME and the cache variable.
class Locations : public VoskarTest {
protected:
    void SetUp() override {
        VoskarTest::SetUp();
        const char* home = std::getenv("HOME");
        // Records an unset HOME as nullopt, so TearDown unsets it again instead of setting it to
        // "".
        saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
        home_ = root_ / "home";
        set_env("HOME", home_.c_str());
        // The package root stays explicit; the cache root follows the rules.
        ModelFileManager::reset_for_tests(package_root_);
    }
    void TearDown() override {
        set_env("HOME", saved_home_ ? saved_home_->c_str() : nullptr);
        VoskarTest::TearDown();
    }
    Path home_;
    std::optional<std::string> saved_home_;
};

// With the variable unset, _user_model_cache_dir returns HOME/.quilmo/extensions/<extension>, and
// the manager appends "layersegmodel" to it.
TEST_F(Locations, CacheVariableUnsetGivesTheHomeLayout) {
    const Path cache = home_ / ".quilmo" / "extensions" / "quilmo_ext_retinal_layer_segmentation" / "layersegmodel";
    EXPECT_EQ(voskar::_user_model_cache_dir(), cache.parent_path());
    EXPECT_EQ(manager().cache_dir, cache);
    EXPECT_EQ(manager().chunks_dir, cache / "chunks");
    EXPECT_EQ(manager().model_file, cache / "layersegmodel.enc");
}

TEST_F(Locations, CacheVariableEmptyGivesTheHomeLayout) {
    set_env(voskar::MODEL_CACHE_DIR_ENV, "");
    EXPECT_EQ(manager().cache_dir,
              home_ / ".quilmo" / "extensions" / "quilmo_ext_retinal_layer_segmentation" / "layersegmodel");
}

// "~/models" expands to HOME/models, and the model folder is appended below that.
TEST_F(Locations, CacheVariableTildeIsExpanded) {
    set_env(voskar::MODEL_CACHE_DIR_ENV, "~/models");
    EXPECT_EQ(manager().cache_dir, home_ / "models" / "layersegmodel");
    EXPECT_EQ(manager().model_file, home_ / "models" / "layersegmodel" / "layersegmodel.enc");
}

// "~" alone gives HOME, and "~name/m" gives that user's passwd home plus "m". An unknown user name
// is kept literally.
TEST_F(Locations, CacheVariableTildeAloneAndWithUserName) {
    set_env(voskar::MODEL_CACHE_DIR_ENV, "~");
    EXPECT_EQ(voskar::_user_model_cache_dir(), home_);
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    const std::string text = std::string("~") + pw->pw_name + "/m";
    set_env(voskar::MODEL_CACHE_DIR_ENV, text.c_str());
    EXPECT_EQ(voskar::_user_model_cache_dir(), Path(pw->pw_dir) / "m");
    set_env(voskar::MODEL_CACHE_DIR_ENV, "~no-such-user-h2v/m");
    EXPECT_EQ(voskar::_user_model_cache_dir(), Path("~no-such-user-h2v/m"));
}

// Leading and trailing blanks are kept as part of the folder name.
TEST_F(Locations, CacheVariableBlanksArePartOfTheName) {
    set_env(voskar::MODEL_CACHE_DIR_ENV, " spaced ");
    EXPECT_EQ(voskar::_user_model_cache_dir(), Path(" spaced "));
}

// A relative cache path stays relative and is resolved against the working folder at use. The old
// working folder is restored before the checks.
TEST_F(Locations, RelativeCacheStaysRelativeAndFollowsTheWorkingFolder) {
    set_env(voskar::MODEL_CACHE_DIR_ENV, "rel/cache");
    EXPECT_EQ(manager().cache_dir, Path("rel/cache/layersegmodel"));
    EXPECT_TRUE(manager().model_file.is_relative());

    const ChunkSet set = make_chunk_set(2, 1000);
    write_metadata(set.metadata);
    put_package_chunks(set);
    const Path work = root_ / "work";
    fs::create_directories(work);
    const Path before = fs::current_path();
    fs::current_path(work);
    capture();
    const bool ok = voskar::ensure_model_ready();
    const std::string out = captured();
    fs::current_path(before);
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(read_file(work / "rel" / "cache" / "layersegmodel" / "layersegmodel.enc"), set.whole);
    EXPECT_NE(out.find("File location: rel/cache/layersegmodel/layersegmodel.enc\n"), std::string::npos) << out;
}

// Paths are fixed when the single instance is built, so later changes to the variable are ignored.
TEST_F(Locations, OneInstanceWhosePathsNeverChange) {
    set_env(voskar::MODEL_CACHE_DIR_ENV, (root_ / "first").c_str());
    ModelFileManager& a = ModelFileManager::instance();
    set_env(voskar::MODEL_CACHE_DIR_ENV, (root_ / "second").c_str());
    ModelFileManager& b = ModelFileManager::instance();
    EXPECT_EQ(&a, &b);
    EXPECT_EQ(b.cache_dir, root_ / "first" / "layersegmodel");
}

TEST_F(Locations, PackagePathsFollowThePackageRoot) {
    const Path model = package_root_ / "model";
    EXPECT_EQ(manager().package_model_dir, model);
    EXPECT_EQ(manager().model_dir, model);
    EXPECT_EQ(manager().package_chunks_dir, model / "chunks");
    EXPECT_EQ(manager().metadata_file, model / "chunks" / "layersegmodel.meta.json");
}

// With no roots given, the package root is found from the module file and must equal the canonical
// build-time package folder.
TEST_F(Locations, PackageRootIsFoundFromTheModuleFile) {
    ModelFileManager::reset_for_tests();
    const Path package = fs::canonical(QUILMO_TEST_PACKAGE_DIR);
    EXPECT_EQ(voskar::package_root(), package);
    EXPECT_EQ(manager().package_model_dir, package / "model");
}

// Eight threads that call instance() at the same time must all get the same address.
TEST_F(Locations, ConstructionsRunConcurrentlyGiveOneInstance) {
    std::vector<ModelFileManager*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &ModelFileManager::instance(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

// A file with any content counts as ready, because only its existence is checked.
TEST_F(Locations, IsModelReadyTestsExistenceOnly) {
    set_env(voskar::MODEL_CACHE_DIR_ENV, (root_ / "c").c_str());
    EXPECT_FALSE(manager().is_model_ready());
    write_file(manager().model_file, "partly written");
    EXPECT_TRUE(manager().is_model_ready());
}

}  // namespace
}  // namespace voskar_test
