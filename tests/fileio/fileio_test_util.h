#pragma once
// Small helpers for the file reader tests: a scratch folder and byte files.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <exception>
#include <functional>
#include <string>

#include "quilmo/CurveData.h"

namespace fileio_test {

struct Scratch {
    QTemporaryDir dir;
    std::string path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        QFile f(QString::fromStdString(path(name)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path(name);
    }
    static std::string read(const std::string& p) {
        QFile f(QString::fromStdString(p));
        f.open(QIODevice::ReadOnly);
        return f.readAll().toStdString();
    }
};

// The error `read` raises, or that it read without one.
inline std::string outcome(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(read without an error)";
}

// A record with two boundaries of 2 frames x 3 columns and a per-A-scan flatten offset.
inline quilmo::CurveData sample_record() {
    quilmo::CurveData r;
    r.curves.insert_or_assign("ILM", quilmo::Curve{{10.5, 11.25, 12.0}, {13.0, 14.75, 15.5}});
    r.curves.insert_or_assign("RPEBM", quilmo::Curve{{40.0, 41.0, 42.0}, {43.0, 44.0, 45.125}});
    r.volume_size = {2, 3, 64};  // under permute 0,2,1 the boundaries are 2 x 3
    r.permute = "0,2,1";
    r.flip = "Left-Right";
    r.flatten_offset = xt::xtensor<double, 2>{{1.0, -2.0, 3.5}, {0.0, 0.25, -1.0}};
    r.flatten_baseline = 30;
    return r;
}

inline void expect_same_record(const quilmo::CurveData& a, const quilmo::CurveData& b) {
    EXPECT_EQ(a.curves.keys(), b.curves.keys());
    for (const auto& [k, c] : a.curves) EXPECT_EQ(c, b.curves.at(k)) << k;
    EXPECT_EQ(a.volume_size, b.volume_size);
    EXPECT_EQ(a.permute, b.permute);
    EXPECT_EQ(a.flip, b.flip);
    EXPECT_EQ(a.flatten_offset.index(), b.flatten_offset.index());
    if (a.flatten_offset.index() == 1 && b.flatten_offset.index() == 1) {
        EXPECT_EQ(std::get<1>(a.flatten_offset), std::get<1>(b.flatten_offset));
    } else if (a.flatten_offset.index() == 0 && b.flatten_offset.index() == 0) {
        EXPECT_EQ(std::get<0>(a.flatten_offset), std::get<0>(b.flatten_offset));
    }
    EXPECT_EQ(a.flatten_baseline, b.flatten_baseline);
}

}  // namespace fileio_test
