// A fixture for tests that hand files to what they run and read the files it
// writes: a fresh scratch directory for each test, removed after it.
#pragma once

#include "run_program.h"
#include "waves.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

class ScratchFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir("test");
        ASSERT_FALSE(dir.empty()) << "no scratch directory";
    }
    void TearDown() override { remove_tree(dir); }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Writes the file and gives its path.
    std::string write(const std::string &name, const std::string &text) const {
        const std::string file = path(name);
        std::ofstream(file) << text;
        return file;
    }

    // Each waveform in a file of its own, so that the ones written before
    // stay as they are.
    std::string write_wave(const Waveform &wave) {
        return write("wave" + std::to_string(++waves_), wave_to_trace(wave));
    }

    // The file's text, and the file removed: the stand-ins append to their
    // logs, and the next run starts without it.
    std::string take(const std::string &name) const {
        std::string text = read_file(path(name));
        std::remove(path(name).c_str());
        return text;
    }

    std::string dir;

  private:
    int waves_ = 0;
};
