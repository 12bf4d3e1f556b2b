// A test over the real captures beside the project, with a scratch
// directory for the files it hands the bench; skipped where they are absent.
#pragma once

#include "captures.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

template <typename Param>
class CaptureFixture : public ScratchFiles, public ::testing::WithParamInterface<Param> {
  protected:
    void SetUp() override {
        ScratchFiles::SetUp();
        std::string error;
        if (!load_captures(TAVI_CAPTURES_FILE, captures, error)) {
            GTEST_SKIP() << "no captures: " << error;
        }
    }
    std::vector<Capture> captures;
};
