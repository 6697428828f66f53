#pragma once
// An inference session for tests whose every run fails.

#include <stdexcept>

#include "quilmo/utils/utilsONNXProvider.h"

namespace testmodels {

// A session whose every run fails, as a lost device does.
class FailingSession : public quilmo::utils::utilsONNXProvider::InferenceSession {
public:
    quilmo::Array run(const quilmo::Array&) override { throw std::runtime_error("device lost"); }
    int device_id() const override { return -1; }
    bool uses_gpu() const override { return false; }
};

}  // namespace testmodels
