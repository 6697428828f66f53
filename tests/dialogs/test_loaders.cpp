// Import of user loader libraries and calls of their functions.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <xtensor/xview.hpp>

#include "quilmo/Errors.h"
#include "quilmo/utils/FileIO_loaders.h"

namespace FileIO = quilmo::utils::FileIO;

namespace {

// Returns a reference into the table, so each test keeps its table in a local for as long as it
// uses the function it looked up.
const FileIO::LoaderFunction& function_of(const FileIO::LoaderFunctionTable& table, const std::string& module,
                                          const std::string& name) {
    return table.at(module).at(name);
}

// Reads the release counter of the main test library already loaded in this process. RTLD_NOLOAD
// makes dlopen only look up a copy that is already loaded, never load a new one, so the counter
// read is the same static one the imported loaders increment. Returns -1 when the symbol is not
// found.
int releases() {
    void* handle = dlopen(TEST_LOADER_MAIN, RTLD_NOW | RTLD_NOLOAD);
    auto count = reinterpret_cast<int (*)()>(dlsym(handle, "test_loader_releases"));
    return count ? count() : -1;
}

// Returns the ImportError message, or "no error" when the import succeeds, so tests can search the
// text. Exceptions of other types are not caught and reach the test.
std::string import_error(const std::string& path) {
    try {
        FileIO::load_functions(path);
    } catch (const quilmo::ImportError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

// The expected function names follow the order of the library's functions array, not alphabetical
// order.
TEST(LoadFunctions, ImportsOneLibraryWithItsFunctionsInOrder) {
    const auto table = FileIO::load_functions(TEST_LOADER_MAIN);
    ASSERT_EQ(table->keys(), std::vector<std::string>{"test_loaders"});
    const std::vector<std::string> expected = {"ramp_volume", "uint16_volume", "boundaries", "nothing", "fails",
                                               "wrong_rank", "unknown_type", "no_data", "negative_size",
                                               "huge_sizes", "twelve_boundaries", "unknown_kind"};
    EXPECT_EQ(table->at("test_loaders").keys(), expected);
}

// A folder gives one module per library, named from its file name.
TEST(LoadFunctions, ImportsEveryLibraryOfAFolderByFileName) {
    const auto table = FileIO::load_functions(TEST_LOADERS_DIR "/good");
    EXPECT_EQ(table->keys(), (std::vector<std::string>{"beta", "test_loaders"}));
    EXPECT_EQ(table->at("beta").keys(), std::vector<std::string>{"nothing"});
}

TEST(LoadFunctions, VolumesArriveAsFloatArraysOfTheirShape) {
    const auto table = FileIO::load_functions(TEST_LOADER_MAIN);
    // The loader stores i + 100 × strlen(path) at flat index i, so element (1,2,3), at index 1·12
    // + 2·4 + 3 = 23, becomes 423 for "/a/b".
    const auto ramp = std::get<quilmo::ArrayPtr>(function_of(*table, "test_loaders", "ramp_volume")("/a/b"));
    ASSERT_EQ(ramp->shape(), (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ((*ramp)(0, 0, 0), 400.0f);  // the path "/a/b" arrived: four characters
    EXPECT_EQ((*ramp)(1, 2, 3), 423.0f);

    // Element (0,1,1) is at flat index 3, the uint16 value 65535. A float holds it exactly.
    const auto small = std::get<quilmo::ArrayPtr>(function_of(*table, "test_loaders", "uint16_volume")("x"));
    EXPECT_EQ(small->shape(), (std::vector<std::size_t>{1, 2, 2}));
    EXPECT_EQ((*small)(0, 1, 1), 65535.0f);
}

TEST(LoadFunctions, ASegmentationArrivesAsARecordOfTheFourteenBoundaries) {
    const auto table = FileIO::load_functions(TEST_LOADER_MAIN);
    const auto record = std::get<quilmo::CurveDataPtr>(function_of(*table, "test_loaders", "boundaries")("x"));
    ASSERT_EQ(record->curves.size(), 14u);
    EXPECT_EQ(record->curves.item(0).first, "PVD");
    EXPECT_EQ(record->curves.item(13).first, "CHOROID");
    const quilmo::Curve& ez = record->curves.at("EZ");  // boundary 8
    EXPECT_EQ(ez.shape()[0], 2u);
    EXPECT_EQ(ez.shape()[1], 3u);
    // For boundary 8, frame 1 and column 2, the loader's 10k + 3f + c gives 80 + 3 + 2 = 85.
    EXPECT_EQ(ez(1, 2), 85.0);
    // A loader result carries no orientation or volume size, so the record is expected to hold the
    // identity order, no flip and an empty size.
    EXPECT_EQ(record->permute, "0,1,2");
    EXPECT_EQ(record->flip, "None");
    EXPECT_TRUE(record->volume_size.empty());
}

TEST(LoadFunctions, NothingIsNothing) {
    const auto table = FileIO::load_functions(TEST_LOADER_MAIN);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(function_of(*table, "test_loaders", "nothing")("x")));
}

TEST(LoadFunctions, BadResultsAreRefusedWithAClearMessageAndReleased) {
    const auto table = FileIO::load_functions(TEST_LOADER_MAIN);
    // wrong_rank overwrites set_array's rank 3 with 2. huge_sizes asks for INT64_MAX / 2 × 16
    // elements, more than int64 can count.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fails", "failed: the scanner file is truncated"},
        {"wrong_rank", "rank 2, expected 3"},
        {"unknown_type", "unknown element type 42"},
        {"no_data", "no data buffer"},
        {"negative_size", "size -3 of axis 1 is not positive"},
        {"huge_sizes", "more elements than can be held"},
        {"twelve_boundaries", "a segmentation holds 14 boundaries, got 12"},
        {"unknown_kind", "unknown kind 9"},
    };
    // The counter is read before each call and compared after it. Whether or not the call throws,
    // the release hook must run exactly once.
    for (const auto& [name, reason] : cases) {
        const int before = releases();
        try {
            function_of(*table, "test_loaders", name)("/data/scan.raw");
            ADD_FAILURE() << name << " was accepted";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("Loader test_loaders." + name + " for /data/scan.raw"), std::string::npos) << message;
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        }
        EXPECT_EQ(releases(), before + 1) << name;
    }
}

TEST(LoadFunctions, LibrariesThatBreakTheInterfaceAreRefused) {
    // The NO_INTERFACE build exports only not_a_loader. The old-version build reports interface
    // version 2.
    EXPECT_NE(import_error(TEST_LOADER_NO_INTERFACE).find("is not a loader library"), std::string::npos);
    EXPECT_NE(import_error(TEST_LOADER_OLD_VERSION).find("interface version 2, this host supports version 1"),
              std::string::npos);
    EXPECT_NE(import_error(TEST_LOADER_DEFAULT).find("\"default\" is kept for the built-in readers"),
              std::string::npos);
    // One bad library spoils the folder's import.
    EXPECT_NE(import_error(TEST_LOADERS_DIR "/bad").find("Cannot import"), std::string::npos);
}

TEST(LoadFunctions, OnlyAbsoluteExistingPathsAreImported) {
    // A relative name and an empty string are refused with invalid_argument. A missing absolute
    // path gets its own error type.
    EXPECT_THROW(FileIO::load_functions("libtest_loaders.so"), std::invalid_argument);
    EXPECT_THROW(FileIO::load_functions(""), std::invalid_argument);
    EXPECT_THROW(FileIO::load_functions(TEST_LOADERS_DIR "/missing.so"), quilmo::FileNotFoundError);
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.so");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
    file.close();
    EXPECT_NE(import_error(text.toStdString()).find("Cannot import"), std::string::npos);
    QTemporaryDir empty;
    EXPECT_NE(import_error(empty.path().toStdString()).find("No loader library found in"), std::string::npos);
}

TEST(LoadFunctions, TheExampleLoaderReadsItsRawVolumes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.raw");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const unsigned char bytes[] = {2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 10, 20, 30, 40, 50, 255};
    file.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    file.close();

    const auto table = FileIO::load_functions(EXAMPLE_LOADER);
    const auto volume =
        std::get<quilmo::ArrayPtr>(function_of(*table, "example_loader", "uint8_volume")(path.toStdString()));
    EXPECT_EQ(volume->shape(), (std::vector<std::size_t>{2, 1, 3}));
    // With shape 2 × 1 × 3, element (1,0,2) is at flat index 1·3 + 0·3 + 2 = 5, the last of the
    // six values written after the sizes.
    EXPECT_EQ((*volume)(1, 0, 2), 255.0f);
    EXPECT_THROW(function_of(*table, "example_loader", "uint8_volume")(TEST_LOADERS_DIR "/none.raw"),
                 std::runtime_error);
}

TEST(LoadFunctions, TheExampleLoaderNamesAFileOfAnotherFormatAsSuch) {
    QTemporaryDir dir;
    const auto table = FileIO::load_functions(EXAMPLE_LOADER);
    const auto& load = function_of(*table, "example_loader", "uint8_volume");
    // Any file's first 12 bytes read as sizes: text gives sizes far beyond the file.
    const std::pair<const char*, std::string> files[] = {
        {"seg.json", R"({"curves": {"ILM": [[1, 2, 3]]}, "volume_size": [1, 2, 3]})"},
        {"short.raw", std::string("\x02\0\0\0\x01\0\0\0\x03\0\0\0\x0a\x14", 14)},
        {"long.raw", std::string("\x01\0\0\0\x01\0\0\0\x01\0\0\0\x0a\x14", 14)},
    };
    // short.raw declares 2·1·3 = 6 values but carries 2. long.raw declares 1 value but carries 2,
    // so surplus bytes are refused as well as missing ones.
    for (const auto& [name, bytes] : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();
        try {
            load(file.fileName().toStdString());
            ADD_FAILURE() << name << " was read";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("not an example raw volume"), std::string::npos) << message;
            // A size far beyond the file must be reported as a wrong format, not as an allocation
            // failure.
            EXPECT_EQ(message.find("memory"), std::string::npos) << message;
        }
    }
}
