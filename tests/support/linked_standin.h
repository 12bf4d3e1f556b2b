// A fixture for tests that link the sysfs stand-in into themselves (its
// calls are the test's own, intercepted): each case sets the stand-in's
// settings from none of them and starts it over; the descriptors it keeps
// are closed before that and after the test.
#pragma once

#include "scratch_files.h"
#include "tavisim.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class LinkedStandin : public ScratchFiles {
  protected:
    void TearDown() override {
        configure({});
        ScratchFiles::TearDown();
    }

    void configure(const std::vector<std::pair<const char *, std::string>> &settings) {
        close_kept();
        for (const char *name : TAVISIM_SETTINGS) {
            unsetenv(name);
        }
        for (const auto &[name, value] : settings) {
            setenv(name, value.c_str(), 1);
        }
        tavisim_reset();
    }

    // A descriptor to close before the next case; -1 passes through.
    int keep(int fd) {
        if (fd >= 0) {
            kept_.push_back(fd);
        }
        return fd;
    }

  private:
    void close_kept() {
        for (const int fd : kept_) {
            close(fd);
        }
        kept_.clear();
    }

    std::vector<int> kept_;
};
