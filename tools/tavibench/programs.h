// Finding and running the real tavisend and tavirecv for the bench, on the
// stand-ins of the GPIO hardware.
#pragma once

#include <string>
#include <vector>

struct ProgramPaths {
    std::string tavisend;
    std::string tavirecv;
    std::string sysfs_standin;
};

// Fills the empty paths with the places where a build tree or an
// installation keeps the programs, relative to the bench's own executable.
// Returns false with a message naming what is missing and where it was
// looked for.
bool locate_programs(ProgramPaths &paths, bool need_send, bool need_recv, std::string &error);

enum class ChildOutput {
    Inherit,  // the child writes to the bench's standard output
    ToStderr, // the child's standard output goes to the bench's standard error
    Capture,  // collected into ChildRun::out
};

struct ChildRun {
    bool started = false; // false: error says why it could not be run
    int status = -1;      // exit status, or 128 + signal
    std::string out;      // with ChildOutput::Capture
    std::string error;
};

// Runs path with args (program name excluded) and the bench's environment,
// in which each "NAME=value" of env replaces or adds that variable. The
// child's standard error is always the bench's.
ChildRun run_child(const std::string &path, const std::vector<std::string> &args,
                   const std::vector<std::string> &env, ChildOutput output);

// A new directory that only this user may enter, PREFIX-XXXXXX in $TMPDIR
// (or /tmp); empty when none can be made.
std::string new_private_dir(const std::string &prefix);

// A private temporary directory, removed with everything in it on scope exit.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    bool ok() const { return !path_.empty(); }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};
