// A scratch directory for a test's waveform and code files, removed after it.
#pragma once

#include "run_program.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

class BenchFiles : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir("bench"); }
    void TearDown() override { remove_tree(dir); }
    std::string write(const std::string &name, const std::string &text) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string dir;
};
